/*
 * Lays out and draws the pattern view on a character grid. PatternAreaOf turns the grid's size and
 * the song's channel count into one layout, which both drawing functions work out again from the
 * canvas, so headings and rows line up as long as they get the same size and channel count. The
 * background can be drawn once and kept; the rows go over a copy of it for each frame, placed
 * around the playing row by PatternFirstRow.
 */
#include "player/pattern_screen.h"

#include <algorithm>

#include "machine/console.h"
#include "player/status_frame.h"
#include "tui/screen_primitives.h"

namespace quelt::player {

namespace {

// The header panel takes rows 2-8 of a framed screen; the pattern's frame is
// under it, its first row the channels' numbers.
constexpr int kFrameTop = 9;
constexpr int kRowNumberWidth = 4;  // "063 "
constexpr uint8_t kPlayingAttr = 0x3F;

}  // namespace

PatternArea PatternAreaOf(int columns, int rows, int song_channels) {
  PatternArea area;
  area.framed = columns >= kScreenColumns && rows >= kFullScreenRows;
  int width = 0;
  if (area.framed) {
    area.column = 4;
    area.row = kFrameTop + 2;
    width = columns - 6;
    area.rows = rows - 1 - area.row;
  } else {
    area.column = 2;
    area.row = 3;
    width = columns - 2;
    area.rows = rows - area.row;
  }
  area.rows = std::max(area.rows, 0);
  width -= kRowNumberWidth;
  // Whole cells where one fits, else narrower ones: note, instrument and volume
  // (9), the note (3).
  for (int cell : {kPatternCellWidth, 9, 3}) {
    area.cell_width = cell;
    // n cells need n - 1 gaps, hence the + 1 on both sides: 70 columns hold (70 + 1) / 14 = 5
    // cells of 13.
    area.channels = std::clamp((width + 1) / (cell + 1), 0, std::max(song_channels, 0));
    // Stops at the first width that fits four channels, or all of a shorter song. Unframed at 40
    // columns, 34 are left for cells: 2 of 13, 3 of 9, so 8 of 3 are taken.
    if (area.channels >= std::min(song_channels, 4) || cell == 3) break;
  }
  return area;
}

// Negative near the pattern's start: with 13 rows and row 0 playing it is -6.
int PatternFirstRow(const PatternArea& area, int playing_row) {
  return playing_row - area.rows / 2;
}

void DrawPatternBackground(CellGrid& canvas, const StatusView& view) {
  const PatternArea area = PatternAreaOf(canvas.Columns(), canvas.Rows(), view.info.channels);
  if (area.framed) {
    DrawBoxOn(canvas.View(), 1, kFrameTop, static_cast<uint8_t>(canvas.Columns()),
              static_cast<uint8_t>(canvas.Rows() - 1));
    canvas.PutText(4, kFrameTop, " Pattern ", kLabelAttr);
  }
  // The channels' numbers over their cells, and how many there are in all.
  const int heading = area.row - 1;
  for (int c = 0; c < area.channels; ++c)
    canvas.PutText(area.column + kRowNumberWidth + c * (area.cell_width + 1), heading,
                   TwoDigits(c + 1), kLabelAttr);
  if (area.channels < view.info.channels) {
    const std::string more =
        std::to_string(area.channels) + " of " + std::to_string(view.info.channels) + " channels";
    const int right = area.framed ? canvas.Columns() - 3 : canvas.Columns() - 1;
    canvas.PutText(right + 1 - static_cast<int>(more.size()), area.framed ? kFrameTop : 2, more,
                   kDimAttr);
  }
}

void DrawPatternRows(CellGrid& canvas, const StatusView& view) {
  const PatternArea area = PatternAreaOf(canvas.Columns(), canvas.Rows(), view.info.channels);
  const PatternLines& lines = view.pattern_lines;
  const int first = PatternFirstRow(area, view.position.row);
  const int width = std::max(canvas.Columns() - (area.framed ? 3 : 1) - area.column + 1, 0);
  for (size_t i = 0; i < lines.rows.size(); ++i) {
    const int row_number = lines.first_row + static_cast<int>(i);
    // Placed by row number, not by index, so lines that begin later than the first row asked for
    // still land right.
    const int at = area.row + row_number - first;
    if (at < area.row || at >= area.row + area.rows) continue;
    const bool playing = row_number == view.position.row;
    const std::string text = TwoDigits(row_number, 3) + " " + lines.rows[i];
    canvas.PutText(area.column, at, text, playing ? kPlayingAttr : kValueAttr, width);
    // The playing row's bar goes across the whole area.
    const int end = area.column + static_cast<int>(text.size());
    if (playing && end < area.column + width)
      canvas.Fill(end, at, area.column + width - 1, at, ' ', kPlayingAttr);
  }
}

}  // namespace quelt::player
