// Code page 437 <-> UTF-8 at the line's edge, and the terminal types that
// choose between them.
#include "host/line_charset.h"

#include <array>
#include <cctype>
#include <cstring>

#include "host/cp437.h"

namespace line_charset_internal {
namespace {

std::array<Glyph, 128> MakeHighGlyphs() {
  std::array<Glyph, 128> table{};
  std::string utf8;
  for (int i = 0; i < 128; ++i) {
    utf8.clear();
    AppendCp437Utf8(utf8, uint8_t(0x80 + i));  // every glyph of 80h-FFh is in the BMP: 2 or 3 bytes
    std::memcpy(table[i].bytes, utf8.data(), utf8.size());
    table[i].len = uint8_t(utf8.size());
  }
  return table;
}

const std::array<Glyph, 128> kTable = MakeHighGlyphs();

}  // namespace

const Glyph* const kHighGlyphs = kTable.data();

}  // namespace line_charset_internal

namespace {

constexpr uint8_t kDel = 0x7F, kBackspace = 0x08;

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

const char* LineCharsetName(LineCharset cs) { return cs == LineCharset::Utf8 ? "UTF-8" : "CP437"; }

TerminalKind TerminalKindOf(std::string_view terminalType) {
  std::string t;
  for (char c : terminalType) t.push_back(char(std::tolower(static_cast<unsigned char>(c))));
  static constexpr std::string_view kPcNames[] = {"ansi", "ansi-bbs", "pcansi", "syncterm", "cp437"};
  for (std::string_view n : kPcNames) {
    if (t == n) return TerminalKind::Cp437;
  }
  static constexpr std::string_view kUtf8Families[] = {"xterm", "screen", "tmux",    "rxvt", "putty",
                                                       "gnome", "konsole", "alacritty", "kitty", "foot",
                                                       "wezterm"};
  for (std::string_view f : kUtf8Families) {
    if (StartsWith(t, f)) return TerminalKind::Utf8;
  }
  if (t == "linux" || StartsWith(t, "linux-")) return TerminalKind::Utf8;
  // vt100, vt102, vt220, vt220-8bit, ...: the VT1xx and VT2xx families.
  if (t.size() >= 5 && StartsWith(t, "vt") && (t[2] == '1' || t[2] == '2') && std::isdigit(uint8_t(t[3])) &&
      std::isdigit(uint8_t(t[4])) && (t.size() == 5 || t[5] == '-')) {
    return TerminalKind::Utf8;
  }
  return TerminalKind::Unknown;
}

void LineEncode(LineCharset cs, const uint8_t* p, size_t n, std::string& out) {
  if (cs == LineCharset::Cp437) {
    out.append(reinterpret_cast<const char*>(p), n);
    return;
  }
  const uint8_t* end = p + n;
  while (p < end) {
    // Runs of 7-bit bytes are appended whole.
    const uint8_t* run = p;
    while (p < end && *p < 0x80) ++p;
    if (p > run) out.append(reinterpret_cast<const char*>(run), size_t(p - run));
    if (p < end) LineEncodeUtf8Byte(*p++, out);
  }
}

void LineDecoder::SetCharset(LineCharset cs) {
  cs_ = cs;
  Drop();
}

size_t LineDecoder::Decode(const uint8_t* p, size_t n, uint8_t* out) {
  size_t w = 0;
  if (cs_ == LineCharset::Cp437) {
    for (size_t i = 0; i < n; ++i) out[w++] = p[i] == kDel ? kBackspace : p[i];
    return w;
  }
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = p[i];
    if (left_ > 0) {
      if ((b & 0xC0) == 0x80) {
        code_ = (code_ << 6) | (b & 0x3F);
        if (--left_ > 0) continue;
        bool valid = code_ >= min_ && code_ <= 0x10FFFF && !(code_ >= 0xD800 && code_ <= 0xDFFF);
        int pc = valid ? UnicodeToCp437(code_) : -1;
        // A glyph of a control byte (the smiley of 01h, the heart of 03h)
        // would reach the board as that control key: dropped.
        if (pc >= 0x20 && pc != kDel) out[w++] = Cp437FoldColourLetter(uint8_t(pc));
        continue;
      }
      Drop();  // cut short: the sequence goes, the byte counts on its own
    }
    if (b < 0x80) {
      out[w++] = b == kDel ? kBackspace : b;
    } else if (b >= 0xC2 && b <= 0xDF) {
      left_ = 1, code_ = b & 0x1F, min_ = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      left_ = 2, code_ = b & 0x0F, min_ = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      left_ = 3, code_ = b & 0x07, min_ = 0x10000;
    }
    // Anything else (a stray continuation byte, C0h, C1h, F5h-FFh) is no
    // part of any character: dropped.
  }
  return w;
}

void LineDecoder::DecodeTail(std::string& s, size_t from) {
  if (from >= s.size()) return;
  uint8_t* p = reinterpret_cast<uint8_t*>(s.data()) + from;
  s.resize(from + Decode(p, s.size() - from, p));
}
