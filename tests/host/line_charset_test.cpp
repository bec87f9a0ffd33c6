// The character set at the line's edge: the board's bytes out, typed text
// in, and the terminal types that choose.
#include "host/line_charset.h"

#include <gtest/gtest.h>

#include <string>

#include "host/cp437.h"

namespace {

std::string Out(LineCharset cs, const std::string& board) {
  std::string out;
  LineEncode(cs, reinterpret_cast<const uint8_t*>(board.data()), board.size(), out);
  return out;
}

// Decodes in place, with the same pointer for input and output, which works because the result is
// never longer than what was typed. The count returned becomes the new length. What is cut off at
// the end stays in d, so a sequence can go on in the next call with the same decoder.
std::string In(LineDecoder& d, std::string typed) {
  uint8_t* p = reinterpret_cast<uint8_t*>(typed.data());
  typed.resize(d.Decode(p, typed.size(), p));
  return typed;
}

TEST(LineCharset, EveryByteGoesOutAsTheConsoleShowsItOnAUtf8Call) {
  for (int b = 0; b < 256; ++b) {
    std::string one(1, char(b));
    std::string want;
    if (b < 0x80) {
      want = one;  // control bytes, DEL and ASCII unchanged
    } else {
      // Only bytes from 80h up go through the glyph table. Those below must stay as they are, or
      // ESC and CR would reach the caller as pictures and no longer steer his terminal.
      AppendCp437Utf8(want, uint8_t(b));
    }
    EXPECT_EQ(Out(LineCharset::Utf8, one), want) << "byte " << b;
    std::string perByte;
    // The byte-at-a-time form has to agree with the block form for every value.
    LineEncodeUtf8Byte(uint8_t(b), perByte);
    EXPECT_EQ(perByte, want) << "byte " << b;
    EXPECT_EQ(Out(LineCharset::Cp437, one), one) << "byte " << b;
  }
  // A menu line with colour: the box and the sequence around it.
  EXPECT_EQ(Out(LineCharset::Utf8, "\x1b[1;33m\xc9\xcd\xbb\xfe\r\n"), "\x1b[1;33m╔═╗■\r\n");
  // No FFh ever leaves a UTF-8 call: nothing to escape for telnet.
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(char(b));
  // Even the PC's byte FFh goes out as C2 A0, the no-break space.
  EXPECT_EQ(Out(LineCharset::Utf8, all).find('\xff'), std::string::npos);
}

TEST(LineCharset, TypedUtf8ComesBackAsThePcBytes) {
  struct Case {
    const char* what;
    std::string typed;
    std::string board;
  } cases[] = {
      {"ASCII and controls", "abc\r\x1b[A\x03", "abc\r\x1b[A\x03"},
      {"DEL is backspace", "ab\x7f", "ab\x08"},
      {"two-byte letters", "Señor ß ½", "Se\xa4or \xe1 \xab"},
      {"letters of colour codes folded", "Müller über Çà ÅÄ", "Muller uber Ca AA"},
      {"three-byte glyphs", "═■░", "\xcd\xfe\xb0"},
      {"no such byte", "a€b😀c", "abc"},
      {"glyphs of control bytes would be keys", "☺♥‼⌂", ""},
      {"stray continuation", "a\x80\xbfz", "az"},
      {"never a lead byte", "a\xc0\xaf\xc1\xbf\xf5\x80\x80\x80\xffz", "az"},
      {"overlong", "a\xe0\x80\xafz", "az"},
      {"surrogate", "a\xed\xa0\x80z", "az"},
      {"beyond U+10FFFF", "a\xf4\x90\x80\x80z", "az"},
      {"cut short by ASCII", "a\xe2\x95z", "az"},
      {"cut short by a new lead", "\xe2\x95\xc3\xb1", "\xa4"},
  };
  for (const Case& c : cases) {
    LineDecoder d(LineCharset::Utf8);
    EXPECT_EQ(In(d, c.typed), c.board) << c.what;
  }
}

TEST(LineCharset, SequenceSplitAcrossReadsIsKept) {
  const std::string typed = "x═y😀ñ";
  const std::string board = "x\xcdy\xa4";
  for (size_t cut = 0; cut <= typed.size(); ++cut) {
    LineDecoder d(LineCharset::Utf8);
    std::string got = In(d, typed.substr(0, cut));
    got += In(d, typed.substr(cut));
    EXPECT_EQ(got, board) << "cut at " << cut;
  }
  // String form, in place behind what was there.
  LineDecoder d(LineCharset::Utf8);
  std::string s = "kept\xe2\x95";
  d.DecodeTail(s, 4);
  s += "\x90";
  d.DecodeTail(s, 4);
  EXPECT_EQ(s, "kept\xcd");
}

// Every Latin-1 character typed on a UTF-8 call: none reaches the board as a
// colour code; the sixteen letters that would are their plain letters, the
// rest the PC byte of their glyph (or nothing, where the PC has none).
TEST(LineCharset, NoTypedLetterIsAColourCode) {
  const std::string folded = "CueaaaaceeeiiiAA";
  int plain = 0;
  for (char32_t c = 0x80; c <= 0xFF; ++c) {
    std::string typed;
    AppendUtf8(typed, c);
    LineDecoder d(LineCharset::Utf8);
    std::string got = In(d, typed);
    int pc = UnicodeToCp437(c);
    if (pc >= 0x80 && pc <= 0x8F) {
      EXPECT_EQ(got, std::string(1, folded[pc - 0x80])) << "U+" << std::hex << unsigned(c);
      ++plain;
    } else if (pc >= 0x20) {
      EXPECT_EQ(got, std::string(1, char(pc))) << "U+" << std::hex << unsigned(c);
    } else {
      EXPECT_EQ(got, "") << "U+" << std::hex << unsigned(c);
    }
  }
  EXPECT_EQ(plain, 16);
}

TEST(LineCharset, PcCallPassesTypedBytesButDel) {
  LineDecoder d;
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(char(b));
  std::string want = all;
  // Bytes from 80h up, which a UTF-8 call would take for parts of sequences, pass unchanged here;
  // DEL alone is turned into backspace.
  want[0x7F] = '\x08';
  EXPECT_EQ(In(d, all), want);
}

TEST(LineCharset, TerminalTypes) {
  struct Case {
    const char* type;
    TerminalKind kind;
  } cases[] = {
      {"xterm-256color", TerminalKind::Utf8}, {"XTERM", TerminalKind::Utf8},   {"screen.xterm-256color", TerminalKind::Utf8},
      {"tmux-256color", TerminalKind::Utf8},  {"linux", TerminalKind::Utf8},   {"rxvt-unicode", TerminalKind::Utf8},
      {"vt100", TerminalKind::Utf8},          {"VT220", TerminalKind::Utf8},   {"vt102-nsr", TerminalKind::Utf8},
      {"putty-256color", TerminalKind::Utf8}, {"alacritty", TerminalKind::Utf8}, {"xterm-kitty", TerminalKind::Utf8},
      {"foot", TerminalKind::Utf8},           {"wezterm", TerminalKind::Utf8}, {"gnome", TerminalKind::Utf8},
      {"ansi", TerminalKind::Cp437},          {"ANSI-BBS", TerminalKind::Cp437}, {"pcansi", TerminalKind::Cp437},
      {"syncterm", TerminalKind::Cp437},      {"cp437", TerminalKind::Cp437},  {"vt52", TerminalKind::Unknown},
      {"vt320", TerminalKind::Unknown},       {"dumb", TerminalKind::Unknown}, {"", TerminalKind::Unknown},
      {"linuxish", TerminalKind::Unknown},    {"ansi.sys", TerminalKind::Unknown},
  };
  // Case does not matter and a suffix after a hyphen is allowed, but a known name with other text
  // run on is not enough: "linuxish" and "ansi.sys" stay Unknown. Unknown is a result of its own,
  // so the caller of this function can tell it from a PC terminal.
  for (const Case& c : cases) EXPECT_EQ(TerminalKindOf(c.type), c.kind) << c.type;
}

}  // namespace
