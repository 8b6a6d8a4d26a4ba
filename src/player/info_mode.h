// dmp --info FILE...: what each module holds, printed as "key: value" lines (a
// blank line between files), without opening a sound device.
#pragma once

#include <string>

#include "player/options.h"
#include "player/song.h"

namespace quelt::player {

// The lines printed for one loaded file (`name` as given).
std::string InfoText(const std::string& name, const SongInfo& info);

// Prints every file's lines on stdout; a file that cannot be read gets its reason
// on stderr. Returns 0, or 1 when a file could not be read.
int RunInfo(const CommandLine& line);

}  // namespace quelt::player
