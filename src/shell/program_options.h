// The options on QUELT's command line. QUELT itself takes none: --help and
// --version answer and end the program before the terminal or the disk is
// touched, anything else is refused with the usage.
#pragma once

#include <string>

namespace quelt {

struct ProgramOptions {
  enum class Action { kRun, kHelp, kVersion, kRefuse };
  Action action = Action::kRun;
  std::string refusal;  // the one line that says what was wrong (kRefuse)
};

ProgramOptions ParseProgramOptions(int argc, const char* const* argv);

// The usage text, ending in a line end.
std::string ProgramUsage();
// "quelt 1.0" and a line end.
std::string ProgramVersionLine();

}  // namespace quelt
