// How the 256 code page 437 glyphs reach a terminal whose character set is not
// UTF-8 (LANG=C, an ISO 8859 terminal): a glyph goes out as the character of
// the locale's own set where that set has it, as a DEC special graphics
// character (lines, shades, a few symbols) where the terminal has that set, and
// as a plain ASCII stand-in otherwise (the renderer draws a full block that has
// no character as a blank in its colour). Every byte sent is one the terminal shows
// as one cell: no control, no C1 code (0x80-0x9F), no byte of a multibyte set.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quelt {

struct GlyphEncoding {
  // True: the glyphs go out as UTF-8 (Cp437GlyphUtf8) and the rest is unused.
  bool utf8 = true;
  // What switches to the line-drawing set and back (terminfo smacs and rmacs,
  // ESC ( 0 and ESC ( B); empty when the terminal has no such set.
  std::string enter_line_drawing, exit_line_drawing;
  // Per code: the bytes sent, and whether they are sent in the line-drawing set.
  // The bytes are held for the other sets only (256 entries; none for UTF-8), so
  // a profile stays small to copy and keep.
  std::vector<std::string> bytes;
  std::array<bool, 256> line_drawing{};

  std::string_view Bytes(uint8_t code) const {
    return code < bytes.size() ? std::string_view(bytes[code]) : std::string_view();
  }
  bool LineDrawing(uint8_t code) const { return line_drawing[code]; }
};

// The encoding for a terminal whose locale character set is codeset (as
// nl_langinfo(CODESET) names it) and whose terminfo acsc string is acsc (empty:
// none; then enter/exit are not used). A UTF-8 codeset gives the UTF-8 encoding.
GlyphEncoding MakeGlyphEncoding(std::string_view codeset, std::string_view acsc = {},
                                std::string_view enter = {}, std::string_view exit = {});

// Whether a codeset name stands for UTF-8 ("UTF-8", "utf8" ...).
bool IsUtf8Codeset(std::string_view codeset);

// The plain ASCII character drawn for a code when nothing better is there.
char AsciiStandIn(uint8_t code);

// A code page 437 text for a line written outside the screen (the farewell
// line): as the encoding draws it, without the line-drawing set.
std::string EncodeLine(const GlyphEncoding& encoding, std::string_view cp437_text);

}  // namespace quelt
