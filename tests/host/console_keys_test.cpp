// Terminal bytes to PC keys, and the code page 437 table.
#include "host/console_keys.h"

#include <gtest/gtest.h>

#include "host/cp437.h"

namespace {

// Decodes the bytes as one complete read with a fresh decoder, so no case depends on the one
// before. EndOfRead is what releases a lone Escape still being held.
std::string Decode(std::string_view bytes) {
  KeyDecoder d;
  std::string out;
  d.Feed(bytes.data(), bytes.size(), out);
  d.EndOfRead(out);
  return out;
}

// An extended key is two bytes, zero and then the scan code. The zero is built by count because
// the literal "\0" would convert to an empty string.
std::string Ext(uint8_t scan) { return std::string(1, '\0') + char(scan); }

TEST(KeyDecoderTest, Table) {
  // An unknown sequence and a character with no code page 437 glyph give nothing, while bytes that
  // are not valid UTF-8 pass through unchanged. The input holding a zero byte needs its explicit
  // length, and literals such as "\xc3" "a" are split so that the hex escape does not swallow the
  // letter.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"\x1bOP", Ext(0x3B)},        {"\x1bOQ", Ext(0x3C)},
      {"\x1bOR", Ext(0x3D)},        {"\x1bOS", Ext(0x3E)},
      {"\x1b[11~", Ext(0x3B)},      {"\x1b[12~", Ext(0x3C)},
      {"\x1b[13~", Ext(0x3D)},      {"\x1b[14~", Ext(0x3E)},
      {"\x1b[15~", Ext(0x3F)},      {"\x1b[17~", Ext(0x40)},
      {"\x1b[21~", Ext(0x44)},      {"\x1b[24~", Ext(0x86)},
      {"\x1b[[A", Ext(0x3B)},       {"\x1b[[E", Ext(0x3F)},
      {"\x1b[A", Ext(0x48)},        {"\x1b[1;5D", Ext(0x4B)},
      {"\x1b[3~", Ext(0x53)},       {"\x1b[99~", ""},
      {"a\r\nb", "a\rb"},           {"a\nb", "a\rb"},
      {"\r\r", "\r\r"},             {"\n\n", "\r\r"},
      {"x\x7f\b", "x\b\b"},         {"\x1b", "\x1b"},
      {"\x1bx", "\x1bx"},           {"\x1b\x1bOP", "\x1b" + Ext(0x3B)},
      {std::string("a\0b", 3), "ab"}, {"\t", "\t"},
      {"\xc3\xa9", "\x82"},         {"\xe2\x94\x82", "\xb3"},
      {"\xe2\x82\xac", ""},         {"\xfe" "a", "\xfe" "a"},
      {"\xc3" "a", "\xc3" "a"},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(KeyDecoderTest, StateCarriesAcrossReads) {
  KeyDecoder d;
  std::string out;
  // A sequence split between two reads is still one key.
  d.Feed("\x1b[1", 3, out);
  // Unlike a lone Escape, an unfinished sequence must survive the end of the read.
  d.EndOfRead(out);
  d.Feed("5~", 2, out);
  d.EndOfRead(out);
  EXPECT_EQ(out, Ext(0x3F));
  // CR at the end of one read, LF at the start of the next: one Enter.
  out.clear();
  d.Feed("\r", 1, out);
  d.EndOfRead(out);
  d.Feed("\n", 1, out);
  EXPECT_EQ(out, "\r");
  // A lone Escape at the end of a read is the Escape key.
  out.clear();
  d.Feed("\x1b", 1, out);
  // Nothing comes out yet, since the next byte could still make this a sequence.
  EXPECT_EQ(out, "");
  d.EndOfRead(out);
  EXPECT_EQ(out, "\x1b");
}

TEST(KeyDecoderTest, NamedKeys) {
  KeyDecoder d;
  std::string out;
  d.FeedNamed(NamedKey::F1, out);
  d.FeedNamed(NamedKey::F6, out);
  d.FeedNamed(NamedKey::Enter, out);
  d.FeedNamed(NamedKey::Backspace, out);
  d.FeedNamed(NamedKey::Escape, out);
  EXPECT_EQ(out, Ext(0x3B) + Ext(0x40) + "\r\b\x1b");
}

TEST(Cp437Test, EveryGlyphMapsBackToItsByte) {
  // Bytes 0 and 255 are left out of the round trip. The result is compared as an int because -1
  // means no glyph.
  for (int b = 1; b < 255; ++b) EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(uint8_t(b))), b) << b;
  EXPECT_EQ(Cp437ToUnicode(0xB3), U'\u2502');
  EXPECT_EQ(Cp437ToUnicode(0xFE), U'\u25A0');
  EXPECT_EQ(UnicodeToCp437(U'\u20AC'), -1);
  std::string s;
  // Byte 0xCD is U+2550, which takes three bytes in UTF-8.
  AppendCp437Utf8(s, 0xCD);
  EXPECT_EQ(s, "\xe2\x95\x90");
}

}  // namespace
