// dmp [options] file: the module player.
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "player/info_mode.h"
#include "player/options.h"
#include "player/player.h"
#include "terminal_link/terminal_text.h"
#include "terminal_link/terminal_trace.h"

int main(int argc, char** argv) {
  using namespace quelt::player;
  std::vector<std::string> args(argv + 1, argv + argc);
  CommandLine line = ParseCommandLine(args);
  for (const std::string& warning : line.warnings) {
    std::fprintf(stderr, "dmp: warning: %s\n", quelt::TerminalSafeText(warning).c_str());
  }
  switch (line.action) {
    case CommandAction::kHelp:
      std::fputs(HelpText().c_str(), stdout);
      return kExitPlayed;
    case CommandAction::kVersion:
      std::fputs(VersionText().c_str(), stdout);
      return kExitPlayed;
    case CommandAction::kUsageError:
      std::fprintf(stderr, "dmp: %s\n", quelt::TerminalSafeText(line.error).c_str());
      return kExitBadFile;
    case CommandAction::kPlay:
    case CommandAction::kInfo:
      break;
  }
  // A trace of the terminal, when QUELT_TRACE asks for one (a file refused is
  // said once, and the player plays untraced).
  if (line.action == CommandAction::kPlay) {
    if (const std::string refused = quelt::OpenTrace("dmp", QUELT_VERSION); !refused.empty())
      std::fprintf(stderr, "%s\n", refused.c_str());
  }
  std::fflush(stderr);
  // Loading reports memory running out as a bad file; this catches it, or an
  // error of the library, anywhere else (the terminal is given back as the
  // stack unwinds).
  try {
    return line.action == CommandAction::kInfo ? RunInfo(line) : RunPlayer(line);
  } catch (const std::bad_alloc&) {
    std::fputs("dmp: not enough memory\n", stderr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dmp: %s\n", quelt::TerminalSafeText(e.what()).c_str());
  }
  return kExitBadFile;
}
