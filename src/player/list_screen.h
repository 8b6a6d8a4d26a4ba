// The views of the player that are lists to scroll: the samples and instruments
// with their whole names, and the song's message. Each is a frame of its own
// under the song's header, its lines scrolled by the cursor keys.
#pragma once

#include <string>
#include <vector>

#include "machine/cell_grid.h"
#include "player/status_screen.h"

namespace quelt::player {

// One line of a list, in code page 437: a heading, or a line under one.
struct ListLine {
  std::string text;
  bool heading = false;
};

// The lines of the view `view.screen` for a list `width` cells wide: names
// numbered from 1 under a heading each for the instruments and the samples; the
// message's lines, a line longer than the width broken at a blank where it has
// one. Controls are shown as blanks.
std::vector<ListLine> ListLines(const StatusView& view, int width);

// The list's area on a grid of that size: where its lines start, how wide and
// how many rows. `framed` where the grid has the panels' room.
struct ListArea {
  bool framed = false;
  int column = 1, row = 1, width = 0, rows = 0;
};
ListArea ListAreaOf(int columns, int rows);

// The first line the view can show at the top, so that the last line is at the
// bottom at most: 0 for a list that fits.
int LastScroll(const StatusView& view, int columns, int rows);

// Draws the list's frame and its name (around the lines, where framed) and the
// lines from view.scroll on.
void DrawList(CellGrid& grid, const StatusView& view);

}  // namespace quelt::player
