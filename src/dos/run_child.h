// The DOS "load and execute program" service, as the shell calls it.
#pragma once

#include <cstddef>
#include <string_view>

#include "machine/machine.h"

namespace quelt {

// The longest program path and command tail a child is started with.
constexpr size_t kMaxProgramPath = 79;
constexpr size_t kMaxCommandTail = 126;

// Runs program (a DOS path, cut to kMaxProgramPath characters) with the command
// tail (cut to kMaxCommandTail characters) in the DOS current directory, through the current
// machine, and returns how it ended. Nothing is written to the screen.
// With for_user, the child is the user's command interpreter (ChildRun::for_user).
ChildResult RunChild(std::string_view program, std::string_view tail, bool for_user = false);

}  // namespace quelt
