// The FOSSIL driver under the real emulator: FOSSTEST.COM calls its
// functions on COM1 in loop-back and writes a line for each check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace {

void Copy(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  ASSERT_TRUE(in) << from;
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
}

// A headless emulator with a bare COM1 (no modem: loop-back only) running
// the autoexec lines given, in dir, which is its C:.
void RunDosBox(const std::string& dir, const std::string& autoexec) {
  std::ofstream conf(dir + "/dosbox.conf");
  conf << "[sdl]\nfullscreen=false\noutput=surface\n"
          "[dosbox]\nmachine=svga_s3\nmemsize=16\n"
          "[cpu]\ncore=normal\ncycles=fixed 3000\n"
          "[mixer]\nnosound=true\n[sblaster]\nsbtype=none\noplmode=none\n[gus]\ngus=false\n"
          "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n[joystick]\njoysticktype=none\n"
          "[serial]\nserial1=dummy\nserial2=disabled\nserial3=disabled\nserial4=disabled\n"
          "[dos]\nxms=false\nems=false\numb=false\n"
          "[autoexec]\nmount c \""
       << dir << "\"\nc:\n"
       << autoexec << "exit\n";
  conf.close();
  std::string cmd = "cd '" + dir + "' && mkdir -p home && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOME='" +
                    dir + "/home' timeout -s KILL 60 dosbox -conf '" + dir +
                    "/dosbox.conf' </dev/null >dosbox.out 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << ReadFileBytes("dosbox.out");
}

TEST(FossilDriver, EveryFunctionCheckPassesInTheEmulator) {
  TempDir dir;
  Copy(QF_DOS_PROGRAMS "/FOSSIL.COM", "FOSSIL.COM");
  Copy(QF_DOS_TEST_DOORS "/FOSSTEST.COM", "FOSSTEST.COM");
  // Loaded twice, the second copy refuses and sets errorlevel 1.
  RunDosBox(dir.Path(),
            "FOSSIL\nFOSSIL\nif errorlevel 1 echo refused> TWICE.TXT\nFOSSTEST\n");

  std::string report = ReadFileBytes("FOSSTEST.TXT");
  EXPECT_NE(report.find("\r\ndone\r\n"), std::string::npos) << report;
  EXPECT_EQ(report.find("FAIL"), std::string::npos) << report;
  EXPECT_GE(std::count(report.begin(), report.end(), '\n'), 30) << report;
  EXPECT_EQ(ReadFileBytes("TWICE.TXT").substr(0, 7), "refused");
}

}  // namespace
