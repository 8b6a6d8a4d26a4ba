#include "shell/program_options.h"

#include <string_view>

namespace quelt {

ProgramOptions ParseProgramOptions(int argc, const char* const* argv) {
  ProgramOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      options.action = ProgramOptions::Action::kHelp;
      return options;  // help wins over everything after it
    }
    if (arg == "--version" || arg == "-V") {
      options.action = ProgramOptions::Action::kVersion;
      return options;
    }
    options.action = ProgramOptions::Action::kRefuse;
    options.refusal = arg.starts_with('-')
                          ? "quelt: unknown option '" + std::string(arg) + "'"
                          : "quelt: unexpected argument '" + std::string(arg) + "'";
    return options;
  }
  return options;
}

std::string ProgramUsage() {
  return "Usage: quelt [--help | --version]\n"
         "\n"
         "A DOS-style text-mode shell for Linux terminals: an 80x25 file browser\n"
         "that tags module files and plays them with dmp. Start it in the directory\n"
         "to browse; it keeps its one setting, the player options, in QUELT.CFG there.\n"
         "\n"
         "  -h, --help     show this help and exit\n"
         "  -V, --version  show the version and exit\n"
         "\n"
         "Keys: arrows move, Space tags, Enter plays, F1-F8 the actions shown on\n"
         "the screen, Esc leaves. See quelt(1).\n";
}

std::string ProgramVersionLine() {
  return std::string("quelt ") + QUELT_VERSION + "\n";
}

}  // namespace quelt
