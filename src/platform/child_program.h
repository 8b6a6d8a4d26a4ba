// Starting host programs for RunChild: the DOS program path is turned into a host
// path and the program is executed directly (never through a host shell), with
// the command tail as its one argument (none when the tail is empty), in the
// current directory, inheriting the terminal.
#pragma once

#include "platform/machine.h"

namespace quelt {

// Runs the child and waits for it. Returns its exit status, or -1 when it could
// not be started. SIGINT and SIGQUIT are ignored by the caller while it runs, so
// Ctrl+C reaches the child alone.
int SpawnChild(const ChildRun& run);

}  // namespace quelt
