#include "terminal_render/screen_scroll.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace quelt {

namespace {

// Fewer changed rows than this are cheaper sent as they are.
constexpr int kMinimumRows = 3;

// The search over every shift: the rows each fits, the runs of fitting rows,
// the best rectangle seen.
class ScrollSearch {
 public:
  ScrollSearch(const uint8_t* old_screen, const uint8_t* new_screen, int columns, int rows)
      : old_screen_(old_screen),
        new_screen_(new_screen),
        columns_(columns),
        rows_(rows),
        row_bytes_(static_cast<size_t>(columns) * 2),
        first_(static_cast<size_t>(rows)),
        last_(static_cast<size_t>(rows)) {}

  // Each row's changed columns, first and last (first > last: unchanged);
  // returns how many rows changed.
  int FindChanges() {
    int changed_rows = 0;
    for (int r = 0; r < rows_; ++r) {
      int a = 0, b = columns_ - 1;
      while (a < columns_ && SameCells(r, r, a, a)) ++a;
      while (b >= a && SameCells(r, r, b, b)) --b;
      first_[Row(r)] = a;
      last_[Row(r)] = b;
      if (a <= b) ++changed_rows;
    }
    return changed_rows;
  }

  // Runs of rows that fit a move by shift (unchanged rows between them
  // included) are the candidates; each is then held to the columns of all its
  // changes.
  void SearchShift(int shift) {
    int r = 0;
    while (r < rows_) {
      if (!Fits(r, shift)) {
        ++r;
        continue;
      }
      const int start = r;
      int left = columns_, right = -1;
      for (; r < rows_ && Fits(r, shift); ++r) {
        if (Changed(r)) {
          left = std::min(left, first_[Row(r)]);
          right = std::max(right, last_[Row(r)]);
        }
      }
      if (right - left >= 1) SearchRun(start, r, left, right, shift);  // not a single column
    }
  }

  const std::optional<ScreenScroll>& Best() const { return best_; }

 private:
  static size_t Row(int r) { return static_cast<size_t>(r); }
  bool Changed(int r) const { return first_[Row(r)] <= last_[Row(r)]; }
  // Equal cells from column left through right of new row a and old row b.
  bool SameCells(int a, int b, int left, int right) const {
    return std::memcmp(new_screen_ + Row(a) * row_bytes_ + left * 2,
                       old_screen_ + Row(b) * row_bytes_ + left * 2,
                       static_cast<size_t>(right - left + 1) * 2) == 0;
  }
  // A row fits a move when its changed columns show the old row it comes from.
  bool Fits(int row, int shift) const {
    const int from = row + shift;
    if (from < 0 || from >= rows_) return false;
    return !Changed(row) || SameCells(row, from, first_[Row(row)], last_[Row(row)]);
  }

  // The stretches of rows start..end - 1 that hold over the whole span of
  // columns; each that moves enough changed cells is a candidate.
  void SearchRun(int start, int end, int left, int right, int shift) {
    int run_start = start;
    for (int row = start; row <= end; ++row) {
      if (row < end && SameCells(row, row + shift, left, right)) continue;
      Consider(run_start, row, left, right, shift);
      run_start = row + 1;
    }
  }

  void Consider(int start, int end, int left, int right, int shift) {
    int matched_rows = 0, cells = 0;
    for (int k = start; k < end; ++k) {
      if (!Changed(k)) continue;
      ++matched_rows;
      cells += last_[Row(k)] - first_[Row(k)] + 1;
    }
    if (matched_rows < kMinimumRows || (best_ && cells <= best_->cells_matched)) return;
    ScreenScroll s;
    s.left = left;
    s.right = right;
    s.shift = shift;
    s.cells_matched = cells;
    // The rectangle covers the rows shown and the rows they come from.
    s.top = shift > 0 ? start : start + shift;
    s.bottom = shift > 0 ? end - 1 + shift : end - 1;
    best_ = s;
  }

  const uint8_t* old_screen_;
  const uint8_t* new_screen_;
  int columns_, rows_;
  size_t row_bytes_;
  std::vector<int> first_, last_;
  std::optional<ScreenScroll> best_;
};

}  // namespace

std::optional<ScreenScroll> FindScreenScroll(const uint8_t* old_screen, const uint8_t* new_screen,
                                             int columns, int rows, int max_shift) {
  ScrollSearch search(old_screen, new_screen, columns, rows);
  if (search.FindChanges() < kMinimumRows) return std::nullopt;
  max_shift = std::min(max_shift, rows - 1);
  for (int distance = 1; distance <= max_shift; ++distance) {
    search.SearchShift(distance);
    search.SearchShift(-distance);
  }
  return search.Best();
}

}  // namespace quelt
