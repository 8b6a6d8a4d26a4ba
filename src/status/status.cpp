#include "status/status.h"

#include <string>
#include <string_view>

#include "machine/console.h"
#include "machine/machine.h"
#include "state/globals.h"

namespace quelt {

namespace {

constexpr uint8_t kStatusAttr = 0x1F;  // bright white on blue
constexpr uint8_t kPathAttr = 0x3F;    // bright white on cyan

void WriteTwoDigits(int value) {
  WriteChar(static_cast<uint8_t>('0' + value / 10 % 10));
  WriteChar(static_cast<uint8_t>('0' + value % 10));
}

// The first two parts of the time or date field at column 64 of row, each
// followed by the separator; the caller writes the third.
void StartClockField(uint8_t row, int first, char separator, int second) {
  CurrentAttr = kStatusAttr;
  MoveCursor(64, row);
  WriteTwoDigits(first);
  WriteChar(static_cast<uint8_t>(separator));
  WriteTwoDigits(second);
  WriteChar(static_cast<uint8_t>(separator));
}

}  // namespace

void ShowCounts(uint8_t total, uint8_t tagged) {
  MoveCursor(65, 20);
  CurrentAttr = kStatusAttr;
  WriteNumber(total);
  WriteText("  ");  // wipes the digits of a longer number shown before
  MoveCursor(66, 21);
  WriteNumber(tagged);
  WriteText("  ");
}

void ShowTime() {
  const DosTime time = GetTime();
  StartClockField(23, time.hour, ':', time.minute);
  WriteTwoDigits(time.second);
}

void ShowDate() {
  const DosDate date = GetDate();
  StartClockField(22, date.month, '/', date.day);
  // The last two digits of the year: 94 for 1994, 00 for 2000, 26 for 2026.
  WriteTwoDigits(date.year % 100);
  // The field is eight characters (columns 64-71); column 72 is blanked too, so
  // no digit of a wider date shown there before is left over.
  WriteChar(' ');
}

void ShowPath() {
  MoveCursor(1, kScreenRows);
  CurrentAttr = kPathAttr;
  ClearToLineEnd();
  std::string path = WorkDir;
  path += '\\';
  path += FileMask;
  // A path too long for the row ends in "..." at column 80. Column 80 is filled
  // in place, because a console write there would wrap and scroll the whole
  // screen up from row 25.
  constexpr std::string_view kLabel = " Current working path is ";
  const std::string line = std::string(kLabel) +
                           ShortenedText(path, static_cast<size_t>(kScreenColumns) - kLabel.size());
  for (size_t i = 0; i < line.size() && i < kScreenColumns; ++i) {
    const uint8_t ch = static_cast<uint8_t>(line[i]);
    if (CursorColumn() < kScreenColumns) {
      WriteChar(ch);
    } else {
      uint8_t* cell = ScreenMemory + CellOffset(kScreenColumns, kScreenRows);
      cell[0] = ch;
      cell[1] = CurrentAttr;
    }
  }
}

}  // namespace quelt
