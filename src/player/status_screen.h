// The status screen shown while a song plays, in the shell's look: a title line,
// blue panels with the shell's frame, and a key legend on the bottom row.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "machine/cell_grid.h"
#include "player/options.h"
#include "player/song.h"

namespace quelt::player {

struct StatusView {
  std::string file_name;
  SongInfo info;
  SongPosition position;
  std::vector<float> shown_levels;  // smoothed levels, one a channel
  PlayerSettings settings;
  int volume_offset_mb = 0;
  bool paused = false;
};

// Draws the whole screen into `grid` (80 columns; 25 to 50 rows).
void DrawStatusScreen(CellGrid& grid, const StatusView& view);

// Text from a module (UTF-8) turned into code page 437; what it lacks becomes '?'.
std::string Utf8ToCp437(std::string_view utf8);

// "mm:ss", or "h:mm:ss" from an hour on.
std::string FormatTime(double seconds);

// How many cells of a level bar `width` wide a level lights.
int LitCells(float level, int width);

}  // namespace quelt::player
