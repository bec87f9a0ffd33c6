// The caller's character set at the line's edge.
//
// The board speaks the PC character set (code page 437). A caller whose
// terminal speaks it gets the board's bytes as they are; a caller on a UTF-8
// terminal gets every byte 80h-FFh as its code page 437 glyph in UTF-8 (the
// glyphs the console shows, from the one table in host/cp437.h), while the
// control bytes 00h-1Fh and 7Fh, and so ANSI sequences, pass unchanged.
// Output in UTF-8 never holds a byte FFh, so it needs no telnet escaping.
//
// What the caller types comes back as the board's bytes: on a UTF-8 call
// each character as the code page 437 byte of its glyph, a character with
// no such byte (or whose byte is a control byte, which would act as a key
// the caller did not press) or a broken sequence dropped whole. On every
// call the erase key DEL (7Fh) arrives as the PC's backspace (08h).
// A letter whose PC byte is a colour code (80h-8Fh: ü, é, Ç, Ä, ...) arrives
// as its plain letter (u, e, C, A), so that typing a name or a message can
// never change colours for whoever reads it later; a PC call types those
// bytes as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum class LineCharset : uint8_t { Cp437, Utf8 };

// "CP437" or "UTF-8", as the console and the caller log name it.
const char* LineCharsetName(LineCharset cs);

// How a terminal type (as a telnet client names it, any case) decides the
// character set: a UTF-8 terminal (xterm*, screen*, tmux*, linux, rxvt*,
// vt1xx, vt2xx, putty*, ...), one that speaks the PC character set (ansi,
// ansi-bbs, pcansi, syncterm, cp437), or a type this table does not know.
enum class TerminalKind : uint8_t { Unknown, Utf8, Cp437 };
TerminalKind TerminalKindOf(std::string_view terminalType);

namespace line_charset_internal {
// UTF-8 of the glyphs of 80h-FFh: len bytes of bytes.
struct Glyph {
  char bytes[3];
  uint8_t len;
};
extern const Glyph* const kHighGlyphs;
}  // namespace line_charset_internal

// The UTF-8 glyph of byte b (80h-FFh) into out (room for 3); its length.
inline size_t LineHighGlyph(uint8_t b, char* out) {
  const line_charset_internal::Glyph& g = line_charset_internal::kHighGlyphs[b - 0x80];
  for (size_t i = 0; i < g.len; ++i) out[i] = g.bytes[i];
  return g.len;
}

// The board's bytes p[0..n) for the caller, appended to out.
void LineEncode(LineCharset cs, const uint8_t* p, size_t n, std::string& out);
// One byte of a UTF-8 call, appended to out: the port's per-byte path.
inline void LineEncodeUtf8Byte(uint8_t b, std::string& out) {
  if (b < 0x80) {
    out.push_back(char(b));
    return;
  }
  const line_charset_internal::Glyph& g = line_charset_internal::kHighGlyphs[b - 0x80];
  out.append(g.bytes, g.len);
}

// The caller's bytes to the board's, carrying a UTF-8 sequence split
// across reads over to the next one.
class LineDecoder {
 public:
  explicit LineDecoder(LineCharset cs = LineCharset::Cp437) : cs_(cs) {}
  // Switching drops a sequence in progress.
  void SetCharset(LineCharset cs);
  LineCharset Charset() const { return cs_; }
  // Decodes p[0..n) into out, which may be p itself (the result is never
  // longer than the input); returns the number of bytes written.
  size_t Decode(const uint8_t* p, size_t n, uint8_t* out);
  // Decodes the tail of s from offset from in place.
  void DecodeTail(std::string& s, size_t from);

 private:
  void Drop() { left_ = 0; }

  LineCharset cs_;
  char32_t code_ = 0;   // the code point being assembled
  char32_t min_ = 0;    // the smallest code point its length may encode
  uint8_t left_ = 0;    // continuation bytes still expected
};
