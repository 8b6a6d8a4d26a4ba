// quelt-command: the command interpreter QUELT names in COMSPEC when the host
// has none. "/C command line" runs one program through the DOS view; with no
// command tail it runs the user's shell until EXIT is typed.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "command/command_line.h"
#include "command/interactive_shell.h"
#include "dos/dos.h"

int main(int argc, char** argv) {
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
    quelt::ImportDosNames();
    return quelt::command::RunInteractiveShell();
  }
  if (tail[start] == '/' && start + 1 < tail.size() &&
      (tail[start + 1] == 'C' || tail[start + 1] == 'c')) {
    const char* home = std::getenv("HOME");
    quelt::InitDosDisk(home ? home : "");
    quelt::ImportDosNames();
    return quelt::command::RunCommandLine(std::string_view(tail).substr(start + 2));
  }
  std::fputs("Usage: quelt-command [/C command line]\n", stderr);
  return 1;
}
