// A trace of what passes between a program and its terminal, for a report of a
// terminal that misbehaves: QUELT_TRACE=FILE appends to FILE, in plain text, the
// bytes read from the terminal, the tokens made of them, the questions asked at
// the start and the profile chosen. Nothing of it ever goes to the terminal.
//
// The file is opened once at the start (OpenTrace) for appending, close-on-exec
// and private to the user (mode 0600); each line is one write(), so the shell
// and the player it starts (which inherits the variable and opens the file
// itself) append to one file without mixing their lines. A run begins with a
// header naming the program, its version, its process id and the wall time;
// every line after it carries the seconds since the program started (the
// monotonic clock), the program's name and its pid:
//
//   # quelt 1.1 pid 4242 started 2027-01-02T15:40:01.123456Z
//   0.000412 quelt[4242] ask \x1B[6n
//   0.001010 quelt[4242] read \x1B[24;1R
//
// Untraced (the variable unset, or the file refused) every trace point costs
// one branch: callers write `if (TraceOn()) TraceLine(...)`.
//
// Folder src/terminal: uses the C library alone.
#pragma once

#include <string>
#include <string_view>

namespace quelt {

// The variable that names the trace file.
constexpr const char* kTraceVariable = "QUELT_TRACE";

namespace trace_detail {
// The trace file's descriptor; -1: untraced.
inline int fd = -1;
}  // namespace trace_detail

inline bool TraceOn() {
  return trace_detail::fd >= 0;
}

// Opens the file QUELT_TRACE names for the program (its name and version go
// into the header) and writes the header. Returns "" when traced or when the
// variable is unset or empty; else the one line (without a line end) that says
// why the file was refused: it cannot be opened, or it is a terminal. A relative
// name is made absolute in the environment, so that the programs started from
// another directory append to the same file.
std::string OpenTrace(std::string_view program, std::string_view version);
// Stops tracing and closes the file (the end of a run needs no call).
void CloseTrace();

// Writes one line: the time, the program, what, and text. text is written as it
// is but for control bytes and bytes over 0x7E, escaped as TraceEscaped does, so
// that the line stays one line of text; bytes from the terminal are given as
// TraceEscaped made them.
void TraceLine(std::string_view what, std::string_view text);

// Bytes as readable text that tells every byte apart: printable ASCII as it is,
// a backslash as \\, every other byte as \xNN (two capital hex digits).
std::string TraceEscaped(std::string_view bytes);

}  // namespace quelt
