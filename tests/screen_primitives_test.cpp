#include "tui/screen_primitives.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/test_machine.h"

namespace quelt {
namespace {

using testing::AttrAt;
using testing::CharAt;
using testing::TestMachine;

struct Cell {
  uint8_t ch, attr;
};

void ExpectRow(int column, int row, const std::vector<Cell>& cells) {
  for (size_t i = 0; i < cells.size(); ++i) {
    const int c = column + static_cast<int>(i);
    EXPECT_EQ(CharAt(c, row), cells[i].ch) << "column " << c << " row " << row;
    EXPECT_EQ(AttrAt(c, row), cells[i].attr) << "column " << c << " row " << row;
  }
}

// Fills the screen with a pattern no primitive writes, so untouched cells show.
void FillMarker() {
  for (int i = 0; i < kScreenBytes; i += 2) {
    ScreenMemory[i] = 'x';
    ScreenMemory[i + 1] = 0x4A;
  }
}

int CountChangedCells() {
  int changed = 0;
  for (int i = 0; i < kScreenBytes; i += 2)
    if (ScreenMemory[i] != 'x' || ScreenMemory[i + 1] != 0x4A) ++changed;
  return changed;
}

TEST(DrawBox, SixByFourPanelCellByCell) {
  TestMachine machine;
  FillMarker();
  DrawBox(1, 1, 6, 4);
  const Cell B{0xDB, 0x01};
  ExpectRow(1, 1, {B, {0xD6, 0x19}, {0xC4, 0x19}, {0xC4, 0x19}, B, B});
  for (int row : {2, 3}) ExpectRow(1, row, {B, {0xBA, 0x19}, B, B, {0xBA, 0x10}, B});
  ExpectRow(1, 4, {B, B, {0xC4, 0x10}, {0xC4, 0x10}, {0xBD, 0x10}, B});
  EXPECT_EQ(CountChangedCells(), 24);
  EXPECT_EQ(CharAt(7, 1), 'x');
  EXPECT_EQ(CharAt(1, 5), 'x');
}

TEST(DrawBox, SmallestPanelHasNoLineCellsAndOneMiddleRow) {
  TestMachine machine;
  FillMarker();
  DrawBox(10, 10, 13, 12);
  const Cell B{0xDB, 0x01};
  ExpectRow(10, 10, {B, {0xD6, 0x19}, B, B});
  ExpectRow(10, 11, {B, {0xBA, 0x19}, {0xBA, 0x10}, B});
  ExpectRow(10, 12, {B, B, {0xBD, 0x10}, B});
  EXPECT_EQ(CountChangedCells(), 12);
}

TEST(DrawBox, FullWidthPanelOfThePlayQueue) {
  TestMachine machine;
  FillMarker();
  DrawBox(1, 2, 80, 8);
  EXPECT_EQ(CharAt(1, 2), 0xDB);
  EXPECT_EQ(CharAt(2, 2), 0xD6);
  for (int c = 3; c <= 78; ++c) {
    EXPECT_EQ(CharAt(c, 2), 0xC4) << c;
    EXPECT_EQ(AttrAt(c, 2), 0x19) << c;
    EXPECT_EQ(CharAt(c, 8), 0xC4) << c;
    EXPECT_EQ(AttrAt(c, 8), 0x10) << c;
  }
  EXPECT_EQ(CharAt(79, 2), 0xDB);
  for (int row = 3; row <= 7; ++row) {
    EXPECT_EQ(CharAt(79, row), 0xBA);
    EXPECT_EQ(AttrAt(79, row), 0x10);
    EXPECT_EQ(CharAt(80, row), 0xDB);
  }
  EXPECT_EQ(CharAt(79, 8), 0xBD);
  EXPECT_EQ(CountChangedCells(), 80 * 7);
}

TEST(DrawBox, LeavesCursorAndAttributeAlone) {
  TestMachine machine;
  MoveCursor(33, 7);
  CurrentAttr = 0x5C;
  SetCursorShape(0, 14);
  DrawBox(20, 5, 60, 19);
  DrawShadow(20, 5, 60, 19);
  EXPECT_EQ(CursorColumn(), 33);
  EXPECT_EQ(CursorRow(), 7);
  EXPECT_EQ(CurrentAttr, 0x5C);
  EXPECT_EQ(Cursor.start, 0);
  EXPECT_EQ(Cursor.end, 14);
}

TEST(DrawShadow, CoversExactlyTheRightAndBottomStrips) {
  TestMachine machine;
  FillMarker();
  DrawShadow(20, 15, 60, 19);
  for (int row = 16; row <= 19; ++row)
    for (int c : {61, 62}) {
      EXPECT_EQ(CharAt(c, row), 0xB1);
      EXPECT_EQ(AttrAt(c, row), 0x08);
    }
  for (int c = 22; c <= 62; ++c) {
    EXPECT_EQ(CharAt(c, 20), 0xB1) << c;
    EXPECT_EQ(AttrAt(c, 20), 0x08) << c;
  }
  EXPECT_EQ(CountChangedCells(), 4 * 2 + 41);
  EXPECT_EQ(CharAt(61, 15), 'x');
  EXPECT_EQ(CharAt(20, 20), 'x');
  EXPECT_EQ(CharAt(21, 20), 'x');
}

TEST(DrawShadow, ConfigureDialogShadowCoversTheDateRow) {
  TestMachine machine;
  FillMarker();
  DrawShadow(5, 3, 73, 21);
  EXPECT_EQ(CharAt(6, 22), 'x');
  for (int c = 7; c <= 75; ++c) EXPECT_EQ(CharAt(c, 22), 0xB1) << c;
  EXPECT_EQ(CharAt(76, 22), 'x');
  EXPECT_EQ(CountChangedCells(), 18 * 2 + 69);  // rows 4-21, then row 22
}

// Corners outside the usual range follow the same 8-bit arithmetic, but no cell
// off the screen is written (the screen buffer is followed by nothing here that a
// stray write could hide in: ASan would report it).
TEST(DrawBox, CornersOutsideTheRangeStayOnTheScreen) {
  TestMachine machine;
  struct Case {
    uint8_t x1, y1, x2, y2;
  };
  for (Case k : std::vector<Case>{{78, 24, 81, 26},
                                  {1, 1, 3, 3},
                                  {1, 1, 2, 2},
                                  {0, 0, 255, 255},
                                  {70, 20, 5, 2},
                                  {80, 25, 80, 25},
                                  {250, 250, 253, 252}}) {
    SCOPED_TRACE(::testing::Message()
                 << int(k.x1) << "," << int(k.y1) << "-" << int(k.x2) << "," << int(k.y2));
    FillMarker();
    DrawBox(k.x1, k.y1, k.x2, k.y2);
    DrawShadow(k.x1, k.y1, k.x2, k.y2);
  }
  // A panel running past the corner: the part on the screen is drawn as usual.
  FillMarker();
  DrawBox(78, 24, 81, 26);
  EXPECT_EQ(CharAt(78, 24), 0xDB);
  EXPECT_EQ(CharAt(79, 24), 0xD6);
  EXPECT_EQ(CharAt(80, 24), 0xDB);
  EXPECT_EQ(CharAt(79, 25), 0xBA);
  EXPECT_EQ(AttrAt(80, 25), 0x10);  // the shaded right line, column x2 - 1
  EXPECT_EQ(CharAt(1, 1), 'x');     // nothing wrapped round to the next row
  EXPECT_EQ(CharAt(1, 25), 'x');
}

TEST(DrawBox, NarrowPanelWrapsItsInteriorCountButIsClipped) {
  TestMachine machine;
  FillMarker();
  // Three columns: the interior count x2 - x1 - 3 wraps to 255, so the rows run
  // on to the screen's right edge and stop there.
  DrawBox(10, 10, 12, 12);
  for (int c = 12; c <= 80; ++c) EXPECT_EQ(CharAt(c, 10), 0xC4) << c;
  EXPECT_EQ(CharAt(9, 10), 'x');
  EXPECT_EQ(CharAt(1, 11), 'x');
}

TEST(SaveScreen, DrawingThenRestoringGivesBackEveryByte) {
  TestMachine machine;
  for (int i = 0; i < kScreenBytes; ++i) ScreenMemory[i] = static_cast<uint8_t>(i * 7 + 3);
  uint8_t before[kScreenBytes];
  std::memcpy(before, ScreenMemory, kScreenBytes);
  SavedScreen saved = SaveScreen();
  ASSERT_TRUE(saved);
  DrawBox(5, 3, 73, 21);
  DrawShadow(5, 3, 73, 21);
  ClearScreen();
  RestoreScreen(saved);
  EXPECT_EQ(std::memcmp(before, ScreenMemory, kScreenBytes), 0);
  // The copy stays valid: it can be put back again.
  ClearScreen();
  RestoreScreen(saved);
  EXPECT_EQ(std::memcmp(before, ScreenMemory, kScreenBytes), 0);
}

TEST(SetCursorShape, ZeroZeroHidesOtherPairsShape) {
  TestMachine machine;
  SetCursorShape(0, 0);
  EXPECT_FALSE(CursorVisible());
  EXPECT_EQ(Cursor.start, 0x20);
  EXPECT_EQ(Cursor.end, 0x20);
  SetCursorShape(0, 14);
  EXPECT_TRUE(CursorVisible());
  EXPECT_EQ(Cursor.start, 0);
  EXPECT_EQ(Cursor.end, 14);
  SetCursorShape(13, 14);
  EXPECT_TRUE(CursorVisible());
  EXPECT_EQ(Cursor.start, 13);
  EXPECT_EQ(Cursor.end, 14);
}

}  // namespace
}  // namespace quelt
