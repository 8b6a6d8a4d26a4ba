/*
 * Keeps the screen, its cursor and the current attribute as globals that all the routines here
 * share. Text goes down through WriteChar, which stores a cell and advances the cursor, and
 * WriteLineEnd, which scrolls on the bottom row. The cell offsets are not checked, so the cursor
 * must stay within 1-80 and 1-25, as MoveCursor ensures by clamping.
 */
#include "machine/console.h"

#include <cstring>
#include <string>

namespace quelt {

uint8_t ScreenMemory[kScreenBytes];
uint8_t CurrentAttr = 0x07;
CursorState Cursor;
SpareRows ScreenSpareRows;

namespace {

void ScrollUp() {
  // Source and target overlap by 23 rows, hence memmove rather than memcpy.
  std::memmove(ScreenMemory, ScreenMemory + kScreenColumns * 2,
               (kScreenRows - 1) * kScreenColumns * 2);
  uint8_t* last = ScreenMemory + CellOffset(1, kScreenRows);
  for (int c = 0; c < kScreenColumns; ++c) {
    last[c * 2] = ' ';
    last[c * 2 + 1] = CurrentAttr;
  }
}

}  // namespace

void MoveCursor(int column, int row) {
  if (column < 1) column = 1;
  if (column > kScreenColumns) column = kScreenColumns;
  if (row < 1) row = 1;
  if (row > kScreenRows) row = kScreenRows;
  Cursor.column = static_cast<uint8_t>(column);
  Cursor.row = static_cast<uint8_t>(row);
}

uint8_t CursorRow() {
  return Cursor.row;
}
uint8_t CursorColumn() {
  return Cursor.column;
}

void WriteLineEnd() {
  Cursor.column = 1;
  if (Cursor.row == kScreenRows) {
    ScrollUp();
  } else {
    ++Cursor.row;
  }
}

// No byte is treated as a control code: 10 is stored as a glyph. Filling column 80 wraps at once,
// so a character at (80, 25) scrolls the screen.
void WriteChar(uint8_t ch) {
  uint8_t* cell = ScreenMemory + CellOffset(Cursor.column, Cursor.row);
  cell[0] = ch;
  cell[1] = CurrentAttr;
  if (Cursor.column == kScreenColumns) {
    WriteLineEnd();
  } else {
    ++Cursor.column;
  }
}

void WriteText(std::string_view text) {
  for (char ch : text) WriteChar(static_cast<uint8_t>(ch));
}

void WriteNumber(long value) {
  WriteText(std::to_string(value));
}

void ClearScreen() {
  for (int i = 0; i < kScreenBytes; i += 2) {
    ScreenMemory[i] = ' ';
    ScreenMemory[i + 1] = CurrentAttr;
  }
  Cursor.column = 1;
  Cursor.row = 1;
}

void ClearToLineEnd() {
  uint8_t* cell = ScreenMemory + CellOffset(Cursor.column, Cursor.row);
  for (int c = Cursor.column; c <= kScreenColumns; ++c, cell += 2) {
    cell[0] = ' ';
    cell[1] = CurrentAttr;
  }
}

void SetCursorHardware(uint8_t start, uint8_t end) {
  Cursor.start = start;
  Cursor.end = end;
}

bool CursorVisible() {
  return (Cursor.start & 0x20) == 0;
}

void ResetConsole() {
  // Must precede ClearScreen, which fills with CurrentAttr.
  CurrentAttr = 0x07;
  ClearScreen();
  Cursor = CursorState{};
  ScreenSpareRows = SpareRows{};
}

}  // namespace quelt
