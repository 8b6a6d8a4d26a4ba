#pragma once

namespace quelt {

// Sets StartDir, WorkDir and FileMask and draws the main screen.
void DrawMainScreen();

}  // namespace quelt
