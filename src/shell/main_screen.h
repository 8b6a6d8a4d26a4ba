#pragma once

#include <string>

namespace quelt {

// Sets StartDir, WorkDir and FileMask and draws the main screen.
void DrawMainScreen();
// The 80-character title line (also the play-queue screen's first row).
std::string TitleLine();

}  // namespace quelt
