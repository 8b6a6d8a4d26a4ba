// The 80x25 colour text screen and the console output that writes at its cursor.
//
// ScreenMemory holds the cells exactly as the text-mode video memory does: row by
// row from the top left, two bytes a cell (code page 437 character, attribute).
// Console writes go through the cursor in CurrentAttr, wrap at column 80 and scroll
// the whole screen up when a line end or a wrap happens on row 25.
#pragma once

#include <cstdint>
#include <string_view>

namespace quelt {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;
constexpr int kScreenBytes = kScreenColumns * kScreenRows * 2;

extern uint8_t ScreenMemory[kScreenBytes];
extern uint8_t CurrentAttr;

// Offset of cell (column, row), both 1-based, in ScreenMemory.
constexpr int CellOffset(int column, int row) {
  return ((row - 1) * kScreenColumns + (column - 1)) * 2;
}

// Cursor as the video hardware keeps it: position (1-based) and shape.
struct CursorState {
  uint8_t column = 1;
  uint8_t row = 1;
  uint8_t start = 13;  // scan lines of the cursor shape; start bit 5 set hides it
  uint8_t end = 14;
};
extern CursorState Cursor;

void MoveCursor(int column, int row);
uint8_t CursorRow();
uint8_t CursorColumn();
void WriteChar(uint8_t ch);
void WriteText(std::string_view text);
void WriteNumber(long value);
void WriteLineEnd();
void ClearScreen();
void ClearToLineEnd();

// The video service "set cursor shape" (start scan line, end scan line); the pair
// (0x20, 0x20) switches the cursor off.
void SetCursorHardware(uint8_t start, uint8_t end);
bool CursorVisible();

// The rows of the screen a terminal up to two rows shorter than it leaves off,
// the first one alone on a terminal one row short. Whatever draws a screen
// names the two of its rows that carry least (a title, a blank row, a frame
// line that the next panel's frame doubles), so that every text of the screen
// stays visible; they stay the same while the screen is up (a message on row
// 25 changes nothing), and go with every copy of the screen, so that a dialog's
// choice ends with the dialog. 0 names no row.
struct SpareRows {
  uint8_t first = 0;
  uint8_t second = 0;
  bool operator==(const SpareRows&) const = default;
};
extern SpareRows ScreenSpareRows;

// Puts the screen, attribute and cursor back to their power-on state: blank cells
// in 0x07, attribute 0x07, cursor at (1, 1) as an underline, no spare rows.
void ResetConsole();

}  // namespace quelt
