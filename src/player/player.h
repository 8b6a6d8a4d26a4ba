// One run of the player: load the song, then render it to a WAV file or play it on
// the sound device with the status screen and the keys, until it ends or is stopped.
#pragma once

#include "player/options.h"

namespace quelt::player {

constexpr int kExitPlayed = 0;
constexpr int kExitBadFile = 1;
constexpr int kExitNoDevice = 2;

// Runs the player for a parsed command line of action kPlay; returns the exit status.
// Messages go to stderr, one line each, starting with "dmp: ".
int RunPlayer(const CommandLine& line);

}  // namespace quelt::player
