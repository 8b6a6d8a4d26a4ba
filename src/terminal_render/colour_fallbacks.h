// The colours of terminals that cannot show the VGA's own.
//
// Sixteen fixed colours: a terminal whose palette cannot be set shows the ANSI
// colours in its own scheme, and a pair that reads well on the VGA may not
// there (xterm's light grey #E5E5E5 under bright white: 1.3:1). Each text
// attribute is kept as the VGA shows it where its contrast in xterm's default
// palette reaches min(3:1, the VGA's own); otherwise the background keeps its
// hue (the normal or bright form of its colour, SGR 40-47 or 100-107; light
// grey may also become dark grey) and the foreground takes its other intensity,
// black or white, choosing the pair nearest to the VGA colours that reaches that
// contrast. For the attributes the screens use this changes:
//   0x3F bright white on cyan (path line, fields, chosen answer): black on cyan
//   0x7F bright white on light grey (the highlight bar): bright white on dark grey
//   0x19 light blue on blue (lit frame lines): bright white on blue
//   0x38 dark grey on cyan: dark grey on bright cyan
//   0x3B light cyan on cyan: black on cyan
// and leaves every other one as it was. The rule is for text: a cell holding a
// block element or a shade (IsPictureGlyph: the splash's logo, the panels'
// blocks) is a picture and keeps the nearest colours, as they are.
//
// Monochrome (NO_COLOR): the attributes as a monochrome adapter shows them:
// bright for the bright colours, underline for blue text, reverse video (and
// then never bright) for every background but black and blue (the highlight
// bar, fields, the message line), nothing for text in its own background colour. A full block in
// black or blue is the background of a panel and shows as a blank, one in
// another colour as the terminal's foreground (the renderer sends a blank in
// reverse video for it), a bright one bold.
#pragma once

#include <cstdint>

namespace quelt {

struct AnsiRgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const AnsiRgb&) const = default;
};

// xterm's default colours for the ANSI colours 0-15.
AnsiRgb XtermDefaultColour(int ansi);
// The colours of the 16 VGA text colours with the default DAC, by ANSI number.
AnsiRgb VgaColourOfAnsi(int ansi);
// The WCAG contrast ratio of two colours (1 to 21).
double ContrastRatio(AnsiRgb a, AnsiRgb b);

struct AnsiPair {
  int fg = 7;  // 0-15
  int bg = 0;  // 0-15 (8-15 are sent as SGR 100-107)
  bool operator==(const AnsiPair&) const = default;
};
// The ANSI colours a text of ANSI foreground fg (0-15) on ANSI background bg
// (0-7) is drawn in on a terminal with fixed colours.
AnsiPair ReadableAnsiPair(int fg, int bg);
// Whether a code page 437 glyph is a picture rather than text: the block
// elements and shades (0xDB full block, 0xDF and 0xDC upper and lower halves,
// 0xDD and 0xDE left and right halves, 0xB0-0xB2 the shades).
bool IsPictureGlyph(uint8_t glyph);

struct MonoLook {
  bool bold = false, underline = false, reverse = false;
  bool blank = false;  // the glyph is not shown (a space is drawn)
};
// How a cell of code page 437 glyph and VGA attribute (blink bit ignored) shows
// in monochrome.
MonoLook MonoLookOf(uint8_t glyph, uint8_t attribute);

}  // namespace quelt
