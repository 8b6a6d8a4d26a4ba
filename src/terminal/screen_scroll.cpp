#include "terminal/screen_scroll.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace quelt {

namespace {

// Fewer changed rows than this are cheaper sent as they are.
constexpr int kMinimumRows = 3;

}  // namespace

std::optional<ScreenScroll> FindScreenScroll(const uint8_t* old_screen, const uint8_t* new_screen,
                                             int columns, int rows, int max_shift) {
  const size_t row_bytes = static_cast<size_t>(columns) * 2;
  auto old_row = [&](int r) { return old_screen + static_cast<size_t>(r) * row_bytes; };
  auto new_row = [&](int r) { return new_screen + static_cast<size_t>(r) * row_bytes; };
  // Equal cells from column left through right of new row a and old row b.
  auto same_span = [&](int a, int b, int left, int right) {
    return std::memcmp(new_row(a) + left * 2, old_row(b) + left * 2,
                       static_cast<size_t>(right - left + 1) * 2) == 0;
  };

  // Each row's changed columns: first and last (first > last: unchanged).
  std::vector<int> first(static_cast<size_t>(rows)), last(static_cast<size_t>(rows));
  int changed_rows = 0;
  for (int r = 0; r < rows; ++r) {
    int a = 0, b = columns - 1;
    while (a < columns && std::memcmp(new_row(r) + a * 2, old_row(r) + a * 2, 2) == 0) ++a;
    while (b >= a && std::memcmp(new_row(r) + b * 2, old_row(r) + b * 2, 2) == 0) --b;
    first[static_cast<size_t>(r)] = a;
    last[static_cast<size_t>(r)] = b;
    if (a <= b) ++changed_rows;
  }
  if (changed_rows < kMinimumRows) return std::nullopt;

  std::optional<ScreenScroll> best;
  max_shift = std::min(max_shift, rows - 1);
  for (int distance = 1; distance <= max_shift; ++distance) {
    for (int direction : {1, -1}) {
      const int shift = distance * direction;
      // A row fits the move when its changed columns show the old row it
      // comes from. Runs of fitting rows (unchanged rows between them
      // included) are the candidates; each is then held to the columns of
      // all its changes.
      int r = 0;
      while (r < rows) {
        auto source = [&](int row) { return row + shift; };
        auto fits = [&](int row) {
          int from = source(row);
          if (from < 0 || from >= rows) return false;
          size_t i = static_cast<size_t>(row);
          return first[i] > last[i] || same_span(row, from, first[i], last[i]);
        };
        if (!fits(r)) {
          ++r;
          continue;
        }
        int start = r;
        int left = columns, right = -1;
        while (r < rows && fits(r)) {
          size_t i = static_cast<size_t>(r);
          if (first[i] <= last[i]) {
            left = std::min(left, first[i]);
            right = std::max(right, last[i]);
          }
          ++r;
        }
        if (right - left < 1) continue;  // no changes, or a single column
        // The longest stretch of the run that holds over the whole span.
        int run_start = start;
        for (int row = start; row <= r; ++row) {
          bool holds = row < r && same_span(row, source(row), left, right);
          if (holds) continue;
          int matched_rows = 0, cells = 0;
          for (int k = run_start; k < row; ++k) {
            size_t i = static_cast<size_t>(k);
            if (first[i] > last[i]) continue;
            ++matched_rows;
            cells += last[i] - first[i] + 1;
          }
          if (matched_rows >= kMinimumRows && (!best || cells > best->cells_matched)) {
            ScreenScroll s;
            s.left = left;
            s.right = right;
            s.shift = shift;
            s.cells_matched = cells;
            // The rectangle covers the rows shown and the rows they come from.
            s.top = shift > 0 ? run_start : run_start + shift;
            s.bottom = shift > 0 ? row - 1 + shift : row - 1;
            best = s;
          }
          run_start = row + 1;
        }
      }
    }
  }
  return best;
}

}  // namespace quelt
