// Scrolling in place: a list that moved is found, scrolled by a terminal with
// left and right margins, and the picture that results is exactly the one the
// cell diff alone draws (both read back through a terminal emulator that takes
// margins), for fewer bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "machine/console.h"
#include "machine/vga.h"
#include "support/vterm_screen.h"
#include "terminal_render/screen_scroll.h"
#include "terminal_render/terminal_renderer.h"

namespace quelt {
namespace {

using testing::VtermScreen;

void Put(uint8_t* screen, int column, int row, uint8_t ch, uint8_t attr) {
  screen[CellOffset(column, row)] = ch;
  screen[CellOffset(column, row) + 1] = attr;
}

void Text(uint8_t* screen, int column, int row, uint8_t attr, const std::string& text) {
  for (char c : text) Put(screen, column++, row, static_cast<uint8_t>(c), attr);
}

// A browser-like screen: a boxed list of 18 lines (rows 6-23, columns 3-52)
// starting at file first with the bar on list line bar, beside it a panel
// whose lines differ from each other, a clock and a path line.
struct ListScreen {
  int first = 0, bar = 0;
  int seconds = 0;
  bool two_column_panel = true;
  void Draw(uint8_t* screen) const {
    for (int i = 0; i < kScreenBytes; i += 2) {
      screen[i] = 0xB1;
      screen[i + 1] = 0x19;
    }
    for (int row = 2; row <= 24; ++row) {
      for (int column = 2; column <= 53; ++column) {
        uint8_t ch = ' ';
        if (row == 2 || row == 24) ch = 0xC4;
        if (column == 2 || column == 53) ch = 0xB3;
        Put(screen, column, row, ch, 0x1F);
      }
    }
    Text(screen, 5, 3, 0x17, "#    Filename.Ext  Size");
    for (int line = 0; line < 18; ++line) {
      int file = first + line;
      char text[64];
      std::snprintf(text, sizeof text, " %3d  %c TUNE%03d.MOD %8d  %02d-%02d-94", file + 1,
                    file % 3 ? ' ' : 0xFB, file, 1000 + file * 737 % 90000, 1 + file % 12,
                    1 + file % 28);
      const uint8_t attr = line == bar ? 0x7F : 0x1F;
      Text(screen, 4, 6 + line, attr, text);
      for (int column = 4 + static_cast<int>(std::strlen(text)); column <= 51; ++column)
        Put(screen, column, 6 + line, ' ', attr);
    }
    for (int row = 2; row <= 24; ++row) {
      char text[32];
      std::snprintf(text, sizeof text, "F%-2d panel line %02d", row, row * 7 % 31);
      Text(screen, 57, row, two_column_panel && row % 2 ? 0x1E : 0x1F, text);
    }
    char clock[16];
    std::snprintf(clock, sizeof clock, "10:00:%02d", seconds % 60);
    Text(screen, 64, 22, 0x1F, clock);
    for (int column = 1; column <= kScreenColumns; ++column) Put(screen, column, 25, ' ', 0x3F);
    Text(screen, 1, 25, 0x3F, " Current working path is C:\\MUSIC\\*.*");
  }
};

// Every cell of two emulated terminals alike, and alike the screen drawn.
// term_row gives the terminal row of a screen row (below 1: not shown).
void ExpectSamePicture(const VtermScreen& a, const VtermScreen& b, int origin_column,
                       const std::function<int(int)>& term_row, const uint8_t* screen) {
  for (int row = 1; row <= a.Rows(); ++row) {
    for (int column = 1; column <= a.Columns(); ++column) {
      ASSERT_EQ(a.Cp437At(column, row), b.Cp437At(column, row)) << column << "," << row;
      ASSERT_EQ(a.BgAt(column, row), b.BgAt(column, row)) << column << "," << row;
      if (a.Cp437At(column, row) != ' ') {
        ASSERT_EQ(a.FgAt(column, row), b.FgAt(column, row)) << column << "," << row;
      }
    }
  }
  for (int row = 1; row <= kScreenRows; ++row) {
    if (term_row(row) < 1) continue;  // left off a shorter terminal
    for (int column = 1; column <= kScreenColumns; ++column) {
      int want = screen[CellOffset(column, row)];
      ASSERT_EQ(a.Cp437At(origin_column + column, term_row(row)), want) << column << "," << row;
    }
  }
}

struct Step {
  const char* what;
  int first, bar, seconds;
  bool scrolls;  // the margins renderer scrolls for it
  int percent;   // it costs at most this share of the diff's bytes
};

TEST(ScrollInPlace, MovedListsAreScrolledAndShowExactlyTheDiffsPicture) {
  const std::vector<Step> steps = {
      {"the bar walks down", 0, 1, 0, false, 100},
      {"the bar to the bottom", 0, 17, 0, false, 100},
      {"Down past the bottom: up one", 1, 17, 0, true, 25},
      {"and again, with the clock turning", 2, 17, 1, true, 25},
      {"ten lines on: up ten", 12, 17, 1, true, 90},
      {"three lines back: down three", 9, 0, 2, true, 50},
      {"Up past the top: down one", 8, 0, 2, true, 25},
      {"nothing changed", 8, 0, 2, false, 100},
      {"a jump far away: nothing to scroll", 150, 5, 3, false, 100},
  };
  struct Terminal {
    int columns, rows;
  };
  for (Terminal size : {Terminal{80, 25}, Terminal{80, 24}, Terminal{80, 23}, Terminal{101, 30}}) {
    SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
    TerminalProfile with_margins(ColourMode::kTrueColour, false);
    with_margins.left_right_margins = true;
    TerminalRenderer scrolling(with_margins),
        plain(TerminalProfile{ColourMode::kTrueColour, false});
    // The main screen's spare rows: a 24-row terminal shows screen rows 2-25, a
    // 23-row one rows 2, 3 and 5-25 (the list's rows one after another).
    scrolling.SetSpareRows({1, 4});
    plain.SetSpareRows({1, 4});
    scrolling.SetTerminalSize(size.columns, size.rows);
    plain.SetTerminalSize(size.columns, size.rows);
    VtermScreen scrolled_term(size.columns, size.rows), plain_term(size.columns, size.rows);
    const int origin_column = (size.columns - kScreenColumns) / 2;
    auto term_row = [&](int row) {
      if (size.rows >= kScreenRows) return (size.rows - kScreenRows) / 2 + row;
      if (row == 1 || (row == 4 && size.rows < 24)) return 0;
      return row - 1 - (row > 4 && size.rows < 24 ? 1 : 0);
    };
    uint8_t screen[kScreenBytes];
    CursorState cursor;
    cursor.start = cursor.end = 0x20;
    VgaDac dac;
    ListScreen list;
    list.Draw(screen);
    scrolled_term.Feed(scrolling.Render(screen, cursor, dac, true));
    plain_term.Feed(plain.Render(screen, cursor, dac, true));
    for (const Step& step : steps) {
      SCOPED_TRACE(step.what);
      list.first = step.first;
      list.bar = step.bar;
      list.seconds = step.seconds;
      list.Draw(screen);
      const std::string a = scrolling.Render(screen, cursor, dac, true);
      const std::string b = plain.Render(screen, cursor, dac, true);
      scrolled_term.Feed(a);
      plain_term.Feed(b);
      ExpectSamePicture(scrolled_term, plain_term, origin_column, term_row, screen);
      const bool scrolled = a.find("\x1b[?69h") != std::string::npos;
      EXPECT_EQ(scrolled, step.scrolls);
      if (scrolled) {
        EXPECT_LE(a.size() * 100, b.size() * static_cast<size_t>(step.percent))
            << a.size() << " bytes scrolled, " << b.size() << " drawn";
        // The margins end in the same frame: full width, the mode off, full height.
        EXPECT_TRUE(a.find("\x1b[s\x1b[?69l\x1b[r") > a.rfind("\x1b[?69h"));
        // The rectangle lies in the list (rows 6-23, columns 4-51), in
        // terminal coordinates.
        int top = 0, bottom = 0, left = 0, right = 0;
        ASSERT_EQ(std::sscanf(a.c_str() + a.find("\x1b[?69h"), "\x1b[?69h\x1b[%d;%dr\x1b[%d;%ds",
                              &top, &bottom, &left, &right),
                  4)
            << a;
        EXPECT_GE(top, term_row(6));
        EXPECT_LE(bottom, term_row(23));
        EXPECT_GE(left, origin_column + 4);
        EXPECT_LE(right, origin_column + 51);
      } else {
        EXPECT_EQ(a, b) << "without a scroll both send the same";
      }
    }
    // No margins are left behind: the whole screen scrolls alike on both.
    scrolled_term.Feed("\x1b[3S");
    plain_term.Feed("\x1b[3S");
    for (int row = 1; row <= size.rows; ++row)
      ASSERT_EQ(scrolled_term.RowText(row), plain_term.RowText(row)) << row;
  }
}

TEST(ScrollInPlace, OnlyATerminalThatTakesMarginsIsSentThemAndItsResetUndoesThem) {
  uint8_t screen[kScreenBytes];
  CursorState cursor;
  cursor.start = cursor.end = 0x20;
  VgaDac dac;
  ListScreen list;
  list.bar = 17;
  TerminalRenderer plain(TerminalProfile{ColourMode::k256, false});
  list.Draw(screen);
  plain.Render(screen, cursor, dac, true);
  list.first = 1;
  list.Draw(screen);
  EXPECT_EQ(plain.Render(screen, cursor, dac, true).find("\x1b[?69"), std::string::npos);
  EXPECT_EQ(plain.MarginResetSequence(), "");

  // A frame cut short after its margins were set: the reset bytes leave none.
  TerminalProfile profile(ColourMode::k256, false);
  profile.left_right_margins = true;
  TerminalRenderer scrolling(profile);
  VtermScreen term;
  for (int i = 1; i <= kScreenRows; ++i) term.Feed("\x1b[" + std::to_string(i) + ";1Hrow");
  term.Feed("\x1b[?69h\x1b[5;20r\x1b[3;40s");
  term.Feed(scrolling.MarginResetSequence());
  term.Feed("\x1b[2S");
  EXPECT_EQ(term.RowText(1).substr(0, 3), "row");
  EXPECT_EQ(term.RowText(23).substr(0, 3), "row");
  EXPECT_EQ(term.RowText(24).substr(0, 3), "   ") << "the whole screen scrolled";
}

TEST(ScrollDetection, FindsTheMovedRectangleAndOnlyAMoveThatPays) {
  uint8_t before[kScreenBytes], after[kScreenBytes];
  ListScreen list;
  list.bar = 17;
  list.Draw(before);
  struct Case {
    const char* what;
    int first, bar;
    bool found;
    int shift, top, bottom;
  };
  const std::vector<Case> cases = {
      // Rows 6-21 show old rows 7-22; row 22 (the old bar row, now plain) and
      // row 23 (the new bar) are drawn.
      {"up one", 1, 17, true, 1, 5, 21},
      {"up four", 4, 17, true, 4, 5, 21},
      {"down two, bar on top", -2, 0, true, -2, 5, 22},
      {"the bar alone moved", 0, 16, false, 0, 0, 0},
      {"another list", 100, 17, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ListScreen moved = list;
    moved.first = c.first;
    moved.bar = c.bar;
    moved.Draw(after);
    std::optional<ScreenScroll> s =
        FindScreenScroll(before, after, kScreenColumns, kScreenRows, kScreenRows / 2);
    ASSERT_EQ(s.has_value(), c.found);
    if (!s) continue;
    EXPECT_EQ(s->shift, c.shift);
    EXPECT_EQ(s->top, c.top);
    EXPECT_EQ(s->bottom, c.bottom);
    // Within the list box: the panel beside it, whose lines differ, stays out.
    EXPECT_GE(s->left, 2);
    EXPECT_LE(s->right, 51);
  }
}

}  // namespace
}  // namespace quelt
