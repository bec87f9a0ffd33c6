// Which runner a door program needs, by its content; which names DOS opens.
#include "doors/program_kind.h"

#include <gtest/gtest.h>

#include <string>

#include "doors/dos_config.h"

namespace {

// Checks two decisions by table: which kind of runner a program's leading bytes call for, and
// whether DOS accepts a file name. No program is run and no file is opened.
TEST(ProgramKind, ChosenByTheFilesFirstBytes) {
  struct Case {
    std::string head;
    ProgramKind kind;
  };
  // DosCom is what remains when no signature matches, so a cut-off one such as "#" without "!",
  // and even empty input, count as DosCom.
  const Case cases[] = {
      {std::string("\x7f" "ELF\x02\x01", 6), ProgramKind::Native},
      {"#!/bin/sh\n", ProgramKind::Native},
      {"MZ\x90\x00", ProgramKind::DosExe},
      {"ZM\x90\x00", ProgramKind::DosExe},
      {"\xb4\x09\xba\x0a", ProgramKind::DosCom},  // a .COM image, whatever the file's name
      {"#", ProgramKind::DosCom},
      {"\x7f" "EL", ProgramKind::DosCom},
      {"", ProgramKind::DosCom},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    EXPECT_EQ(ProgramKindOf(reinterpret_cast<const uint8_t*>(c.head.data()), c.head.size()), c.kind);
  }
}

TEST(DosFileName, OnlyNamesDosCanOpenWithoutASearchOrADevice) {
  for (const char* good : {"QF2.EXE", "VREX_PGM.EXE", "QFEDIT.EXE", "A", "GAME-1.COM"}) EXPECT_TRUE(IsDosFileName(good)) << good;
  // The limits are eight characters, then at most three after one dot: TOOLONGNAME has eleven,
  // EXEC four.
  for (const char* bad : {"", ".EXE", "TOOLONGNAME.EXE", "QF2.EXEC", "QF2.", "A B.EXE", "..\\X.EXE", "C:X.EXE", "*.EXE",
                          "Q\"F.EXE", "QF2.EXE.BAK"})
    EXPECT_FALSE(IsDosFileName(bad)) << bad;
}

}  // namespace
