#include "tui/screen_primitives.h"

#include <cstring>

namespace quelt {

namespace {

constexpr uint8_t kBlock = 0xDB;
constexpr uint8_t kTopLeft = 0xD6;      // down double and right single
constexpr uint8_t kHorizontal = 0xC4;   // light horizontal
constexpr uint8_t kVertical = 0xBA;     // double vertical
constexpr uint8_t kBottomRight = 0xBD;  // up double and left single
constexpr uint8_t kShade = 0xB1;        // medium shade

constexpr uint8_t kPanel = 0x01;  // blue on black: a full block shows solid blue
constexpr uint8_t kLit = 0x19;    // light blue on blue: top and left frame lines
constexpr uint8_t kDark = 0x10;   // black on blue: bottom and right frame lines
constexpr uint8_t kShadow = 0x08;

// Writes one cell straight into the screen memory. Cells off the screen are
// dropped, so corners outside the usual range can never write past the screen.
void PutCell(int column, int row, uint8_t ch, uint8_t attr) {
  quelt::PutCell(ScreenMemoryView(), column, row, ch, attr);
}

// One row of a panel: the outer cell, the frame cell, the interior cells, the
// frame cell and the outer cell, from the left. The interior count is 8 bits wide,
// as the panel arithmetic is.
void PutPanelRow(const CellView& grid, int x1, int row, uint8_t interior, uint8_t second,
                 uint8_t second_attr, uint8_t inner, uint8_t inner_attr, uint8_t last_but_one,
                 uint8_t last_but_one_attr) {
  int column = x1;
  quelt::PutCell(grid, column++, row, kBlock, kPanel);
  quelt::PutCell(grid, column++, row, second, second_attr);
  for (uint8_t n = interior; n != 0; --n) quelt::PutCell(grid, column++, row, inner, inner_attr);
  quelt::PutCell(grid, column++, row, last_but_one, last_but_one_attr);
  quelt::PutCell(grid, column, row, kBlock, kPanel);
}

}  // namespace

void DrawBoxOn(const CellView& grid, uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2) {
  const uint8_t interior = static_cast<uint8_t>(x2 - x1 - 3);
  int row = y1;
  PutPanelRow(grid, x1, row++, interior, kTopLeft, kLit, kHorizontal, kLit, kBlock, kPanel);
  // The middle-row counter is tested only after a row has been drawn.
  uint8_t middle = static_cast<uint8_t>(y2 - y1 - 1);
  do {
    PutPanelRow(grid, x1, row++, interior, kVertical, kLit, kBlock, kPanel, kVertical, kDark);
    --middle;
  } while (middle != 0);
  PutPanelRow(grid, x1, row, interior, kBlock, kPanel, kHorizontal, kDark, kBottomRight, kDark);
}

void DrawBox(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2) {
  DrawBoxOn(ScreenMemoryView(), x1, y1, x2, y2);
}

void DrawShadow(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2) {
  // The right-hand strip: the rows beside the panel's middle rows, counted like
  // them, then the row beside its bottom line.
  int row = y1 + 1;
  uint8_t middle = static_cast<uint8_t>(y2 - y1 - 1);
  do {
    PutCell(x2 + 1, row, kShade, kShadow);
    PutCell(x2 + 2, row, kShade, kShadow);
    ++row;
    --middle;
  } while (middle != 0);
  PutCell(x2 + 1, row, kShade, kShadow);
  PutCell(x2 + 2, row, kShade, kShadow);
  ++row;
  // The bottom strip, from two columns in from the panel's left edge to the
  // right-hand strip's outer column.
  const uint8_t width = static_cast<uint8_t>(x2 - x1 + 1);
  int column = x1 + 2;
  for (uint8_t n = width; n != 0; --n) PutCell(column++, row, kShade, kShadow);
}

SavedScreen SaveScreen() {
  SavedScreen saved = std::make_unique<ScreenCopy>();
  std::memcpy(saved->cells.data(), ScreenMemory, kScreenBytes);
  saved->spare_rows = ScreenSpareRows;
  return saved;
}

void RestoreScreen(const SavedScreen& saved) {
  if (!saved) return;
  std::memcpy(ScreenMemory, saved->cells.data(), kScreenBytes);
  ScreenSpareRows = saved->spare_rows;
}

void SetCursorShape(uint8_t start, uint8_t end) {
  // A start line with bit 5 set switches the cursor off; (0, 0) asks for that.
  if (start == 0 && end == 0) {
    SetCursorHardware(0x20, 0x20);
  } else {
    SetCursorHardware(start, end);
  }
}

}  // namespace quelt
