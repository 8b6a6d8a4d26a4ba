#include "terminal_link/terminal_capability.h"

#include <fcntl.h>
#include <unistd.h>

// term.h defines a macro for every capability name; it comes last and stays in
// this file.
#include <curses.h>
#include <term.h>

namespace quelt {

namespace {

bool HasString(const char* name) {
  const char* value = tigetstr(name);
  return value != nullptr && value != reinterpret_cast<const char*>(-1);
}

}  // namespace

bool FullScreenTerminal(const char* term, std::string* reason) {
  if (term == nullptr || *term == '\0') {
    *reason = "TERM is not set";
    return false;
  }
  // setupterm only reads the entry; the descriptor it is given is used for no
  // more than a look at the settings, so it gets /dev/null rather than the
  // terminal.
  int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  int status = 0;
  // Status 1: the entry was found (a hardcopy terminal's too, for which the call
  // itself fails); 0 and -1: no such type, no database.
  setupterm(term, fd, &status);
  const bool found = status == 1 && cur_term != nullptr;
  bool able = true;
  if (found) {
    if (tigetflag("hc") > 0) {
      *reason = std::string("TERM=") + term + " is a hardcopy terminal";
      able = false;
    } else if (!HasString("cup")) {
      *reason = std::string("TERM=") + term + " cannot place the cursor";
      able = false;
    }
  }
  if (cur_term != nullptr) del_curterm(cur_term);
  if (fd >= 0) close(fd);
  return able;
}

}  // namespace quelt
