// The status screen shown while a song plays, in the shell's look: a title line,
// blue panels with the shell's frame, and a key legend on the bottom row.
#pragma once

#include <string>
#include <vector>

#include "player/options.h"
#include "player/song.h"
#include "player/text_canvas.h"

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

// Draws the whole screen into `canvas` (80 columns; 25 or 50 rows).
void DrawStatusScreen(TextCanvas& canvas, const StatusView& view);

// "mm:ss", or "h:mm:ss" from an hour on.
std::string FormatTime(double seconds);

// How many cells of a level bar `width` wide a level lights.
int LitCells(float level, int width);

}  // namespace quelt::player
