// Program kind by the file's first bytes.
#include "doors/program_kind.h"

// Each test checks n before reading head, so a null head with n 0 is never touched, and an empty
// or one-byte file ends as DosCom.
ProgramKind ProgramKindOf(const uint8_t* head, size_t n) {
  if (n >= 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') return ProgramKind::Native;
  if (n >= 2 && head[0] == '#' && head[1] == '!') return ProgramKind::Native;
  if (n >= 2 && ((head[0] == 'M' && head[1] == 'Z') || (head[0] == 'Z' && head[1] == 'M'))) return ProgramKind::DosExe;
  return ProgramKind::DosCom;
}
