#pragma once

#include <string>

namespace quelt {

// Sets StartDir, WorkDir and FileMask and draws the main screen. WorkDir is the
// directory given to SetFirstListedDirectory when it can be made current, else
// StartDir.
void DrawMainScreen();

// The DOS path of the directory the first list is to show (the one named on
// QUELT's command line); empty for the start directory.
void SetFirstListedDirectory(std::string dos_dir);

}  // namespace quelt
