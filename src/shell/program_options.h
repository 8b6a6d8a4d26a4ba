// QUELT's command line: at most one directory to list, or --help or --version
// alone, which answer and end the program before the terminal or the disk is
// touched, or --terminal-report alone, which asks the terminal what a start
// asks, gives it back and prints what it found; anything else is refused with
// the usage.
#pragma once

#include <string>

namespace quelt {

struct ProgramOptions {
  enum class Action { kRun, kHelp, kVersion, kTerminalReport, kRefuse };
  Action action = Action::kRun;
  std::string refusal;    // the one line that says what was wrong (kRefuse)
  std::string directory;  // the directory to list, as given (kRun); empty: the current one
};

ProgramOptions ParseProgramOptions(int argc, const char* const* argv);

// The usage text, ending in a line end.
std::string ProgramUsage();
// "quelt 1.1", then the copyright and the licence line, each with a line end.
std::string ProgramVersionLine();

}  // namespace quelt
