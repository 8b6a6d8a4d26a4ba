// The pattern view: the rows around the one playing, each channel's note,
// instrument, volume and effect as the library writes them ("C-5 01 v64 A0F"),
// the playing row in the middle, highlighted, moving with the song; as many
// channels as fit, from the first.
#pragma once

#include <string>
#include <vector>

#include "machine/cell_grid.h"
#include "player/status_screen.h"

namespace quelt::player {

// A cell's text in full; a narrower one is cut to the note, instrument and
// volume, then to the note alone.
constexpr int kPatternCellWidth = 13;

// What the view shows on a grid of that size: how many rows of the pattern,
// how many channels, each `cell_width` wide.
struct PatternArea {
  bool framed = false;
  int column = 1, row = 1, rows = 0;
  int channels = 0, cell_width = kPatternCellWidth;
};
PatternArea PatternAreaOf(int columns, int rows, int song_channels);

// The rows to ask the song for, so that the playing row is in the middle.
int PatternFirstRow(const PatternArea& area, int playing_row);

// The frame and the channel numbers (what stays); the rows (what moves).
void DrawPatternBackground(CellGrid& grid, const StatusView& view);
void DrawPatternRows(CellGrid& grid, const StatusView& view);

}  // namespace quelt::player
