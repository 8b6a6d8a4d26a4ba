/*
 * Turns the command line into one ProgramOptions value and builds the help and version texts that
 * main prints. ParseProgramOptions walks the arguments once from the left and returns at the first
 * mistake or standalone option. A refusal is returned as data through Refuse, and main picks the
 * stream and the exit code.
 */
#include "shell/program_options.h"

#include <string_view>

#include "base/restrict_warning.h"
#include "terminal_link/terminal_text.h"

namespace quelt {

namespace {

// An argument as a refusal quotes it: a control byte in it (an escape sequence
// typed on the command line) is shown as \xNN, never sent to the terminal.
QUELT_RESTRICT_FALSE_POSITIVE_BEGIN
std::string Quoted(std::string_view arg) {
  return "'" + TerminalSafeText(arg) + "'";
}
QUELT_RESTRICT_FALSE_POSITIVE_END

ProgramOptions Refuse(std::string refusal) {
  // Starts from fresh options, so a directory read before the mistake is not carried along with
  // the refusal.
  ProgramOptions options;
  options.action = ProgramOptions::Action::kRefuse;
  options.refusal = std::move(refusal);
  return options;
}

}  // namespace

ProgramOptions ParseProgramOptions(int argc, const char* const* argv) {
  ProgramOptions options;
  bool options_ended = false;  // after "--" every argument is a directory
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Only the first "--" ends the options; a second one falls through and is taken as a directory
    // named "--".
    if (!options_ended && arg == "--") {
      options_ended = true;
      continue;
    }
    // A lone "-" counts as a directory of that name. After "--" even "--help" gets past this test
    // and can be listed.
    if (!options_ended && arg.starts_with('-') && arg != "-") {
      const bool help = arg == "--help" || arg == "-h";
      const bool version = arg == "--version" || arg == "-V";
      const bool report = arg == "--terminal-report";
      // Past this line arg is one of five known spellings, so the next refusal can print it
      // without Quoted.
      if (!help && !version && !report) return Refuse("quelt: unknown option " + Quoted(arg));
      // These options stand alone: anything beside them is a mistake.
      if (argc != 2) return Refuse("quelt: " + std::string(arg) + " takes no other argument");
      options.action = help      ? ProgramOptions::Action::kHelp
                       : version ? ProgramOptions::Action::kVersion
                                 : ProgramOptions::Action::kTerminalReport;
      return options;
    }
    // An empty directory field doubles as the mark that none was given yet, so an empty argument
    // has to be refused: stored, it would read as no directory at all.
    if (!options.directory.empty() || arg.empty())
      return Refuse("quelt: unexpected argument " + Quoted(arg));
    options.directory = std::string(arg);
  }
  return options;
}

std::string ProgramUsage() {
  return "Usage: quelt [DIRECTORY]\n"
         "       quelt --help | --version | --terminal-report\n"
         "\n"
         "A DOS-style text-mode shell for Linux terminals: an 80x25 file browser\n"
         "that tags module files and plays them with dmp. It lists DIRECTORY, or\n"
         "the current directory; it keeps its one setting, the player options, in\n"
         "QUELT.CFG in $XDG_CONFIG_HOME/quelt (~/.config/quelt), or in $QUELT_HOME,\n"
         "whose DMP is then the player.\n"
         "\n"
         "  -h, --help         show this help and exit\n"
         "  -V, --version      show the version and exit\n"
         "  --terminal-report  ask the terminal what a start asks, give it back,\n"
         "                     print what it answered and exit\n"
         "\n"
         "QUELT_TRACE=FILE appends to FILE what the terminal sends, the tokens\n"
         "made of it, the start's questions and answers and the profile chosen,\n"
         "for a report of a terminal that misbehaves (dmp too). A FILE that\n"
         "cannot be opened is said in one line; QUELT then runs without a trace.\n"
         "\n"
         "Keys: arrows move, Space tags, Enter plays, F1-F8 the actions shown on\n"
         "the screen, Esc leaves. See quelt(1).\n";
}

std::string ProgramVersionLine() {
  // Adjacent literals are joined by the compiler, so the three macros must expand to string
  // literals.
  return "quelt " QUELT_VERSION "\n" QUELT_COPYRIGHT "\n" QUELT_LICENCE "\n";
}

}  // namespace quelt
