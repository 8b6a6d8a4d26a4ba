// Code page 437, the character set of the text screen, and Unicode.
//
// Every one of the 256 codes has a printable glyph on the terminal: the control
// codes 0x01-0x1F and 0x7F show their graphic forms (☺ ☻ ♥ ... ⌂) as the video
// hardware draws them, so no screen byte can ever reach a terminal as a control.
//
// Folder src/machine: the bottom layer; uses no other folder of src.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quelt {

// The standard Unicode character of a code (0x00 gives U+0000, 0xFF U+00A0).
char32_t Cp437ToUnicode(uint8_t code);
// What the terminal is sent for a code as UTF-8: the glyph of Cp437ToUnicode,
// with 0x00 and 0xFF drawn as a plain space. Always one terminal cell wide.
std::string_view Cp437GlyphUtf8(uint8_t code);
// The code a typed Unicode character stands for, or -1 when code page 437 has
// none. Only codes 0x20-0xFF are answered: the graphic forms of the control codes
// (☺ for 0x01 ...) would type control characters and give -1.
int UnicodeToCp437(char32_t ch);
// A code page 437 text as UTF-8 glyphs (see Cp437GlyphUtf8).
std::string Cp437ToUtf8(std::string_view cp437_text);
// A UTF-8 text as code page 437: a character the code page has becomes its code, a
// control character (U+0000-U+001F, U+007F) the byte control, anything else (a
// character it lacks, each ill-formed stretch) a '?'.
std::string Utf8ToCp437(std::string_view utf8, char control);

}  // namespace quelt
