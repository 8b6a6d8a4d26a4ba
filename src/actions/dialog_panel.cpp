/*
 * Paints a dialog's backdrop; saving the screen it covers is left to the caller.
 */
#include "actions/dialog_panel.h"

#include "machine/console.h"
#include "tui/markup.h"
#include "tui/screen_primitives.h"

namespace quelt {

void DrawDialogPanel(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, std::string_view heading) {
  DrawBox(x1, y1, x2, y2);
  DrawShadow(x1, y1, x2, y2);
  if (heading.empty()) return;
  // Corner (5, 3) gives column 8, row 4.
  MoveCursor(x1 + 3, y1 + 1);
  WriteMarkup(heading);
}

}  // namespace quelt
