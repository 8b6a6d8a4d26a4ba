// Starting host programs for RunChild: the DOS program path is turned into a host
// path and the program is executed directly (never through a host shell), with
// the command tail as its one argument (none when the tail is empty), in the
// current directory, inheriting the terminal.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "machine/machine.h"

namespace quelt {

// Runs the child and waits for it. Returns its exit status (128 + the signal
// for a child killed by one), or -1 when it could not be started; nothing is
// written then, but for a child not started because a descriptor it was to get
// could not be opened (too many open files): `report`, when given, is then the
// system's message for that. SIGINT and SIGQUIT are ignored by the caller while it runs, so
// Ctrl+C reaches the child alone; the child starts with every signal at its
// default. The aliases of this run are handed to the child (ExportDosNames), and
// the terminal's foreground is taken back if the child kept it.
//
// With `report` given, the child also gets a report descriptor (kChildReportVariable
// in base/handover.h). When it reported, the status returned is the reported
// one (the status of the program the interpreter ran) and `report` is its line;
// when it could not be started, `report` says why ("File not found", the
// system's reason; empty for an empty program path); otherwise it is left empty.
//
// A run for the user (ChildRun::for_user: the interpreter of F7) gets neither
// aliases, program drives nor a report descriptor, and the variables named in
// withheld (what this program sets for its own children only) are left out of
// its environment, so that no program the user starts there takes them.
int SpawnChild(const ChildRun& run, std::string* report = nullptr,
               std::span<const std::string_view> withheld = {});

// The status and line of one report, as a reader of the report descriptor gets
// the bytes; false when they hold no complete report.
bool ParseChildReport(std::string_view bytes, int& status, std::string& line);

// The process id of the child SpawnChild is waiting for, or 0. Safe to call from
// a signal handler (one that passes a request to end on to the child).
int RunningChildPid();

}  // namespace quelt
