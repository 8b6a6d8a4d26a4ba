// What every screen of the player has: its colours, the title line with the
// song's state, labelled fields, and the key legend on a row of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/cell_grid.h"

namespace quelt::player {

struct StatusView;

constexpr uint8_t kTitleAttr = 0x3F;
constexpr uint8_t kLabelAttr = 0x1E;
constexpr uint8_t kValueAttr = 0x1F;
constexpr uint8_t kDimAttr = 0x17;
constexpr uint8_t kKeyAttr = 0x3E;

// `text` cut or filled with blanks to `width`.
std::string Padded(const std::string& text, size_t width);
// `n` with leading zeros to `digits` digits.
std::string TwoDigits(int n, int digits = 2);

// A label and its value (UTF-8, drawn in code page 437), `width` cells in all.
void Field(CellGrid& canvas, int column, int row, const std::string& label,
           const std::string& value, int width);

// The title line: the program on the left, the song's state on the right; a
// narrow one keeps the state.
void DrawTitleLine(CellGrid& canvas, const StatusView& view, int row);

// One key of the legend: the key and what it does, in a long form, a short one
// and a tiny one (a key of its own and one blank between items).
struct LegendItem {
  const char* key;
  const char* what;        // with the blanks after it
  const char* short_what;  // with the blanks after it
  const char* tiny_key;
  const char* tiny_what;
};

// The key legend on row `row`: the first form in which all the items fit, the
// long one first; where not even the tiny one does, as many items of it as fit
// whole.
void DrawLegend(CellGrid& canvas, const std::vector<LegendItem>& items, int row);

}  // namespace quelt::player
