// Finding a part of the screen that moved: a rectangle whose rows show, in the
// new picture, the rows of the last picture a few rows further down (the list
// scrolled up) or up (it scrolled down). A terminal with left and right margins
// can move such a rectangle itself, so only the rows it exposes need sending.
#pragma once

#include <cstdint>
#include <optional>

namespace quelt {

struct ScreenScroll {
  // The rectangle the terminal scrolls, 0-based and inclusive.
  int top = 0, bottom = 0, left = 0, right = 0;
  // Rows the content moves: > 0 up (new row r shows old row r + shift),
  // < 0 down (new row r shows old row r - |shift|).
  int shift = 0;
  // Cells within the rectangle that the move brings to their new content.
  int cells_matched = 0;
};

// The move that brings the most changed cells of new_screen in place from
// old_screen, of at most max_shift rows; screens are rows x columns cells of a
// character and an attribute byte. None when no move of at least three
// changed rows does.
std::optional<ScreenScroll> FindScreenScroll(const uint8_t* old_screen, const uint8_t* new_screen,
                                             int columns, int rows, int max_shift);

}  // namespace quelt
