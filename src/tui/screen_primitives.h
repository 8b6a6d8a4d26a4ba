// Panels, shadows, whole-screen copies and the cursor shape.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "machine/cell_grid.h"
#include "machine/console.h"

namespace quelt {

// A 4000-byte copy of ScreenMemory (characters and attributes only), with the
// rows the screen can spare on a shorter terminal (ScreenSpareRows).
struct ScreenCopy {
  std::array<uint8_t, kScreenBytes> cells;
  SpareRows spare_rows;
};
using SavedScreen = std::unique_ptr<ScreenCopy>;

void DrawBox(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2);
// The same panel drawn into any grid (DrawBox draws into ScreenMemory); rows
// beyond 25 are fine for a taller grid. Only the grid's cells are touched.
void DrawBoxOn(const CellView& grid, uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2);
void DrawShadow(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2);
SavedScreen SaveScreen();
void RestoreScreen(const SavedScreen& saved);
void SetCursorShape(uint8_t start, uint8_t end);

}  // namespace quelt
