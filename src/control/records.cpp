// The file test and the upper-case form used for names and passwords.
#include "control/records.h"

#include "runtime/files.h"

bool FileExists(const PString& name) { return FileCanOpen(name); }

PString UpperCase(const PString& text) {
  PString r(text);
  for (int i = 0; i < r.Length(); ++i) {
    // Only a-z: bytes from 80h up are letters of other alphabets and stay.
    if (r[i] >= 'a' && r[i] <= 'z') r[i] = uint8_t(r[i] - 0x20);
  }
  return r;
}
