// The interactive form of the command interpreter: the user's own shell, set up
// so that EXIT, typed in any case, leaves it.
#pragma once

#include <string>
#include <vector>

namespace quelt::command {

// The spellings of "exit" in other cases than all small letters (EXIT, Exit, ...).
std::vector<std::string> OtherSpellingsOfExit();

// Replaces this process with the shell ($SHELL, else /bin/sh) in the current
// directory. Returns only when no shell could be started, with an exit code.
int RunInteractiveShell();

}  // namespace quelt::command
