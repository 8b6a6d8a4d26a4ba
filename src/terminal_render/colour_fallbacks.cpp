#include "terminal_render/colour_fallbacks.h"

#include <algorithm>
#include <array>
#include <utility>

namespace quelt {

namespace {

constexpr AnsiRgb kXterm[16] = {
    {0x00, 0x00, 0x00}, {0xCD, 0x00, 0x00}, {0x00, 0xCD, 0x00}, {0xCD, 0xCD, 0x00},
    {0x00, 0x00, 0xEE}, {0xCD, 0x00, 0xCD}, {0x00, 0xCD, 0xCD}, {0xE5, 0xE5, 0xE5},
    {0x7F, 0x7F, 0x7F}, {0xFF, 0x00, 0x00}, {0x00, 0xFF, 0x00}, {0xFF, 0xFF, 0x00},
    {0x5C, 0x5C, 0xFF}, {0xFF, 0x00, 0xFF}, {0x00, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF},
};

// ANSI order (bit 0 red, bit 2 blue).
constexpr AnsiRgb kVga[16] = {
    {0x00, 0x00, 0x00}, {0xAA, 0x00, 0x00}, {0x00, 0xAA, 0x00}, {0xAA, 0x55, 0x00},
    {0x00, 0x00, 0xAA}, {0xAA, 0x00, 0xAA}, {0x00, 0xAA, 0xAA}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0xFF, 0x55, 0x55}, {0x55, 0xFF, 0x55}, {0xFF, 0xFF, 0x55},
    {0x55, 0x55, 0xFF}, {0xFF, 0x55, 0xFF}, {0x55, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF},
};

// x to the power 2.4 for x in (0, 1]: x² times the fifth root of x², the root by
// Newton's method from above. Worked out here rather than with pow, whose
// library would be QUELT's only reason to load libm (about 0.3 MB resident).
double Power24(double x) {
  const double square = x * x;
  double root = 1;
  for (int i = 0; i < 64; ++i) {
    const double fourth = root * root * root * root;
    const double next = (4 * root + square / fourth) / 5;
    if (next >= root) break;
    root = next;
  }
  return square * root;
}

double Linear(uint8_t v) {
  double c = v / 255.0;
  return c <= 0.04045 ? c / 12.92 : Power24((c + 0.055) / 1.055);
}

double Luminance(AnsiRgb c) {
  return 0.2126 * Linear(c.r) + 0.7152 * Linear(c.g) + 0.0722 * Linear(c.b);
}

int Distance(AnsiRgb a, AnsiRgb b) {
  int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return dr * dr + dg * dg + db * db;
}

// Contrasts this close to the target count as reaching it (xterm's light
// magenta on blue is 2.998:1).
constexpr double kTolerance = 0.05;

using PairTable = std::array<std::array<AnsiPair, 8>, 16>;

PairTable MakePairTable() {
  PairTable table;
  for (int fg = 0; fg < 16; ++fg) {
    for (int bg = 0; bg < 8; ++bg) {
      const double wanted = std::min(3.0, ContrastRatio(kVga[fg], kVga[bg])) - kTolerance;
      AnsiPair best{fg, bg};
      if (ContrastRatio(kXterm[fg], kXterm[bg]) < wanted) {
        int best_distance = -1;
        // Light grey may also become dark grey: the other grey a cell can have.
        const int backgrounds[3] = {bg, bg + 8, bg == 7 ? 8 : bg};
        const int foregrounds[4] = {fg, fg ^ 8, 0, 15};
        for (int background : backgrounds) {
          for (int foreground : foregrounds) {
            if (ContrastRatio(kXterm[foreground], kXterm[background]) < wanted) continue;
            int d = Distance(kXterm[foreground], kVga[fg]) + Distance(kXterm[background], kVga[bg]);
            if (best_distance < 0 || d < best_distance) {
              best_distance = d;
              best = AnsiPair{foreground, background};
            }
          }
        }
      }
      table[fg][bg] = best;
    }
  }
  return table;
}

}  // namespace

AnsiRgb XtermDefaultColour(int ansi) {
  return kXterm[ansi & 15];
}

AnsiRgb VgaColourOfAnsi(int ansi) {
  return kVga[ansi & 15];
}

double ContrastRatio(AnsiRgb a, AnsiRgb b) {
  double la = Luminance(a), lb = Luminance(b);
  if (la < lb) std::swap(la, lb);
  return (la + 0.05) / (lb + 0.05);
}

AnsiPair ReadableAnsiPair(int fg, int bg) {
  static const PairTable table = MakePairTable();
  return table[fg & 15][bg & 7];
}

bool IsPictureGlyph(uint8_t glyph) {
  return (glyph >= 0xB0 && glyph <= 0xB2) || (glyph >= 0xDB && glyph <= 0xDF);
}

MonoLook MonoLookOf(uint8_t glyph, uint8_t attribute) {
  const int fg = attribute & 0x0F, bg = (attribute >> 4) & 7;
  const bool dark_fg = (fg & 7) <= 1 && fg != 9;  // black, blue, dark grey
  MonoLook look;
  if (glyph == 0xDB) {
    // A full block shows its foreground over the whole cell.
    look.blank = dark_fg;
    look.bold = fg >= 9;
    return look;
  }
  look.reverse = bg >= 2;
  look.blank = fg == bg;
  // Bold is left out of reverse video: many terminals show it there as a
  // brighter background, which would set the letters of a bar apart from its
  // blanks.
  look.bold = fg >= 9 && !look.reverse;
  // Blue text is underlined, as a monochrome adapter shows it; the lines of a
  // frame are not.
  const bool frame_line = glyph >= 0xB3 && glyph <= 0xDA;
  look.underline = (fg & 7) == 1 && !look.reverse && !frame_line && !look.blank;
  return look;
}

}  // namespace quelt
