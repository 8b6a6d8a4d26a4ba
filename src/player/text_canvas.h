// A grid of code page 437 cells with attributes, as the text screen holds them,
// and its presentation on a terminal: UTF-8 characters and SGR colours, sending
// only the cells that changed since the last picture.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quelt::player {

struct TextCell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const TextCell&) const = default;
};

class TextCanvas {
 public:
  TextCanvas(int columns, int rows);
  int Columns() const { return columns_; }
  int Rows() const { return rows_; }

  // Positions are 1-based (column, row); writes outside the grid are dropped.
  void PutChar(int column, int row, uint8_t ch, uint8_t attr);
  // Writes code page 437 text from (column, row), at most `width` cells (-1: to the edge).
  void PutText(int column, int row, std::string_view cp437, uint8_t attr, int width = -1);
  void Fill(int x1, int y1, int x2, int y2, uint8_t ch, uint8_t attr);
  // The shell's panel: solid blue with a raised frame one column in from its
  // left and right edges (lit top and left lines, shaded bottom and right lines).
  void DrawPanel(int x1, int y1, int x2, int y2);
  TextCell At(int column, int row) const;
  std::string RowText(int row) const;

 private:
  int columns_;
  int rows_;
  std::vector<TextCell> cells_;
};

// Text from a module (UTF-8) turned into code page 437; what it lacks becomes '?'.
std::string Utf8ToCp437(std::string_view utf8);

enum class ColourMode { kSixteen, kTrueColour };

// The escape sequences that turn the terminal's picture `before` (null: unknown,
// draw everything) into `after`. Cells beyond the terminal's own size are left out.
std::string PresentCanvas(const TextCanvas* before, const TextCanvas& after, ColourMode mode,
                          int terminal_columns, int terminal_rows);

}  // namespace quelt::player
