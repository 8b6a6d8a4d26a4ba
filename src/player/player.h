// One run of the player: load the song, then render it to a WAV file or play it on
// the sound device with the status screen and the keys, until it ends or is
// stopped; then the next file named, if any.
//
// Folder src/player: the player program beside the shell. It may use
// src/machine, the terminal's folders (src/terminal_link, src/terminal_render,
// src/terminal_decode) and the toolkit's panel drawing (src/tui/
// screen_primitives), never the shell, the file list, the actions or the DOS view.
#pragma once

#include "player/options.h"

namespace quelt::player {

constexpr int kExitPlayed = 0;
constexpr int kExitBadFile = 1;
constexpr int kExitNoDevice = 2;

// Runs the player for a parsed command line of action kPlay: each file named,
// in their order or shuffled; a file that cannot be played is reported and
// passed over, and the status is then kExitBadFile once the others have played.
// Returns the exit status. Messages go to stderr, one line each, starting with
// "dmp: " (while the status screen is shown, once the terminal is given back).
int RunPlayer(const CommandLine& line);

}  // namespace quelt::player
