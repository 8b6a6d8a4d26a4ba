// The status screen shown while a song plays, in the shell's look: a title line,
// blue panels with the shell's frame, and a key legend on the bottom row. It
// fits the terminal: on one too small for the panels it shows one line a part,
// as many parts as fit in the order of their importance.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "machine/cell_grid.h"
#include "player/options.h"
#include "player/song.h"

namespace quelt::player {

// What the screen shows under the song's header: the channels' levels beside
// the names (the picture of old), the pattern playing, every sample and
// instrument, or the message.
enum class ScreenView { kChannels, kPattern, kNames, kMessage };

struct StatusView {
  std::string file_name;
  std::string playlist;  // where the file is among several played ("file 2/3"); else empty
  SongInfo info;
  SongPosition position;
  std::vector<float> shown_levels;  // smoothed levels, one a channel
  PlayerSettings settings;
  int volume_offset_mb = 0;
  bool paused = false;
  bool help = false;  // the help screen stands in place of the view
  ScreenView screen = ScreenView::kChannels;
  int scroll = 0;              // the first line a list view shows
  PatternLines pattern_lines;  // the pattern view's rows at the last frame
};

// The view Tab goes to from `screen`.
ScreenView NextView(ScreenView screen);
// The views the cursor keys scroll.
bool IsListView(ScreenView screen);

// The panels need 80 columns and this many rows (fewer than 25 shorten the
// panels of levels and names).
constexpr int kFullScreenRows = 14;

// The grid the status screen is drawn in on a terminal of that size: at most 80
// columns, at most 25 rows (-Z50: 50), never more than the terminal has.
std::pair<int, int> StatusGridSize(int terminal_columns, int terminal_rows, int screen_rows);

// The grid `view` is drawn in: the channel view's as above; the other views and
// the help take the whole terminal (up to 255 columns and rows), to show more
// channels, rows and longer lines.
std::pair<int, int> ViewGridSize(const StatusView& view, int terminal_columns, int terminal_rows,
                                 int screen_rows);

// Draws the whole screen into `grid`: the panels on one of 80 columns and at
// least kFullScreenRows rows, else the parts that fit, one a line.
void DrawStatusScreen(CellGrid& grid, const StatusView& view);

// The same screen in two parts, for drawing many frames of one song: the
// background, what stays the same while the song plays on a grid of one size
// (the panels, the song's file, title, format, channels and output, the names,
// the keys), and the changes drawn over a copy of it (the state, position,
// speed, volume, time and levels). A background drawn once, with the changes of
// any moment over it, is the picture DrawStatusScreen draws for that moment.
void DrawStatusBackground(CellGrid& grid, const StatusView& view);
void DrawStatusChanges(CellGrid& grid, const StatusView& view);

// "mm:ss", or "h:mm:ss" from an hour on.
std::string FormatTime(double seconds);

// How many cells of a level bar `width` wide a level lights.
int LitCells(float level, int width);

}  // namespace quelt::player
