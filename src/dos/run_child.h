// The DOS "load and execute program" service, as the shell calls it.
#pragma once

#include <string_view>

#include "machine/machine.h"

namespace quelt {

// Runs program (a DOS path, cut to 79 characters) with the command tail (cut to
// 126 characters) in the DOS current directory, through the current machine, and
// returns how it ended. Nothing is written to the screen.
ChildResult RunChild(std::string_view program, std::string_view tail);

}  // namespace quelt
