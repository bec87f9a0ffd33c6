// The PC character set (code page 437) in Unicode: the glyph the display
// adapter's character ROM draws for each byte, and back again for keys typed
// on a UTF-8 terminal.
#pragma once

#include <cstdint>
#include <string>

// Code point of the glyph for byte b (0 shows as a blank, FFh as a no-break
// space, control bytes as the ROM's pictures: 01h smiley, 03h heart, ...).
char32_t Cp437ToUnicode(uint8_t b);
// The glyph of byte b appended to out as UTF-8.
void AppendCp437Utf8(std::string& out, uint8_t b);
// The byte whose glyph is code point c, or -1 when the character set has
// none. Plain ASCII (20h-7Eh) maps to itself.
int UnicodeToCp437(char32_t c);
// A typed letter whose byte would be a colour code (80h-8Fh: the board's
// output takes those as colour changes, never as characters) folded to its
// plain ASCII letter: Ç ü é â ä à å ç ê ë è ï î ì Ä Å become
// C u e a a a a c e e e i i i A A. Any other byte comes back as it is.
uint8_t Cp437FoldColourLetter(uint8_t b);
// Code point c appended to out as UTF-8.
void AppendUtf8(std::string& out, char32_t c);
