// QUELT on the terminal: the DOS view of the disk, the terminal machine, the
// shell, and the terminal given back as it was.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "dos/dos.h"
#include "host/terminal_machine.h"
#include "machine/console.h"
#include "machine/cp437.h"
#include "shell/main_screen.h"
#include "shell/program_home.h"
#include "shell/program_options.h"
#include "shell/shell_loop.h"
#include "state/globals.h"
#include "terminal_link/terminal_text.h"
#include "terminal_link/terminal_trace.h"

namespace {

// Why a directory cannot be listed: it cannot be read (no read permission), or
// its entries cannot be looked at (no search permission); empty when it can.
std::string UnlistableReason(const std::filesystem::path& dir) {
  DIR* listing = opendir(dir.c_str());
  if (listing == nullptr) return std::strerror(errno);
  closedir(listing);
  if (faccessat(AT_FDCWD, dir.c_str(), X_OK, AT_EACCESS) != 0) return std::strerror(errno);
  return {};
}

// The DOS path of the directory named on the command line (a host path, relative
// to the current directory), or why it cannot be listed.
std::optional<std::string> ListedDirectory(const std::string& given, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path path = fs::absolute(given, ec).lexically_normal();
  if (path.has_relative_path() && !path.has_filename()) path = path.parent_path();
  struct stat st;
  if (ec || stat(path.c_str(), &st) != 0) {
    *error = "cannot list '" + given + "': " + std::strerror(ec ? ec.value() : errno);
    return std::nullopt;
  }
  if (!S_ISDIR(st.st_mode)) {
    *error = "cannot list '" + given + "': not a directory";
    return std::nullopt;
  }
  if (const std::string reason = UnlistableReason(path); !reason.empty()) {
    *error = "cannot list '" + given + "': " + reason;
    return std::nullopt;
  }
  std::optional<std::string> dos = quelt::DosPathOf(path.string());
  if (!dos) {
    *error = "cannot list '" + given + "': it has no DOS path";
    return std::nullopt;
  }
  if (dos->size() > quelt::kDirCapacity) {
    *error = "the DOS path " + quelt::Cp437ToUtf8(*dos) + " of '" + given + "' is longer than " +
             std::to_string(quelt::kDirCapacity) + " characters";
    return std::nullopt;
  }
  return dos;
}

// --terminal-report: the terminal asked what a start asks and given back, then
// what it answered printed; 1 without a terminal that can show the screen.
int ReportTerminal() {
  std::string error;
  std::unique_ptr<quelt::TerminalMachine> machine = quelt::TerminalMachine::Open(&error);
  if (machine == nullptr) {
    std::fprintf(stderr, "quelt: %s\n", quelt::TerminalSafeText(error).c_str());
    return 1;
  }
  // The screen left as a start that ends at once leaves it.
  quelt::MoveCursor(1, machine->StartCursorRow());
  const std::string report = machine->TerminalReport();
  machine.reset();
  std::fputs(report.c_str(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quelt;

  // Answered before anything else: no terminal set-up, no file read or written.
  const ProgramOptions options = ParseProgramOptions(argc, argv);
  switch (options.action) {
    case ProgramOptions::Action::kHelp:
      std::fputs(ProgramUsage().c_str(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case ProgramOptions::Action::kVersion:
      std::fputs(ProgramVersionLine().c_str(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case ProgramOptions::Action::kRefuse:
      std::fprintf(stderr, "%s\n%s", options.refusal.c_str(), ProgramUsage().c_str());
      return 2;
    case ProgramOptions::Action::kRun:
    case ProgramOptions::Action::kTerminalReport:
      break;
  }

  // A trace of the terminal, when QUELT_TRACE asks for one; a file refused is
  // said once, and the programs QUELT starts do without one too.
  if (const std::string refused = OpenTrace("quelt", QUELT_VERSION); !refused.empty()) {
    std::fprintf(stderr, "%s\n", refused.c_str());
    unsetenv(kTraceVariable);
  }
  if (options.action == ProgramOptions::Action::kTerminalReport) return ReportTerminal();

  const char* home = std::getenv("HOME");
  // The start directory is where the interpreter of F7 starts and where QUELT
  // ends. One that is gone (removed while a shell still sat in it) has no path:
  // starting anywhere else would leave the user somewhere they never were.
  if (!InitDosDisk(home != nullptr ? home : "")) {
    std::fprintf(stderr,
                 "quelt: the current directory no longer exists; start QUELT from an existing "
                 "directory.\n");
    return 1;
  }

  // The shell keeps the start directory's path in 60 characters; a longer one
  // would be cut and point elsewhere.
  const std::string start_dir = GetCurrentDir();
  if (start_dir.size() > kDirCapacity) {
    std::fprintf(stderr,
                 "quelt: the start directory's DOS path %s is longer than %zu characters; "
                 "start QUELT from a directory with a shorter path.\n",
                 Cp437ToUtf8(start_dir).c_str(), kDirCapacity);
    return 1;
  }

  // The directory named on the command line is listed first.
  if (!options.directory.empty()) {
    std::string error;
    const std::optional<std::string> dir = ListedDirectory(options.directory, &error);
    if (!dir) {
      std::fprintf(stderr, "quelt: %s\n", TerminalSafeText(error).c_str());
      return 1;
    }
    SetFirstListedDirectory(*dir);
  }

  // QUELT.CFG and the player's folder: QUELT_HOME, or the user's own folders;
  // never the start directory, whose files came with the modules.
  {
    std::string error;
    ProgramHome program_home;
    if (!FindProgramHome(&program_home, &error)) {
      std::fprintf(stderr, "quelt: %s\n", TerminalSafeText(error).c_str());
      return 1;
    }
    ConfigDir = program_home.config_dir;
    PlayerDir = program_home.player_dir;
  }

  // A save of QUELT.CFG that was killed outright left its temporary file beside it.
  RemoveAbandonedFiles(ConfigDir);

  std::string error;
  std::unique_ptr<TerminalMachine> machine = TerminalMachine::Open(&error);
  if (machine == nullptr) {
    std::fprintf(stderr, "quelt: %s\n", TerminalSafeText(error).c_str());
    return 1;
  }
  // The DOS screen holds nothing of what the terminal showed: it starts blank
  // (the machine opens on a reset console), with the cursor on the row the
  // terminal's cursor is on, as a shorter terminal shows that screen.
  ScreenSpareRows = kDosScreenSpareRows;
  MoveCursor(1, machine->StartCursorRow());
  machine->SetFarewellLine(BannerLine());

  const int status = RunShell();

  machine.reset();  // gives the terminal back, the banner under what it showed
  return status;
}
