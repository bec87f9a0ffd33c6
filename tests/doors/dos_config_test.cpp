// The DOSBox configuration of a door run: what its autoexec runs, in which
// order, and which serial port carries the line.
#include "doors/dos_config.h"

#include <gtest/gtest.h>

#include <string>

namespace {

size_t At(const std::string& text, const std::string& part) {
  size_t at = text.find(part);
  EXPECT_NE(at, std::string::npos) << part;
  return at;
}

TEST(DosBoxConfig, DrivesLockedBeforeTheDoorAndTheLineOnTheDoorsPortOnly) {
  DosBoxSetup s;
  s.com = 2;
  s.tcpPort = 40123;
  s.cycles = 4500;
  s.fossil = true;
  const std::string c = DosBoxConfig(s);
  EXPECT_NE(c.find("cycles=fixed 4500\n"), std::string::npos);
  EXPECT_NE(c.find("serial1=disabled\nserial2=modem listenport:0\nserial3=disabled\nserial4=disabled\n"),
            std::string::npos);
  // Mounts by the private folder's own names, then secure mode, then the
  // helpers around the door; nothing after the mounts may mount again.
  size_t mounts = At(c, "mount c c\nmount d d\n");
  size_t secure = At(c, "z:\\config.com -securemode\n");
  size_t dial = At(c, "d:\\DIAL.COM 2 40123\nif errorlevel 1 goto end\n");
  size_t fossil = At(c, "d:\\FOSSIL.COM\n");
  size_t run = At(c, "d:\\RUN.COM\n");
  size_t drain = At(c, "d:\\DRAIN.COM 2\n");
  size_t end = At(c, ":end\nexit\n");
  EXPECT_TRUE(mounts < secure && secure < dial && dial < fossil && fossil < run && run < drain && drain < end);
  EXPECT_EQ(c.find('/'), std::string::npos);  // no host path anywhere

  DosBoxSetup local;  // no line: no dialling, no draining, no serial port
  const std::string l = DosBoxConfig(local);
  EXPECT_EQ(l.find("DIAL"), std::string::npos);
  EXPECT_EQ(l.find("DRAIN"), std::string::npos);
  EXPECT_EQ(l.find("modem"), std::string::npos);
}

TEST(DosRunData, PathThenTheTailAsDosKeepsIt) {
  EXPECT_EQ(DosRunData("VREX_PGM.EXE", "!2400 JOHN >X|%1"),
            std::string("C:\\VREX_PGM.EXE\0\x10!2400 JOHN >X|%1\r", 34));
  EXPECT_EQ(DosRunData("QF2.EXE", ""), std::string("C:\\QF2.EXE\0\0\r", 13));
  EXPECT_EQ(DosRunData("QF2.EXE", std::string(200, 'a')).size(), 11 + 1 + 126 + 1u);
}

}  // namespace
