// The modem's options as given on the command line or in the environment.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modem/modem_options.h"

namespace {

// Name and value are both text, so the parsing of numbers and addresses is tested along with their
// limits. NotModem marks a name that is not one of the modem's options, which is different from a
// bad value.
struct OptionCase {
  const char* name;
  const char* value;
  ModemOptionResult result;
};

TEST(ModemOptions, TakesGoodValuesAndRefusesBadOnes) {
  const std::vector<OptionCase> cases = {
      {"listen", "0.0.0.0:2323", ModemOptionResult::Ok},
      {"listen", "2323", ModemOptionResult::Bad},
      {"modem-com", "2", ModemOptionResult::Ok},
      {"modem-com", "3", ModemOptionResult::Bad},
      {"connect-speed", "1200", ModemOptionResult::Ok},
      {"connect-speed", "2401", ModemOptionResult::Bad},
      {"connect-time", "200", ModemOptionResult::Ok},
      {"connect-time", "60000", ModemOptionResult::Ok},
      // Faster than the board's flush after ATA: the CONNECT would be lost.
      {"connect-time", "0", ModemOptionResult::Bad},
      {"connect-time", "199", ModemOptionResult::Bad},
      {"connect-time", "60001", ModemOptionResult::Bad},
      {"connect-time", "1s", ModemOptionResult::Bad},
      {"pace", "", ModemOptionResult::Ok},
      {"pace", "maybe", ModemOptionResult::Bad},
      {"charset", "utf8", ModemOptionResult::Ok},
      {"charset", "auto", ModemOptionResult::Ok},
      {"charset", "UTF-8", ModemOptionResult::Bad},
      {"charset", "", ModemOptionResult::Bad},
      {"web", "127.0.0.1:8023", ModemOptionResult::Ok},
      {"web", "8023", ModemOptionResult::Bad},
      {"web-origin", "any", ModemOptionResult::Ok},
      {"web-origin", "*", ModemOptionResult::Bad},
      {"console", "tty", ModemOptionResult::NotModem},
  };
  for (const OptionCase& c : cases) {
    // Fresh for each case: a connect time accepted earlier, such as 60000, would otherwise still
    // be there and fail the default check below.
    ModemOptions options;
    std::string error;
    EXPECT_EQ(ModemSetOption(c.name, c.value, options, error), c.result) << c.name << "=" << c.value;
    // A refusal must give a message and leave the connect time at its default, so 60001 may not be
    // stored or cut to 60000 on the way out.
    if (c.result == ModemOptionResult::Bad) {
      EXPECT_FALSE(error.empty()) << c.name << "=" << c.value;
      EXPECT_EQ(options.connectTimeMs, ModemOptions().connectTimeMs);
    }
  }
  ModemOptions options;
  std::string error;
  // An accepted value must also arrive in the options, which the table's result codes alone do not
  // show.
  ASSERT_EQ(ModemSetOption("connect-time", "250", options, error), ModemOptionResult::Ok);
  EXPECT_EQ(options.connectTimeMs, 250);
}

}  // namespace
