// Which runner a program file needs, by its content: a native program (an
// ELF file or a "#!" script) runs as a Linux process; anything else is a DOS
// program, an .EXE when it starts with the MZ signature (or ZM, which DOS
// also takes), otherwise a .COM image, as DOS itself decides whatever the
// file's name says.
#pragma once

#include <cstddef>
#include <cstdint>

enum class ProgramKind { Native, DosExe, DosCom };

// head: the file's first bytes (at least 4 where the file has them).
ProgramKind ProgramKindOf(const uint8_t* head, size_t n);
