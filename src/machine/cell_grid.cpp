/*
 * Puts characters and attributes into two-byte cells, in a CellGrid's own vector or in memory a
 * CellView points to. Put, PutText and Fill all end in PutCell, whose bounds check lets callers
 * pass shapes that hang over an edge. A view borrows its cells, so it must not outlive them.
 */
#include "machine/cell_grid.h"

#include <algorithm>

#include "machine/console.h"

namespace quelt {

CellView ScreenMemoryView() {
  return CellView{ScreenMemory, kScreenColumns, kScreenRows};
}

void PutCell(const CellView& grid, int column, int row, uint8_t ch, uint8_t attr) {
  if (column < 1 || column > grid.columns || row < 1 || row > grid.rows) return;
  // In an 80-column grid, column 3 of row 2 starts at byte (1 * 80 + 2) * 2 = 164.
  uint8_t* cell = grid.cells + ((row - 1) * grid.columns + (column - 1)) * 2;
  cell[0] = ch;
  cell[1] = attr;
}

CellGrid::CellGrid(int columns, int rows)
    : columns_(std::max(columns, 0)),
      rows_(std::max(rows, 0)),
      cells_(static_cast<size_t>(columns_ * rows_ * 2)) {
  for (size_t i = 0; i < cells_.size(); i += 2) {
    cells_[i] = ' ';
    cells_[i + 1] = 0x07;
  }
}

void CellGrid::Put(int column, int row, uint8_t ch, uint8_t attr) {
  PutCell(View(), column, row, ch, attr);
}

void CellGrid::PutText(int column, int row, std::string_view text, uint8_t attr, int width) {
  int n = static_cast<int>(text.size());
  // A negative width keeps the whole text; what passes the right edge is dropped, not wrapped to
  // the next row.
  if (width >= 0) n = std::min(n, width);
  for (int i = 0; i < n; ++i) Put(column + i, row, static_cast<uint8_t>(text[i]), attr);
}

void CellGrid::Fill(int x1, int y1, int x2, int y2, uint8_t ch, uint8_t attr) {
  for (int r = y1; r <= y2; ++r) {
    for (int c = x1; c <= x2; ++c) Put(c, r, ch, attr);
  }
}

uint8_t CellGrid::CharAt(int column, int row) const {
  if (column < 1 || column > columns_ || row < 1 || row > rows_) return ' ';
  return cells_[static_cast<size_t>(((row - 1) * columns_ + column - 1) * 2)];
}

uint8_t CellGrid::AttrAt(int column, int row) const {
  if (column < 1 || column > columns_ || row < 1 || row > rows_) return 0x07;
  return cells_[static_cast<size_t>(((row - 1) * columns_ + column - 1) * 2 + 1)];
}

std::string CellGrid::RowText(int row) const {
  std::string text;
  for (int c = 1; c <= columns_; ++c) text.push_back(static_cast<char>(CharAt(c, row)));
  return text;
}

}  // namespace quelt
