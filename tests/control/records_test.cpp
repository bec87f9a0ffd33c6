/*
 * Pins down the byte layout of the board's record files and the small helpers around them. Files
 * are built by hand from raw bytes and read back through the record calls, so a moved field or a
 * wrong record size shows up without relying on the board's own writer.
 */
#include "control/records.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstddef>
#include <string>

#include "runtime/files.h"
#include "support/record_bytes.h"
#include "support/temp_dir.h"

namespace {

// A string field as a careless writer leaves it: the length byte, the text,
// then leftovers that readers must ignore.
std::string Field(const std::string& text, int size) { return FieldBytes(text, size, '\xa5'); }

// The record size given to RecOpen is sizeof(Rec), so the struct must match the file byte for
// byte. Records are counted from 0.
template <typename Rec>
Rec ReadRecord(const std::string& name, long n) {
  Rec r{};
  RecordFile f;
  EXPECT_EQ(RecOpen(f, PString(name), sizeof(Rec)), 0);
  EXPECT_EQ(RecSeek(f, n), 0);
  EXPECT_EQ(RecRead(f, &r), 0);
  EXPECT_EQ(RecClose(f), 0);
  return r;
}

// A string takes 256 bytes, its length byte and 255 characters. The 16-bit numbers and the flags
// follow without padding: 768, 770, 772, then 774 and 775.
TEST(RecordsTest, FieldOffsets) {
  EXPECT_EQ(offsetof(UserRecord, LastName), 256u);
  EXPECT_EQ(offsetof(UserRecord, Password), 512u);
  EXPECT_EQ(offsetof(UserRecord, City), 768u);
  EXPECT_EQ(offsetof(UserRecord, State), 1024u);
  EXPECT_EQ(offsetof(UserRecord, Phone), 1280u);
  EXPECT_EQ(offsetof(UserRecord, Validated), 1536u);
  EXPECT_EQ(offsetof(UserRecord, SysOp), 1537u);
  EXPECT_EQ(offsetof(ConfigRecord, SysOpFirstName), 256u);
  EXPECT_EQ(offsetof(ConfigRecord, SysOpLastName), 512u);
  EXPECT_EQ(offsetof(ConfigRecord, ComPort), 768u);
  EXPECT_EQ(offsetof(ConfigRecord, DefaultSpeed), 770u);
  EXPECT_EQ(offsetof(ConfigRecord, GameMinutes), 772u);
  EXPECT_EQ(offsetof(ConfigRecord, VoiceValidation), 774u);
  EXPECT_EQ(offsetof(ConfigRecord, SpeakerOn), 775u);
  EXPECT_EQ(offsetof(MaintRecord, LastRunTime), 256u);
}

TEST(RecordsTest, HandMadeFilesReadIntoTheirFields) {
  TempDir dir;
  // USERS.QFD: filler, then a user whose strings carry junk tails.
  std::string user = Field("JOHN", 255) + Field("SMITH", 255) + Field("PW", 255) +
                     Field("TULSA", 255) + Field("OK", 255) + Field("555-1234", 255) +
                     std::string("\x01\x00", 2);
  // Record 1 starts at byte 1538. The filler before it is not zero, so reading from the wrong
  // place gives visibly wrong fields.
  WriteFileBytes("USERS.QFD", std::string(1538, '\x33') + user);
  UserRecord u = ReadRecord<UserRecord>("USERS.QFD", 1);
  EXPECT_EQ(u.FirstName, "JOHN");
  EXPECT_EQ(u.LastName, "SMITH");
  EXPECT_EQ(u.Password, "PW");
  EXPECT_EQ(u.City, "TULSA");
  EXPECT_EQ(u.State, "OK");
  EXPECT_EQ(u.Phone, "555-1234");
  EXPECT_EQ(u.Validated, 1);
  EXPECT_EQ(u.SysOp, 0);

  // Numbers are stored low byte first: 60 09 is 0x0960, or 2400, and ff ff is -1. The length 8 is
  // given because the zero bytes would otherwise end the text.
  std::string config = Field("Star Base", 255) + Field("Ann", 255) + Field("Lee", 255) +
                       std::string("\x02\x00\x60\x09\xff\xff\x00\x01", 8);
  WriteFileBytes("CONFIG.QFD", config);
  ConfigRecord c = ReadRecord<ConfigRecord>("CONFIG.QFD", 0);
  EXPECT_EQ(c.BoardName, "Star Base");
  EXPECT_EQ(c.SysOpFirstName, "Ann");
  EXPECT_EQ(c.SysOpLastName, "Lee");
  EXPECT_EQ(c.ComPort.Get(), 2);
  EXPECT_EQ(c.DefaultSpeed.Get(), 2400);
  EXPECT_EQ(c.GameMinutes.Get(), -1);
  EXPECT_EQ(c.VoiceValidation, 0);
  EXPECT_EQ(c.SpeakerOn, 1);

  WriteFileBytes("MAINT.QFD", Field("Ths, 3 Mch 94!", 255) + Field("09:05", 255));
  MaintRecord m = ReadRecord<MaintRecord>("MAINT.QFD", 0);
  EXPECT_EQ(m.LastRunDate, "Ths, 3 Mch 94!");
  EXPECT_EQ(m.LastRunTime, "09:05");
}

// An empty file exists, but a directory of that name doesn't count as a file.
TEST(RecordsTest, FileExistsOnlyForOpenableFiles) {
  TempDir dir;
  WriteFileBytes("USERS.QFD", "");
  ASSERT_EQ(::mkdir("WELCOME.QFD", 0755), 0);
  EXPECT_TRUE(FileExists("USERS.QFD"));
  EXPECT_FALSE(FileExists("WELCOME.QFD"));
  EXPECT_FALSE(FileExists("CONFIG.QFD"));
}

TEST(RecordsTest, UpperCaseRaisesOnlyAtoZ) {
  EXPECT_EQ(UpperCase("McDonald 3rd"), "MCDONALD 3RD");
  // The characters just outside both letter ranges, such as the backquote before a and the brace
  // after z, must stay unchanged.
  EXPECT_EQ(UpperCase("az{`@[AZ"), "AZ{`@[AZ");
  EXPECT_EQ(UpperCase("\x81\x84\xa4x"), "\x81\x84\xa4X");  // accented letters stay
  EXPECT_EQ(UpperCase(""), "");
}

}  // namespace
