// The DOS helper programs of the DOS door runs (src/doors/dos/*.asm),
// assembled with nasm at build time and carried in the board itself:
// DIAL.COM, RUN.COM, DRAIN.COM and the resident FOSSIL.COM.
#pragma once

#include <cstddef>
#include <cstdint>

struct DosProgram {
  const char* name;  // upper-case DOS file name, e.g. "DIAL.COM"
  const uint8_t* data;
  size_t size;
};

extern const DosProgram kDosPrograms[];
extern const size_t kDosProgramCount;
