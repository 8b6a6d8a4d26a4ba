// Whether a module has anything to play. A file cut off before its pattern or
// sample data still opens, and then renders nothing but silence for the length
// of its order list; such a file is refused instead of being played.
#pragma once

#include <vector>

namespace quelt::player {

// True when the module in `data` (which opens) renders at least one sample that
// is not zero within its first play through, or within the first twenty minutes
// of it. Renders on its own copy of the module, at a low rate, stopping at the
// first sound, so a song that starts at once costs next to nothing.
bool ModuleHasSound(const std::vector<char>& data);

}  // namespace quelt::player
