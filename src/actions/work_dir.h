// Whether the bare file names of the list may be used: they name files of
// WorkDir, so only while WorkDir is the current directory.
#pragma once

namespace quelt {

// True when the DOS current directory is WorkDir (and WorkDir still exists).
// False after WorkDir could not be made current again, for instance when it was
// removed from the command interpreter.
bool CurrentDirIsWorkDir();

}  // namespace quelt
