// Starting host programs for RunChild: the DOS program path is turned into a host
// path and the program is executed directly (never through a host shell), with
// the command tail as its one argument (none when the tail is empty), in the
// current directory, inheriting the terminal.
#pragma once

#include "machine/machine.h"

namespace quelt {

// Runs the child and waits for it. Returns its exit status (128 + the signal
// for a child killed by one), or -1 when it could not be started; nothing is
// written then. SIGINT and SIGQUIT are ignored by the caller while it runs, so
// Ctrl+C reaches the child alone; the child starts with every signal at its
// default. The aliases of this run are handed to the child (ExportDosNames), and
// the terminal's foreground is taken back if the child kept it.
int SpawnChild(const ChildRun& run);

// The process id of the child SpawnChild is waiting for, or 0. Safe to call from
// a signal handler (one that passes a request to end on to the child).
int RunningChildPid();

}  // namespace quelt
