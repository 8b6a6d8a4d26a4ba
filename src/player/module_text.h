// Text from a module (its title, sample and instrument names) as the screen is to
// draw it. The library gives every text as UTF-8, decoded with the character set
// of the module's format: code page 437 for the PC trackers' formats, which then
// come back whole; ISO 8859-1 for the Amiga's (MOD and its kin). A MOD made on a
// PC holds code page 437 bytes all the same (shades and blocks: "░▒▓█"), which
// that decoding turns into letters ("°±²Û"); such a text is read as the bytes it
// was written in, so that it is drawn as it was made.
#pragma once

#include <string>
#include <string_view>

namespace quelt::player {

// True for a format the library reads text of as ISO 8859-1 (by its "type"
// metadata: mod, stk, m15, med, okt, digi, dbm).
bool AmigaTextFormat(std::string_view type);

// `utf8` as a text of an Amiga format is to be drawn: unchanged, unless one of
// its characters is a code page 437 block, shade or frame character read as
// ISO 8859-1 (U+00B0-U+00BF, U+00DB, U+00DD, U+00DE), when every character of
// U+0080-U+00FF is taken for the byte it was and that byte's code page 437
// glyph is given. The result is UTF-8 (with the glyphs' characters).
std::string AmigaTextAsWritten(std::string_view utf8);

}  // namespace quelt::player
