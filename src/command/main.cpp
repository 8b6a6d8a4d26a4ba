// quelt-command: the command interpreter QUELT names in COMSPEC when the host
// has none. "/C command line" runs one program through the DOS view; with no
// command tail it runs the user's shell until EXIT is typed.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "command/child_report.h"
#include "command/command_line.h"
#include "command/interactive_shell.h"
#include "dos/dos.h"

namespace {

constexpr char kUsage[] =
    "Usage: quelt-command [/C command line]\n"
    "       quelt-command --help | --version\n"
    "\n"
    "The command interpreter of QUELT. /C runs one command line through the DOS\n"
    "view of the disk and exits with its status; without arguments it runs your\n"
    "shell until EXIT is typed.\n";

}  // namespace

int main(int argc, char** argv) {
  // Answered before the disk is looked at. Only the first argument counts, so a
  // /C command line may hold these words for the program it runs.
  if (argc == 2) {
    const std::string_view arg = argv[1];
    if (arg == "--help" || arg == "-h" || arg == "/?") {
      std::fputs(kUsage, stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (arg == "--version" || arg == "-V") {
      std::fputs("quelt-command " QUELT_VERSION "\n" QUELT_COPYRIGHT "\n" QUELT_LICENCE "\n",
                 stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
  }

  // Taken at once: no program started from here may write to it.
  quelt::command::TakeReportDescriptor();
  // The tail arrives as one argument from a DOS-style caller; words given
  // separately (from a host shell) are joined the same way.
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  while (!tail.empty() && (tail.back() == '\r' || tail.back() == '\n')) tail.pop_back();
  size_t start = tail.find_first_not_of(" \t");
  if (start == std::string::npos) {
    const char* home = std::getenv("HOME");
    quelt::InitDosDisk(home ? home : "");
    quelt::ImportProgramDrives();
    quelt::ImportDosNames();
    return quelt::command::RunInteractiveShell();
  }
  if (tail[start] == '/' && start + 1 < tail.size() &&
      (tail[start + 1] == 'C' || tail[start + 1] == 'c')) {
    const char* home = std::getenv("HOME");
    quelt::InitDosDisk(home ? home : "");
    quelt::ImportProgramDrives();
    quelt::ImportDosNames();
    return quelt::command::RunCommandLine(std::string_view(tail).substr(start + 2));
  }
  std::fputs(kUsage, stderr);
  quelt::command::ReportFailure(2, "Usage: quelt-command [/C command line]");
  return 2;
}
