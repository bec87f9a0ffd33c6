// Length-prefixed strings and little-endian integers: the board's value types.
//
// PStr<N> is a string of at most N bytes stored as on disk: one length byte,
// then N bytes of which the first `len` are the text. It holds no pointer and
// never touches the heap, so record structs made of PStr fields are exactly
// their file bytes. Bytes are the PC character set; 0 is an ordinary byte.
//
// A length byte read from a damaged file may exceed N: Length() clamps it, so
// no reader ever looks past the field. The bytes after the text are kept zero,
// so a record never carries an earlier value's tail (or stack bytes) to disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

template <int N>
struct PStr {
  static_assert(N >= 1 && N <= 255, "a string holds 1 to 255 bytes");
  uint8_t len = 0;
  uint8_t ch[N] = {};

  PStr() = default;
  PStr(const char* s) { Assign(std::string_view(s)); }
  PStr(std::string_view s) { Assign(s); }
  template <int M>
  PStr(const PStr<M>& o) { Assign(o.View()); }

  // Number of text bytes, never more than the field holds.
  int Length() const { return len <= N ? len : N; }
  bool Empty() const { return Length() == 0; }
  static constexpr int Capacity() { return N; }

  // Byte at 0-based index i (i < Length()).
  uint8_t operator[](int i) const { return ch[i]; }
  uint8_t& operator[](int i) { return ch[i]; }

  std::string_view View() const {
    return std::string_view(reinterpret_cast<const char*>(ch), Length());
  }
  std::string Str() const { return std::string(View()); }

  void Clear() {
    std::memset(ch, 0, N);
    len = 0;
  }
  // Copy of s, cut to N bytes (as an assignment to a string of that size cuts).
  void Assign(std::string_view s) {
    size_t n = s.size() < size_t(N) ? s.size() : size_t(N);
    if (n) std::memmove(ch, s.data(), n);
    if (n < size_t(N)) std::memset(ch + n, 0, N - n);
    len = uint8_t(n);
  }
  // Append a byte; a full string stays unchanged.
  void Append(uint8_t c) {
    int l = Length();
    if (l < N) {
      ch[l] = c;
      len = uint8_t(l + 1);
    }
  }
  // Append text, cut at N bytes.
  void Append(std::string_view s) {
    int l = Length();
    size_t n = s.size() < size_t(N - l) ? s.size() : size_t(N - l);
    if (n == 0) return;
    std::memmove(ch + l, s.data(), n);  // s may be this string's own text
    len = uint8_t(l + int(n));
  }
  template <int M>
  void Append(const PStr<M>& o) { Append(o.View()); }
  // Keep the first n bytes (n >= 0).
  void Truncate(int n) {
    if (n < 0) n = 0;
    if (n < Length()) {
      std::memset(ch + n, 0, N - n);
      len = uint8_t(n);
    }
  }

  template <int M>
  bool operator==(const PStr<M>& o) const { return View() == o.View(); }
  bool operator==(std::string_view s) const { return View() == s; }
  bool operator==(const char* s) const { return View() == std::string_view(s); }
};

using PString = PStr<255>;

// Length-byte string concatenation: the result is cut at 255 bytes.
template <int A, int B>
PString operator+(const PStr<A>& a, const PStr<B>& b) {
  PString r(a);
  r.Append(b.View());
  return r;
}
template <int A>
PString operator+(const PStr<A>& a, std::string_view b) {
  PString r(a);
  r.Append(b);
  return r;
}
template <int A>
PString operator+(std::string_view a, const PStr<A>& b) {
  PString r(a);
  r.Append(b.View());
  return r;
}
template <int A>
PString operator+(const PStr<A>& a, const char* b) { return a + std::string_view(b); }
template <int A>
PString operator+(const char* a, const PStr<A>& b) { return std::string_view(a) + b; }

// A one-byte text.
inline PString CharStr(uint8_t c) {
  PString s;
  s.Append(c);
  return s;
}

// Decimal text of n, no leading blanks or zeros.
PString IntStr(long n);

// 16-bit little-endian signed integer as stored in record files.
struct Int16LE {
  uint8_t b[2] = {0, 0};
  Int16LE() = default;
  Int16LE(int v) { Set(v); }
  void Set(int v) {
    b[0] = uint8_t(v & 0xFF);
    b[1] = uint8_t((v >> 8) & 0xFF);
  }
  int16_t Get() const { return int16_t(uint16_t(b[0] | (b[1] << 8))); }
  uint16_t Unsigned() const { return uint16_t(b[0] | (b[1] << 8)); }
  operator int16_t() const { return Get(); }
  Int16LE& operator=(int v) {
    Set(v);
    return *this;
  }
};
static_assert(sizeof(Int16LE) == 2 && alignof(Int16LE) == 1);
static_assert(sizeof(PStr<255>) == 256 && alignof(PStr<255>) == 1);
static_assert(sizeof(PStr<20>) == 21);
