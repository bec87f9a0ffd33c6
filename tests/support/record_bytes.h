// The bytes of record fields as they stand in a file, for building expected
// file contents and hand-made damaged files.
#pragma once

#include <string>

// A string field of declared size `size`: length byte, text, then `fill` up
// to size + 1 bytes (the board itself leaves zeros there).
inline std::string FieldBytes(const std::string& text, int size, char fill = '\0') {
  std::string f(1, char(text.size()));
  f += text;
  f.resize(size_t(size) + 1, fill);
  return f;
}

// A 16-bit little-endian integer field.
inline std::string Int16Bytes(int v) {
  return std::string{char(v & 0xFF), char((v >> 8) & 0xFF)};
}
