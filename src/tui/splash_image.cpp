// The splash screen shown by the intro: a block-letter logo with a drop shadow,
// the spaced-out full title, and a bracketed panel holding four lines of text.
#include <array>
#include <string>
#include <string_view>

#include "state/globals.h"
#include "tui/intro.h"

namespace quelt {

namespace {

using Image = std::array<uint8_t, kScreenBytes>;

constexpr uint8_t kFull = 0xDB, kUpper = 0xDF, kLower = 0xDC, kRightHalf = 0xDE;

constexpr uint8_t kBlank = 0x0F;    // every cell not drawn: a space in white on black
constexpr uint8_t kLetter = 0x03;   // cyan
constexpr uint8_t kOutline = 0x08;  // dark grey
constexpr uint8_t kGleam = 0x3B;    // light cyan over cyan: the lit top edge of a stroke
constexpr uint8_t kFace = 0x33;     // cyan on cyan
constexpr uint8_t kEdge = 0x38;     // dark grey against cyan: where letter meets shadow
constexpr uint8_t kSparkle = 0x0B;  // light cyan
constexpr uint8_t kBracketDark = 0x01;
constexpr uint8_t kBracketLit = 0x09;

void Put(Image& image, int column, int row, uint8_t ch, uint8_t attr) {
  const int at = CellOffset(column, row);
  image[at] = ch;
  image[at + 1] = attr;
}

// --- the logo ----------------------------------------------------------------
// Each letter is drawn in half-cell rows: a cell row holds two pixel rows, shown
// with the half blocks. 16 pixel rows make the letters 8 cells high (rows 2-9);
// the tail of the Q hangs below into rows 10 and 11.

constexpr int kLogoTop = 2;   // screen row of pixel rows 0 and 1
constexpr int kLogoLeft = 4;  // screen column of the first letter
constexpr int kLogoRight = 74;
constexpr int kLogoBottom = 11;
constexpr int kPixelRows = (kLogoBottom - kLogoTop + 1) * 2;
constexpr int kLetterGap = 2;

struct Glyph {
  std::array<std::string_view, 19> rows;  // '#' a pixel of the letter
};

constexpr Glyph kQ{{
    "..##########..", ".############.", "####......####", "###........###", "###........###",
    "###........###", "###........###", "###........###", "###........###", "###........###",
    "###....##..###", "###.....##.###", "####.....#####", ".############.", "..###########.",
    "..........####", "...........###", "............##", "..............",
}};

constexpr Glyph kU{{
    "###......###", "###......###", "###......###", "###......###", "###......###",
    "###......###", "###......###", "###......###", "###......###", "###......###",
    "###......###", "###......###", "####....####", ".##########.", "..########..",
    "............", "............", "............", "............",
}};

constexpr Glyph kE{{
    "###########", "###########", "###########", "###........", "###........",
    "###........", "########...", "########...", "########...", "###........",
    "###........", "###........", "###########", "###########", "###########",
    "...........", "...........", "...........", "...........",
}};

constexpr Glyph kL{{
    "###........", "###........", "###........", "###........", "###........",
    "###........", "###........", "###........", "###........", "###........",
    "###........", "###........", "###########", "###########", "###########",
    "...........", "...........", "...........", "...........",
}};

constexpr Glyph kT{{
    "##############", "##############", "##############", ".....####.....", ".....####.....",
    ".....####.....", ".....####.....", ".....####.....", ".....####.....", ".....####.....",
    ".....####.....", ".....####.....", ".....####.....", ".....####.....", ".....####.....",
    "..............", "..............", "..............", "..............",
}};

enum class Pixel : uint8_t { kEmpty, kStroke, kShadow };

using PixelMap = std::array<std::array<Pixel, kScreenColumns + 2>, kPixelRows + 1>;

// Lays the letters out side by side and casts each one's shadow one column to
// the right and half a cell down.
PixelMap LogoPixels() {
  PixelMap map{};
  const Glyph* letters[] = {&kQ, &kU, &kE, &kL, &kT};
  int left = kLogoLeft;
  for (const Glyph* glyph : letters) {
    for (int y = 0; y < static_cast<int>(glyph->rows.size()) && y < kPixelRows; ++y)
      for (size_t x = 0; x < glyph->rows[y].size(); ++x)
        if (glyph->rows[y][x] == '#') map[y][left + x] = Pixel::kStroke;
    left += static_cast<int>(glyph->rows[0].size()) + kLetterGap;
  }
  for (int y = kPixelRows - 1; y >= 0; --y)
    for (int x = kScreenColumns; x >= 1; --x)
      if (map[y][x] == Pixel::kStroke && map[y + 1][x + 1] == Pixel::kEmpty)
        map[y + 1][x + 1] = Pixel::kShadow;
  return map;
}

void DrawLogo(Image& image) {
  const PixelMap map = LogoPixels();
  auto at = [&](int y, int x) {
    if (y < 0 || x < 1 || x > kScreenColumns) return Pixel::kEmpty;
    return map[y][x];
  };
  bool first_letter_cell = true;
  for (int row = kLogoTop; row <= kLogoBottom; ++row) {
    const int y = (row - kLogoTop) * 2;
    for (int column = kLogoLeft; column <= kLogoRight; ++column) {
      const Pixel top = at(y, column), bottom = at(y + 1, column);
      const bool lit_top = top == Pixel::kStroke && at(y - 1, column) != Pixel::kStroke;
      using P = Pixel;
      if (top == P::kStroke && bottom == P::kStroke) {
        if (first_letter_cell) {
          // The first cell of the logo, a face of the Q with no lit edge.
          Put(image, column, row, kFull, kFace);
          first_letter_cell = false;
        } else {
          Put(image, column, row, lit_top ? kUpper : kFull, lit_top ? kGleam : kLetter);
        }
      } else if (top == P::kStroke && bottom == P::kShadow) {
        Put(image, column, row, kLower, kEdge);
      } else if (top == P::kShadow && bottom == P::kStroke) {
        Put(image, column, row, kUpper, kEdge);
      } else if (top == P::kStroke) {
        Put(image, column, row, kUpper, kLetter);
      } else if (bottom == P::kStroke) {
        Put(image, column, row, kLower, kLetter);
      } else if (top == P::kShadow && bottom == P::kShadow) {
        Put(image, column, row, kFull, kOutline);
      } else if (top == P::kShadow) {
        Put(image, column, row, kUpper, kOutline);
      } else if (bottom == P::kShadow) {
        Put(image, column, row, kLower, kOutline);
      } else if (at(y, column + 1) == P::kStroke && at(y + 1, column + 1) == P::kStroke) {
        // A thin dark line along the left edge of a stroke.
        Put(image, column, row, kRightHalf, kOutline);
      }
    }
  }
  // Two glints: the rounded top corners of the Q, where its outline starts.
  for (int column : {kLogoLeft + 1, kLogoLeft + 12}) Put(image, column, kLogoTop, kLower, kSparkle);
}

// --- the title ----------------------------------------------------------------

constexpr std::string_view kTitle = "QUELT MODULE SHELL";  // exactly columns 23-57
constexpr int kTitleRow = 13;
constexpr int kTitleLeft = 23;

// One space between letters and three between words; the initials light cyan.
void DrawTitle(Image& image) {
  int column = kTitleLeft;
  bool word_start = true;
  for (char ch : kTitle) {
    if (ch == ' ') {
      column += 3 - 1;
      word_start = true;
      continue;
    }
    Put(image, column, kTitleRow, static_cast<uint8_t>(ch), word_start ? kSparkle : kLetter);
    column += 2;
    word_start = false;
  }
}

// --- the bracketed panel ------------------------------------------------------

constexpr int kPanelTop = 15, kPanelBottom = 21;
constexpr int kLeftBracket = 11, kRightBracket = 70;  // outer columns

void DrawPanel(Image& image) {
  for (int i = 0; i < 4; ++i) {
    const uint8_t attr = i < 2 ? kBracketLit : kBracketDark;
    Put(image, kLeftBracket + i, kPanelTop, kLower, attr);
    Put(image, kLeftBracket + i, kPanelBottom, kUpper, attr);
    Put(image, kRightBracket - i, kPanelTop, kLower, attr);
    Put(image, kRightBracket - i, kPanelBottom, kUpper, attr);
  }
  for (int row = kPanelTop + 1; row < kPanelBottom; ++row) {
    Put(image, kLeftBracket, row, kFull, kBracketLit);
    Put(image, kLeftBracket + 1, row, kFull, kBracketDark);
    Put(image, kRightBracket - 1, row, kFull, kBracketDark);
    Put(image, kRightBracket, row, kFull, kBracketLit);
  }
  for (int column = 1; column < kLeftBracket; ++column) {
    Put(image, column, 17, kUpper, kBracketDark);
    Put(image, column, 19, kLower, kBracketDark);
  }
  for (int column = kRightBracket + 1; column <= kScreenColumns; ++column) {
    Put(image, column, 17, kUpper, kBracketDark);
    Put(image, column, 19, kLower, kBracketDark);
  }
}

// A line centred on the screen in white, its two outer characters at each end
// shaded dark grey, then light grey, toward the ends.
void DrawCentred(Image& image, int row, std::string_view text) {
  const int length = static_cast<int>(text.size());
  const int left = (kScreenColumns - length) / 2 + 1;
  for (int i = 0; i < length; ++i) {
    const int from_end = i < length - 1 - i ? i : length - 1 - i;
    const uint8_t attr = from_end == 0 ? 0x08 : from_end == 1 ? 0x07 : 0x0F;
    Put(image, left + i, row, static_cast<uint8_t>(text[i]), attr);
  }
}

std::string Framed(std::string_view text) {
  return "\xFA\xF9 " + std::string(text) + " \xF9\xFA";
}

Image ComposeSplashImage() {
  Image image;
  for (int i = 0; i < kScreenBytes; i += 2) {
    image[i] = ' ';
    image[i + 1] = kBlank;
  }
  DrawLogo(image);
  DrawTitle(image);
  DrawPanel(image);
  DrawCentred(image, 16, Framed(std::string(kProgramName) + " " + std::string(kProgramVersion)));
  DrawCentred(image, 17, Framed("Your module collection, one key away"));
  DrawCentred(image, 19, Framed("Made by The QUELT developers"));
  DrawCentred(image, 20, Framed("Released in 2026"));
  return image;
}

}  // namespace

const std::array<uint8_t, kScreenBytes> SplashImage = ComposeSplashImage();

}  // namespace quelt
