// A text screen of any size, its cells laid out as the text-mode video memory
// holds them: row by row from the top left, two bytes a cell (code page 437
// character, attribute). ScreenMemory is the shell's 80x25 one; the player draws
// into a grid of its own (up to 80x50, no more than the terminal has). Both are
// shown by the one terminal renderer and drawn on by the same panel routine.
//
// Folder src/machine: the bottom layer; uses no other folder of src.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quelt {

// The cells of a grid, where they are kept elsewhere.
struct CellView {
  uint8_t* cells = nullptr;
  int columns = 0;
  int rows = 0;
};

// ScreenMemory as a grid.
CellView ScreenMemoryView();

// Writes one cell of a grid; positions are 1-based, cells outside are dropped.
void PutCell(const CellView& grid, int column, int row, uint8_t ch, uint8_t attr);

class CellGrid {
 public:
  // Every cell a space in attribute 0x07.
  CellGrid(int columns, int rows);
  int Columns() const { return columns_; }
  int Rows() const { return rows_; }
  const uint8_t* Cells() const { return cells_.data(); }
  CellView View() { return CellView{cells_.data(), columns_, rows_}; }

  // Positions are 1-based (column, row); writes outside the grid are dropped.
  void Put(int column, int row, uint8_t ch, uint8_t attr);
  // Writes code page 437 text from (column, row), at most width cells (-1: to the edge).
  void PutText(int column, int row, std::string_view cp437, uint8_t attr, int width = -1);
  void Fill(int x1, int y1, int x2, int y2, uint8_t ch, uint8_t attr);
  // A cell outside the grid reads as a space in 0x07.
  uint8_t CharAt(int column, int row) const;
  uint8_t AttrAt(int column, int row) const;
  std::string RowText(int row) const;

 private:
  int columns_;
  int rows_;
  std::vector<uint8_t> cells_;
};

}  // namespace quelt
