// The help screen: every key of every view of the player, with what it does.
// It stands still while the song plays on; any key goes back.
#pragma once

#include "machine/cell_grid.h"
#include "player/status_screen.h"

namespace quelt::player {

// Draws the help over the whole of `grid`: the title line, the keys (framed
// where the grid has the panels' room) and a legend that says how to go back.
void DrawHelpScreen(CellGrid& grid, const StatusView& view);

}  // namespace quelt::player
