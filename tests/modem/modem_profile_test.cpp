// The modem's profile on its own: what &W stores and ATZ brings back, the
// &V listing, and how results are framed.
#include "modem/modem_profile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs a command line's tokens through the profile; the texts shown, or
// "ERROR" at the first command it refuses.
std::string Commands(ModemProfile& p, const char* line) {
  std::vector<std::string> shown;
  std::string out;
  for (const AtToken& t : TokenizeAtCommand(line)) {
    if (p.Execute(t, shown) == ModemProfile::Done::Error) return "ERROR";
    for (const std::string& s : shown) out += "[" + s + "]";
    shown.clear();
  }
  return out;
}

// The ring count (S1) belongs to the call: &W does not store it and ATZ
// leaves it as it is.
TEST(ModemProfile, TheRingCountIsNeitherStoredNorRestored) {
  ModemProfile p;
  p.SetRings(3);
  EXPECT_EQ(Commands(p, "S0=2V0&W"), "");
  EXPECT_EQ(Commands(p, "S0=5V1S1=9"), "");
  p.Restore();
  EXPECT_EQ(p.S(0), 2);
  EXPECT_FALSE(p.Now().verbose);
  EXPECT_EQ(p.S(1), 9);
  EXPECT_EQ(Commands(p, "&F"), "");
  EXPECT_EQ(p.S(0), 0);
  EXPECT_EQ(p.S(1), 9);
  p.Restore();
  EXPECT_EQ(p.S(0), 2);
}

TEST(ModemProfile, ListsItsSettingsAndRegisters) {
  ModemProfile p;
  EXPECT_EQ(Commands(p, "E0X3&C0S7=30&V"),
            "[E0 L2 M1 Q0 V1 X3 &C0 &D2]"
            "[S00:000 S01:000 S02:128 S03:013 S04:010 S05:008 S06:002 S07:030 S08:002 S09:006 S10:014 S11:095 "
            "S12:050]");
  EXPECT_EQ(Commands(p, "I3I0I1"), "[Telnet line modem][2400]");
  EXPECT_EQ(Commands(p, "S38=1"), "ERROR");
  EXPECT_EQ(Commands(p, "S37=1S37?"), "[001]");
}

TEST(ModemProfile, FramesResultsAsVAndQSayWithS3AndS4) {
  const struct {
    const char* set;
    const char* result;  // OK
    const char* info;    // "007"
  } cases[] = {
      {"", "\r\nOK\r\n", "\r\n007\r\n"},
      {"V0", "0\r", "007\r\n"},
      {"Q1", "", "\r\n007\r\n"},
      {"S3=33S4=35", "!#OK!#", "!#007!#"},
      {"V0S3=33", "0!", "007!\n"},
  };
  for (const auto& c : cases) {
    ModemProfile p;
    ASSERT_EQ(Commands(p, c.set), "") << c.set;
    std::string result, info;
    p.AppendResult(result, kResultOk);
    p.AppendInfo(info, "007");
    EXPECT_EQ(result, c.result) << c.set;
    EXPECT_EQ(info, c.info) << c.set;
  }
}

}  // namespace
