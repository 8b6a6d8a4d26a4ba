#include "status/status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/globals.h"
#include "support/test_machine.h"

namespace quelt {
namespace {

using testing::AttrAt;
using testing::RowText;
using testing::TestMachine;
using testing::TextAt;

TEST(ShowTime, TwoDigitFieldsOnTheTwentyFourHourClock) {
  struct Case {
    int hour, minute, second;
    const char* shown;
  };
  for (Case k :
       std::vector<Case>{{9, 5, 3, "09:05:03"}, {23, 59, 59, "23:59:59"}, {0, 0, 0, "00:00:00"}}) {
    TestMachine machine;
    machine.SetWallClock(2026, 3, 4, k.hour, k.minute, k.second);
    ShowTime();
    EXPECT_EQ(TextAt(64, 23, 8), k.shown);
    for (int c = 64; c <= 71; ++c) EXPECT_EQ(AttrAt(c, 23), 0x1F);
    EXPECT_EQ(AttrAt(72, 23), 0x07);
    EXPECT_EQ(CursorColumn(), 72);
    EXPECT_EQ(CurrentAttr, 0x1F);
  }
}

// The date is eight cells, MM/DD/YY with the last two digits of the year, in
// 0x1F; the cell after it (column 72) is blanked in the same attribute, also
// over a ninth character that stood there before.
TEST(ShowDate, LastTwoDigitsOfTheYearCellByCell) {
  struct Case {
    int year, month, day;
    const char* shown;
  };
  for (Case k : std::vector<Case>{{1994, 7, 4, "07/04/94"},
                                  {2000, 1, 1, "01/01/00"},
                                  {2009, 11, 30, "11/30/09"},
                                  {2025, 12, 31, "12/31/25"},
                                  {2026, 12, 22, "12/22/26"},
                                  {1980, 1, 1, "01/01/80"},
                                  {2107, 2, 28, "02/28/07"}}) {
    SCOPED_TRACE(k.shown);
    TestMachine machine;
    // A wider date left in the field: "12/22/126" with its ninth digit at 72.
    MoveCursor(64, 22);
    CurrentAttr = 0x4E;
    WriteText("12/22/126");
    machine.SetWallClock(k.year, k.month, k.day, 12, 0, 0);
    ShowDate();
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(ScreenMemory[CellOffset(64 + i, 22)], static_cast<uint8_t>(k.shown[i])) << i;
      EXPECT_EQ(AttrAt(64 + i, 22), 0x1F) << i;
    }
    EXPECT_EQ(ScreenMemory[CellOffset(72, 22)], ' ');
    EXPECT_EQ(AttrAt(72, 22), 0x1F);
    EXPECT_EQ(AttrAt(73, 22), 0x07);  // nothing beyond
    EXPECT_EQ(CursorColumn(), 73);
    EXPECT_EQ(CurrentAttr, 0x1F);
  }
}

TEST(ShowCounts, ShorterNumberLeavesNoStaleDigits) {
  TestMachine machine;
  ShowCounts(123, 200);
  EXPECT_EQ(TextAt(65, 20, 5), "123  ");
  EXPECT_EQ(TextAt(66, 21, 5), "200  ");
  ShowCounts(5, 0);
  EXPECT_EQ(TextAt(65, 20, 5), "5    ");
  EXPECT_EQ(TextAt(66, 21, 5), "0    ");
  for (int c = 65; c <= 67; ++c) EXPECT_EQ(AttrAt(c, 20), 0x1F);
  EXPECT_EQ(CursorColumn(), 69);
  EXPECT_EQ(CursorRow(), 21);
}

TEST(ShowPath, RowTwentyFiveInCyan) {
  TestMachine machine;
  WorkDir = "H:\\MUSIC\\MODS";
  FileMask = "*.*";
  ShowPath();
  const std::string line = " Current working path is H:\\MUSIC\\MODS\\*.*";
  EXPECT_EQ(RowText(25), line + std::string(80 - line.size(), ' '));
  for (int c = 1; c <= 80; ++c) EXPECT_EQ(AttrAt(c, 25), 0x3F) << c;
  EXPECT_EQ(CursorColumn(), line.size() + 1);
  EXPECT_EQ(CursorRow(), 25);
}

// The line is " Current working path is " (25), the directory, a backslash and a
// 12-character mask: 38 characters plus the directory's length. A path that
// does not fit ends in "..." at column 80.
TEST(ShowPath, LongLineIsCutAtColumn80WithoutScrolling) {
  for (size_t dir_length : {size_t{41}, size_t{42}, size_t{43}, size_t{60}}) {
    SCOPED_TRACE(dir_length);
    TestMachine machine;
    MoveCursor(1, 24);
    WriteText("row 24 stays");
    WorkDir = "C:\\" + std::string(dir_length - 3, 'D');
    FileMask = "ABCDEFGH.MOD";
    ShowPath();
    const std::string line = " Current working path is " + WorkDir + "\\" + FileMask;
    const std::string shown = line.size() <= 80 ? line : line.substr(0, 77) + "...";
    EXPECT_EQ(RowText(25), shown + std::string(80 - shown.size(), ' '));
    EXPECT_EQ(AttrAt(80, 25), 0x3F);
    EXPECT_EQ(TextAt(1, 24, 12), "row 24 stays");  // nothing scrolled
    EXPECT_EQ(CursorRow(), 25);
  }
}

}  // namespace
}  // namespace quelt
