// The terminal renderer, read back through a terminal emulator: glyphs, colours
// through the DAC, blinking, the cursor, the size policy and how few bytes a
// change costs.
#include "terminal_render/terminal_renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "machine/console.h"
#include "machine/cp437.h"
#include "machine/vga.h"
#include "support/vterm_screen.h"

namespace quelt {
namespace {

using testing::Rgb8;
using testing::VtermScreen;

Rgb8 DacColour(const VgaDac& dac, int colour) {
  Rgb6 c = dac.Entry(TextColourDacIndex(colour));
  return Rgb8{Rgb6To8(c.r), Rgb6To8(c.g), Rgb6To8(c.b)};
}

void Put(uint8_t* screen, int column, int row, uint8_t ch, uint8_t attr) {
  screen[CellOffset(column, row)] = ch;
  screen[CellOffset(column, row) + 1] = attr;
}

void Fill(uint8_t* screen, uint8_t ch, uint8_t attr) {
  for (int i = 0; i < kScreenBytes; i += 2) {
    screen[i] = ch;
    screen[i + 1] = attr;
  }
}

class RendererTest : public ::testing::Test {
 protected:
  RendererTest() : renderer(TerminalProfile{ColourMode::kTrueColour, false}) {
    Fill(screen, ' ', 0x07);
    cursor.start = 0x20;  // hidden
    cursor.end = 0x20;
  }
  std::string Render(bool blink_on = true) {
    std::string bytes = renderer.Render(screen, cursor, dac, blink_on);
    term.Feed(bytes);
    return bytes;
  }
  uint8_t screen[kScreenBytes];
  CursorState cursor;
  VgaDac dac;
  TerminalRenderer renderer;
  VtermScreen term;
};

TEST_F(RendererTest, EveryCodeShowsItsGlyphInItsColours) {
  // All 256 codes, each in a different attribute (blink bit clear).
  for (int i = 0; i < kScreenColumns * kScreenRows; ++i) {
    screen[i * 2] = static_cast<uint8_t>(i);
    screen[i * 2 + 1] = static_cast<uint8_t>((i * 37) & 0x7F);
  }
  Render();
  for (int i = 0; i < kScreenColumns * kScreenRows; ++i) {
    int column = i % kScreenColumns + 1, row = i / kScreenColumns + 1;
    uint8_t code = static_cast<uint8_t>(i), attr = static_cast<uint8_t>((i * 37) & 0x7F);
    // A full block is a blank in its colour.
    const bool block = code == 0xDB;
    char32_t want = code == 0x00 || code == 0xFF || block ? U' ' : Cp437ToUnicode(code);
    ASSERT_EQ(term.CodepointAt(column, row), want) << "code " << int(code);
    ASSERT_EQ(term.BgAt(column, row), DacColour(dac, block ? attr & 0x0F : attr >> 4))
        << "cell " << i;
    if (want != U' ') {
      ASSERT_EQ(term.FgAt(column, row), DacColour(dac, attr & 0x0F)) << "cell " << i;
    }
  }
  // No screen byte acted as a control: the cursor was never moved by one.
  EXPECT_FALSE(term.CursorVisible());
}

TEST_F(RendererTest, UnchangedScreenCostsNothingAndOneCellCostsOneMove) {
  Fill(screen, ' ', 0x1F);
  Render();
  EXPECT_EQ(Render(), "");
  EXPECT_EQ(Render(false), "") << "no blinking cells, so the phase changes nothing";

  Put(screen, 10, 5, 'X', 0x1E);
  // One move, the foreground change (the background is already blue), the glyph.
  EXPECT_EQ(Render(), "\x1b[5;10H\x1b[38;2;255;255;85mX");
  EXPECT_EQ(term.Cp437At(10, 5), 'X');
  EXPECT_EQ(term.FgAt(10, 5), DacColour(dac, 14));
  EXPECT_EQ(Render(), "");

  // The next cell on the same row needs no move at all.
  Put(screen, 11, 5, 'Y', 0x1E);
  EXPECT_EQ(Render(), "Y");
}

TEST_F(RendererTest, BlinkingTextTogglesWithThePhase) {
  Fill(screen, ' ', 0x17);
  Put(screen, 40, 12, 'B', 0x9E);  // blinking yellow on blue
  Render(true);
  EXPECT_TRUE(renderer.HasBlinkingCells());
  EXPECT_EQ(term.FgAt(40, 12), DacColour(dac, 14));
  EXPECT_NE(Render(false), "");
  EXPECT_EQ(term.Cp437At(40, 12), 'B');
  EXPECT_EQ(term.FgAt(40, 12), DacColour(dac, 1))
      << "off phase: foreground in the background colour";
  EXPECT_EQ(term.BgAt(40, 12), DacColour(dac, 1));
  Render(true);
  EXPECT_EQ(term.FgAt(40, 12), DacColour(dac, 14));

  Put(screen, 40, 12, 'B', 0x1E);
  Render(false);
  EXPECT_FALSE(renderer.HasBlinkingCells());
  EXPECT_EQ(term.FgAt(40, 12), DacColour(dac, 14));
}

TEST_F(RendererTest, PaletteChangesShowAtTheNextRender) {
  Fill(screen, 0xB1, 0x1E);
  Render();
  // Fade step: DAC entry 1 (blue) and entry 62 (yellow) become darker.
  dac.SetEntry(1, Rgb6{0, 0, 20});
  dac.SetEntry(62, Rgb6{30, 30, 10});
  EXPECT_NE(Render(), "");
  EXPECT_EQ(term.BgAt(1, 1), (Rgb8{0, 0, Rgb6To8(20)}));
  EXPECT_EQ(term.FgAt(80, 25), (Rgb8{Rgb6To8(30), Rgb6To8(30), Rgb6To8(10)}));
  // Colour 6 is shown through entry 20, not 6.
  Put(screen, 1, 1, 'x', 0x06);
  dac.SetEntry(6, Rgb6{63, 0, 0});
  Render();
  EXPECT_EQ(term.FgAt(1, 1), DacColour(dac, 6));
  EXPECT_EQ(term.FgAt(1, 1), (Rgb8{170, 85, 0}));
}

// The cursor's place, shape and visibility. The DOS shapes are set only on a
// terminal that reported its style, and the way out puts exactly that style
// back (a steady bar here, neither of the DOS shapes); a terminal that did not
// report one keeps its own throughout and is sent no style at all.
TEST(RendererCursor, PositionShapeVisibilityAndTheStyleGivenBack) {
  struct Case {
    int reported_style;
    int underline_shape, block_shape, shape_after;  // VTERM_PROP_CURSORSHAPE_*
  };
  const Case cases[] = {
      {6, 2, 1, 3},   // a steady bar: underline, block, then the bar again
      {2, 2, 1, 1},   // a steady block
      {-1, 1, 1, 1},  // not reported: the terminal's own block throughout
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reported_style);
    TerminalProfile profile{ColourMode::kTrueColour, false};
    profile.cursor_style = c.reported_style;
    TerminalRenderer renderer(profile);
    VtermScreen term;
    uint8_t screen[kScreenBytes];
    Fill(screen, ' ', 0x07);
    VgaDac dac;
    CursorState cursor;
    cursor.column = 12;
    cursor.row = 7;
    cursor.start = 13;
    cursor.end = 14;
    std::string sent = renderer.Render(screen, cursor, dac, true);
    term.Feed(sent);
    EXPECT_TRUE(term.CursorVisible());
    EXPECT_EQ(term.CursorColumn(), 12);
    EXPECT_EQ(term.CursorRow(), 7);
    EXPECT_EQ(term.CursorShape(), c.underline_shape);

    cursor.start = 0;
    cursor.end = 14;
    std::string block = renderer.Render(screen, cursor, dac, true);
    term.Feed(block);
    sent += block;
    EXPECT_EQ(term.CursorShape(), c.block_shape);

    cursor.start = 0x20;
    cursor.end = 0x20;
    term.Feed(renderer.Render(screen, cursor, dac, true));
    EXPECT_FALSE(term.CursorVisible());

    const std::string reset = renderer.ResetSequence();
    term.Feed(reset);
    EXPECT_TRUE(term.CursorVisible());
    EXPECT_EQ(term.CursorShape(), c.shape_after);
    if (c.reported_style >= 0) {
      EXPECT_NE(reset.find("\x1b[" + std::to_string(c.reported_style) + " q"), std::string::npos);
      EXPECT_EQ(term.CursorBlink(), false) << "a steady style stays steady";
    } else {
      EXPECT_EQ((sent + reset).find(" q"), std::string::npos) << "a style was set";
    }
  }
}

TEST(RendererColours, IndexedModes) {
  uint8_t screen[kScreenBytes];
  Fill(screen, 'A', 0x1E);
  CursorState cursor;
  cursor.start = 0x20;
  VgaDac dac;

  TerminalRenderer r256(TerminalProfile{ColourMode::k256, false});
  VtermScreen t256;
  t256.Feed(r256.Render(screen, cursor, dac, true));
  EXPECT_EQ(t256.FgIndexAt(1, 1), 16 + 36 * 5 + 6 * 5 + 1) << "(255,255,85) -> cube 5,5,1";
  EXPECT_EQ(t256.BgIndexAt(1, 1), 16 + 3) << "(0,0,170) -> cube 0,0,3";

  TerminalRenderer r16(TerminalProfile{ColourMode::k16, false});
  VtermScreen t16;
  t16.Feed(r16.Render(screen, cursor, dac, true));
  EXPECT_EQ(t16.FgIndexAt(1, 1), 11) << "yellow is ANSI bright yellow";
  EXPECT_EQ(t16.BgIndexAt(1, 1), 4) << "BIOS blue is ANSI blue";
  // A faded palette moves the 16 colours to the nearest standard one.
  for (int c = 0; c < 16; ++c) dac.SetEntry(TextColourDacIndex(c), Rgb6{0, 0, 0});
  t16.Feed(r16.Render(screen, cursor, dac, true));
  EXPECT_EQ(t16.FgIndexAt(1, 1), 0);
}

TEST(RendererColours, ProfileFromEnvironment) {
  EXPECT_EQ(ProfileFromEnvironment("xterm-256color", "truecolor").colours, ColourMode::kTrueColour);
  EXPECT_EQ(ProfileFromEnvironment("xterm", "24bit").colours, ColourMode::kTrueColour);
  EXPECT_EQ(ProfileFromEnvironment("xterm-256color", "").colours, ColourMode::k256);
  EXPECT_EQ(ProfileFromEnvironment("screen", "").colours, ColourMode::k16);
  TerminalProfile console = ProfileFromEnvironment("linux", "");
  EXPECT_TRUE(console.linux_console);
  EXPECT_EQ(console.colours, ColourMode::k16);
}

TEST(RendererColours, LinuxConsoleReprogramsItsPalette) {
  uint8_t screen[kScreenBytes];
  Fill(screen, 'A', 0x1E);
  CursorState cursor;
  cursor.start = 0x20;
  VgaDac dac;
  TerminalRenderer r(TerminalProfile{ColourMode::k16, true});
  std::string first = r.Render(screen, cursor, dac, true);
  EXPECT_NE(first.find("\x1b]P4\x30\x30\x30\x30\x41\x41"), std::string::npos)
      << "blue to console colour 4";
  EXPECT_NE(first.find("\x1b]P3AA5500"), std::string::npos)
      << "brown (console colour 3) through DAC entry 20";
  EXPECT_EQ(r.Render(screen, cursor, dac, true), "");
  dac.SetEntry(1, Rgb6{0, 0, 21});
  std::string fade = r.Render(screen, cursor, dac, true);
  EXPECT_NE(fade.find("\x1b]P4000055"), std::string::npos);
  EXPECT_EQ(fade.find("\x1b]P3"), std::string::npos) << "only the changed colour is sent";
  // The console shows the new colour only in cells drawn after it: all are redrawn.
  EXPECT_GE(std::count(fade.begin(), fade.end(), 'A'), kScreenColumns * kScreenRows);
  EXPECT_NE(r.ResetSequence().find("\x1b]R"), std::string::npos);
}

TEST_F(RendererTest, LargerTerminalCentresTheScreenOnBlack) {
  VtermScreen big(100, 31);
  renderer.SetTerminalSize(100, 31);
  Fill(screen, 0xB1, 0x1E);
  Put(screen, 1, 1, 'a', 0x1E);
  Put(screen, 80, 25, 'z', 0x1E);
  big.Feed(renderer.Render(screen, cursor, dac, true));
  EXPECT_EQ(big.Cp437At(11, 4), 'a');
  EXPECT_EQ(big.Cp437At(90, 28), 'z');
  EXPECT_EQ(big.Cp437At(50, 15), 0xB1);
  for (auto [column, row] : {std::pair{1, 1}, {10, 4}, {91, 28}, {50, 3}, {50, 29}, {100, 31}}) {
    EXPECT_EQ(big.BgAt(column, row), (Rgb8{0, 0, 0})) << column << "," << row;
    EXPECT_EQ(big.Cp437At(column, row), ' ');
  }
}

TEST_F(RendererTest, SmallTerminalShowsTheSizeNoticeUntilLargeEnough) {
  Fill(screen, 'Q', 0x1F);
  Render();
  VtermScreen small(60, 20);
  renderer.SetTerminalSize(60, 20);
  EXPECT_TRUE(renderer.TooSmall());
  small.Feed(renderer.Render(screen, cursor, dac, true));
  EXPECT_TRUE(small.Contains("80x25")) << small.RowText(10);
  EXPECT_TRUE(small.Contains("60x20"));
  EXPECT_FALSE(small.Contains("Q"));
  EXPECT_EQ(renderer.Render(screen, cursor, dac, true), "") << "the notice is drawn once";

  renderer.SetTerminalSize(80, 25);
  term.Feed(renderer.Render(screen, cursor, dac, true));
  EXPECT_EQ(term.RowText(1), std::string(80, 'Q'));
  EXPECT_EQ(term.RowText(25), std::string(80, 'Q'));
  EXPECT_EQ(term.BgAt(1, 25), DacColour(dac, 1));
}

// With a spare title row, an 80x24 terminal shows rows 2-25 from its first row:
// every cell, the cursor and the changes of them one row up, row 1 not at all.
TEST_F(RendererTest, OneRowShortShowsTheRowsBelowTheSpareTitleRow) {
  renderer.SetSpareTopRows(1);
  renderer.SetTerminalSize(80, 24);
  VtermScreen short_term(80, 24);
  EXPECT_FALSE(renderer.TooSmall());
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column)
      Put(screen, column, row, static_cast<uint8_t>('A' + row - 1),
          static_cast<uint8_t>(row % 8 << 4 | 0x0F));
  }
  cursor = CursorState{};
  cursor.column = 12;
  cursor.row = 7;
  cursor.start = 13;
  cursor.end = 14;
  short_term.Feed(renderer.Render(screen, cursor, dac, true));
  for (int row = 2; row <= kScreenRows; ++row) {
    ASSERT_EQ(short_term.RowText(row - 1), std::string(80, static_cast<char>('A' + row - 1)))
        << row;
    ASSERT_EQ(short_term.BgAt(80, row - 1), DacColour(dac, row % 8)) << row;
  }
  EXPECT_TRUE(short_term.CursorVisible());
  EXPECT_EQ(short_term.CursorColumn(), 12);
  EXPECT_EQ(short_term.CursorRow(), 6);

  // A change on row 25 goes to the terminal's last row; one on row 1 costs nothing.
  Put(screen, 73, 25, 'E', 0x4F);
  std::string bytes = renderer.Render(screen, cursor, dac, true);
  short_term.Feed(bytes);
  EXPECT_EQ(bytes.substr(0, 14), "\x1b[?25l\x1b[24;73H");
  Put(screen, 5, 1, 'T', 0x8E);  // even blinking
  EXPECT_EQ(renderer.Render(screen, cursor, dac, true), "");
  EXPECT_FALSE(renderer.HasBlinkingCells()) << "blinking text on a row not shown";
  // The cursor on the title row is not shown; back below it, it is.
  cursor.row = 1;
  short_term.Feed(renderer.Render(screen, cursor, dac, true));
  EXPECT_FALSE(short_term.CursorVisible());
  cursor.row = 25;
  cursor.column = 80;
  short_term.Feed(renderer.Render(screen, cursor, dac, true));
  EXPECT_TRUE(short_term.CursorVisible());
  EXPECT_EQ(short_term.CursorRow(), 24);
  EXPECT_EQ(short_term.CursorColumn(), 80);
  EXPECT_EQ(short_term.Cp437At(73, 24), 'E');

  // Back to 80x25: the whole screen, title row included, where it belongs.
  renderer.SetTerminalSize(80, 25);
  term.Feed(renderer.Render(screen, cursor, dac, true));
  EXPECT_EQ(term.Cp437At(5, 1), 'T');
  EXPECT_EQ(term.RowText(2), std::string(80, 'B'));
  EXPECT_EQ(term.Cp437At(73, 25), 'E');
  EXPECT_EQ(term.CursorRow(), 25);
  // And to 80x24 again, from what an 80x25 picture left on the terminal.
  renderer.SetTerminalSize(80, 24);
  short_term.Feed("\x1b[H\x1b[2J");
  short_term.Feed(renderer.Render(screen, cursor, dac, true));
  EXPECT_EQ(short_term.RowText(1), std::string(80, 'B'));
  EXPECT_EQ(short_term.Cp437At(73, 24), 'E');
}

// The size the notice asks for follows the spare rows; smaller still shows it.
TEST_F(RendererTest, TheNoticeAsksForTheSmallestSizeThatShowsTheScreen) {
  Fill(screen, 'Q', 0x1F);
  struct Case {
    int spare_rows, columns, rows;
    bool too_small;
    const char* needed;
  };
  for (const Case& c :
       {Case{0, 80, 24, true, "needed 80x25, now 80x24"}, Case{1, 80, 24, false, ""},
        Case{1, 80, 23, true, "needed 80x24, now 80x23"}, Case{2, 80, 23, false, ""},
        Case{2, 80, 22, true, "needed 80x23, now 80x22"},
        Case{1, 79, 24, true, "needed 80x24, now 79x24"}, Case{1, 100, 24, false, ""}}) {
    SCOPED_TRACE(std::to_string(c.spare_rows) + " spare, " + std::to_string(c.columns) + "x" +
                 std::to_string(c.rows));
    TerminalRenderer r(TerminalProfile{ColourMode::kTrueColour, false});
    r.SetSpareTopRows(c.spare_rows);
    r.SetTerminalSize(c.columns, c.rows);
    VtermScreen shown(c.columns, c.rows);
    shown.Feed(r.Render(screen, cursor, dac, true));
    EXPECT_EQ(r.TooSmall(), c.too_small);
    EXPECT_EQ(shown.Contains("Please enlarge the terminal"), c.too_small);
    if (c.too_small) {
      EXPECT_TRUE(shown.Contains(c.needed)) << shown.RowText(c.rows / 2);
    }
    EXPECT_EQ(shown.Contains("Q"), !c.too_small);
  }
}

// Spare rows anywhere in the grid (the countdown's are blank rows in its middle):
// a terminal one row short leaves off the first, two rows short both, and shows
// the other rows one after another; a change on row 25 goes to the last row
// without moving anything, a cursor on a row left off is hidden, and other
// spare rows repaint the terminal.
TEST_F(RendererTest, ShortTerminalsLeaveOffTheSpareRowsWhereverTheyAre) {
  for (int row = 1; row <= kScreenRows; ++row)
    for (int column = 1; column <= kScreenColumns; ++column)
      Put(screen, column, row, static_cast<uint8_t>('A' + row - 1), 0x1F);
  struct Case {
    int rows;
    std::string shown;  // the letters of the grid rows shown, from the terminal's first row
  };
  for (const Case& c : {Case{25, "ABCDEFGHIJKLMNOPQRSTUVWXY"}, Case{24, "ABCDEFGHIJKLMNOQRSTUVWXY"},
                        Case{23, "ABCDEFGHIJKLMNORSTUVWXY"}}) {
    SCOPED_TRACE(c.rows);
    TerminalRenderer r(TerminalProfile{ColourMode::kTrueColour, false});
    r.SetSpareRows({16, 17});
    r.SetTerminalSize(80, c.rows);
    EXPECT_FALSE(r.TooSmall());
    VtermScreen shown(80, c.rows);
    cursor = CursorState{};
    cursor.column = 3;
    cursor.row = 20;
    shown.Feed(r.Render(screen, cursor, dac, true));
    for (int row = 1; row <= c.rows; ++row)
      ASSERT_EQ(shown.RowText(row), std::string(80, c.shown[static_cast<size_t>(row - 1)])) << row;
    EXPECT_EQ(shown.CursorRow(), static_cast<int>(c.shown.find('T')) + 1);
    EXPECT_EQ(r.GridRowAt(c.rows), 25);
    EXPECT_EQ(r.GridRowAt(16), c.shown[15] - 'A' + 1);

    // A message on row 25: its cells alone, on the last row.
    Put(screen, 2, 25, 'M', 0x4F);
    const std::string bytes = r.Render(screen, cursor, dac, true);
    shown.Feed(bytes);
    EXPECT_EQ(shown.Cp437At(2, c.rows), 'M');
    EXPECT_EQ(bytes.find("\x1b[2J"), std::string::npos);
    EXPECT_LT(bytes.size(), 64u) << "one cell and the cursor: nothing moved";
    Put(screen, 2, 25, 'Y', 0x1F);

    // The cursor on a row left off is hidden.
    cursor.row = 16;
    shown.Feed(r.Render(screen, cursor, dac, true));
    EXPECT_EQ(shown.CursorVisible(), c.rows == 25);

    // Other spare rows (the main screen's): every row where they put it.
    r.SetSpareRows({1, 4});
    shown.Feed(r.Render(screen, cursor, dac, true));
    const std::string main_rows =
        c.rows == 25 ? "ABCDEFGHIJKLMNOPQRSTUVWXY"
                     : (c.rows == 24 ? "BCDEFGHIJKLMNOPQRSTUVWXY" : "BCEFGHIJKLMNOPQRSTUVWXY");
    for (int row = 1; row <= c.rows; ++row)
      ASSERT_EQ(shown.RowText(row), std::string(80, main_rows[static_cast<size_t>(row - 1)]))
          << row;
  }
}

TEST_F(RendererTest, InvalidateRepaintsEverything) {
  Fill(screen, 'k', 0x2F);
  Render();
  // Something else drew over the terminal (a child program).
  term.Feed("\x1b[0m\x1b[2J\x1b[Hgarbage");
  renderer.Invalidate();
  Render();
  EXPECT_EQ(term.RowText(1), std::string(80, 'k'));
  EXPECT_EQ(term.FgAt(1, 1), DacColour(dac, 15));
  EXPECT_EQ(term.BgAt(1, 1), DacColour(dac, 2));
}

// An 80-column grid of rows rows, bright white on blue, each row filled with the
// letter letter(row) gives for it (rows from 1).
template <typename Letter>
std::vector<uint8_t> LetterRows(int rows, Letter letter) {
  std::vector<uint8_t> grid(static_cast<size_t>(80 * rows * 2));
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const size_t at = static_cast<size_t>(((row - 1) * 80 + column - 1) * 2);
      grid[at] = static_cast<uint8_t>(letter(row));
      grid[at + 1] = 0x1F;
    }
  }
  return grid;
}

// A fitted grid of another size (the player's 80x25 to 80x50): every cell of a
// taller grid is shown, a change of its size repaints it all, and a terminal
// too small for it shows the part that fits instead of the notice.
TEST(RendererGridTest, FittedTallGridShowsWhatFits) {
  const VgaDac dac;
  const CursorState hidden{1, 1, 0x20, 0x20};
  const std::vector<uint8_t> grid = LetterRows(50, [](int row) { return 'A' + row % 26; });
  TerminalRenderer renderer(TerminalProfile{ColourMode::kTrueColour, false},
                            GridPlacement::kFitted);
  renderer.SetGridSize(80, 50);
  renderer.SetTerminalSize(80, 50);
  VtermScreen tall(80, 50);
  tall.Feed(renderer.Render(grid.data(), hidden, dac, true));
  EXPECT_EQ(tall.RowText(1), std::string(80, 'B'));
  EXPECT_EQ(tall.RowText(50), std::string(80, 'Y'));
  EXPECT_EQ(tall.BgAt(80, 50), DacColour(dac, 1));
  EXPECT_EQ(renderer.Render(grid.data(), hidden, dac, true), "") << "nothing changed";

  // Fewer rows than the grid: no notice, the top rows.
  VtermScreen short_terminal(80, 30);
  renderer.SetTerminalSize(80, 30);
  EXPECT_FALSE(renderer.TooSmall());
  short_terminal.Feed(renderer.Render(grid.data(), hidden, dac, true));
  EXPECT_EQ(short_terminal.RowText(1), std::string(80, 'B'));
  EXPECT_EQ(short_terminal.RowText(30), std::string(80, 'E'));
  EXPECT_FALSE(short_terminal.Contains("enlarge"));

  // The grid shrinks to 25 rows on a larger terminal: it stands in the middle,
  // black around it (rows 8-32, columns 11-90 of 100x40).
  renderer.SetGridSize(80, 25);
  VtermScreen wide(100, 40);
  renderer.SetTerminalSize(100, 40);
  wide.Feed(renderer.Render(grid.data(), hidden, dac, true));
  EXPECT_EQ(wide.RowText(8).substr(10, 80), std::string(80, 'B'));
  EXPECT_EQ(wide.RowText(32).substr(10, 80), std::string(80, 'Z'));
  EXPECT_EQ(wide.RowText(7), std::string(100, ' '));
  EXPECT_EQ(wide.RowText(33), std::string(100, ' '));
  EXPECT_EQ(wide.RowText(8).substr(0, 10), std::string(10, ' '));
  EXPECT_EQ(wide.RowText(8).substr(90), std::string(10, ' '));
}

// Where a terminal has room for the grid, a fitted grid (the player's) stands
// exactly where a centred one (the shell's) does, at CentredOffset; only a
// smaller terminal tells them apart. A grid as large as the terminal (the
// player's wider views) starts at its first cell.
TEST(RendererGridTest, FittedAndCentredGridsStandAtTheSameOffset) {
  struct Case {
    int grid_columns, grid_rows, columns, rows;
    int origin_column, first_row;  // 0-based, where grid row 1 and column 1 are shown
  };
  const Case cases[] = {
      {80, 25, 80, 25, 0, 0},   {80, 25, 110, 28, 15, 1}, {80, 25, 88, 28, 4, 1},
      {80, 25, 132, 43, 26, 9}, {80, 25, 81, 26, 0, 0},   {80, 28, 110, 28, 15, 0},
      {110, 28, 110, 28, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.grid_columns) + "x" + std::to_string(c.grid_rows) + " on " +
                 std::to_string(c.columns) + "x" + std::to_string(c.rows));
    EXPECT_EQ(CentredOffset(c.columns, c.grid_columns), c.origin_column);
    EXPECT_EQ(CentredOffset(c.rows, c.grid_rows), c.first_row);
    GridViewport views[2];
    int i = 0;
    for (GridPlacement placement : {GridPlacement::kCentred, GridPlacement::kFitted}) {
      TerminalRenderer renderer(TerminalProfile{}, placement);
      renderer.SetGridSize(c.grid_columns, c.grid_rows);
      renderer.SetTerminalSize(c.columns, c.rows);
      EXPECT_FALSE(renderer.TooSmall());
      views[i++] = renderer.Viewport();
    }
    EXPECT_EQ(views[0], views[1]);
    EXPECT_EQ(views[1].origin_column, c.origin_column);
    EXPECT_EQ(views[1].terminal_row.front(), c.first_row);
    EXPECT_EQ(views[1].terminal_row.back(), c.first_row + c.grid_rows - 1);
    EXPECT_EQ(views[1].shown_columns, c.grid_columns);
  }
}

// Spare top rows on a grid at the top left: a shorter terminal leaves them off
// first, then shows what fits below them; a cursor on a row left off is hidden.
TEST(RendererGridTest, SpareTopRowsAtTheTopLeftGoFirst) {
  const VgaDac dac;
  const std::vector<uint8_t> grid = LetterRows(25, [](int row) { return 'A' + row - 1; });
  struct Case {
    int rows;
    char first, last;  // the grid rows shown on the terminal's first and last row
  };
  for (const Case& c : {Case{25, 'A', 'Y'}, Case{24, 'B', 'Y'}, Case{20, 'B', 'U'}}) {
    SCOPED_TRACE(c.rows);
    TerminalRenderer renderer(TerminalProfile{ColourMode::kTrueColour, false},
                              GridPlacement::kFitted);
    renderer.SetSpareTopRows(1);
    renderer.SetTerminalSize(80, c.rows);
    VtermScreen term(80, c.rows);
    CursorState cursor{5, 1, 13, 14};  // on grid row 1
    term.Feed(renderer.Render(grid.data(), cursor, dac, true));
    EXPECT_FALSE(renderer.TooSmall());
    EXPECT_EQ(term.RowText(1), std::string(80, c.first));
    EXPECT_EQ(term.RowText(c.rows), std::string(80, c.last));
    EXPECT_EQ(term.CursorVisible(), c.first == 'A');
  }
}

// Spare rows hold whatever the grid's size was when they were set: set on a grid
// of one row (which can spare none), they are left off once the grid grows, and a
// grid that shrinks and grows again gets them back.
TEST(RendererGridTest, SpareRowsOutliveAGridTooSmallForThem) {
  const VgaDac dac;
  const CursorState hidden{1, 1, 0x20, 0x20};
  const std::vector<uint8_t> grid = LetterRows(25, [](int row) { return 'A' + row - 1; });
  TerminalRenderer renderer(TerminalProfile{ColourMode::kTrueColour, false},
                            GridPlacement::kFitted);
  renderer.SetTerminalSize(80, 12);
  renderer.SetGridSize(80, 1);
  renderer.SetSpareTopRows(2);
  EXPECT_EQ(renderer.SpareRowCount(), 0) << "a grid of one row spares none";
  // The one row stands in the middle of the twelve (row 6).
  VtermScreen term(80, 12);
  term.Feed(renderer.Render(grid.data(), hidden, dac, true));
  EXPECT_EQ(term.RowText(6), std::string(80, 'A'));

  for (int rows : {25, 1, 25}) {
    SCOPED_TRACE(rows);
    renderer.SetGridSize(80, rows);
    term.Feed(renderer.Render(grid.data(), hidden, dac, true));
    const int first = rows == 1 ? 6 : 1;
    EXPECT_EQ(term.RowText(first), std::string(80, rows == 1 ? 'A' : 'C'));
    EXPECT_EQ(renderer.GridRowAt(first), rows == 1 ? 1 : 3);
  }
}

// The size notice of a centred grid names the grid's size.
TEST(RendererGridTest, NoticeNamesTheGridsSize) {
  const VgaDac dac;
  const CursorState hidden{1, 1, 0x20, 0x20};
  std::vector<uint8_t> grid(80 * 40 * 2, 0x20);
  TerminalRenderer renderer(TerminalProfile{ColourMode::kTrueColour, false});
  renderer.SetGridSize(80, 40);
  renderer.SetTerminalSize(80, 30);
  EXPECT_TRUE(renderer.TooSmall());
  VtermScreen screen(80, 30);
  screen.Feed(renderer.Render(grid.data(), hidden, dac, true));
  EXPECT_TRUE(screen.Contains("needed 80x40, now 80x30"));
}

}  // namespace
}  // namespace quelt
