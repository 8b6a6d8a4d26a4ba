#pragma once

#include <string>

namespace quelt {

// The 80-character title line of the main screen (also the play-queue screen's first row).
std::string TitleLine();

}  // namespace quelt
