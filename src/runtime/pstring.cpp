/*
 * Formats integers as text through a stack buffer.
 */
#include "runtime/pstring.h"

#include <cstdio>

PString IntStr(long n) {
  // A 64-bit long needs at most 21 bytes, terminator included.
  char buf[24];
  int k = std::snprintf(buf, sizeof buf, "%ld", n);
  return PString(std::string_view(buf, k > 0 ? size_t(k) : 0));
}
