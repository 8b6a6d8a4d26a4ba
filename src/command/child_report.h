// Reporting how a command ended to the program that started the interpreter
// (QUELT gives it a descriptor for that in the environment): the program's exit
// status and the last line of its error output, which passes through on the way.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quelt::command {

// Takes the report descriptor named in the environment, if any: the variable is
// removed (the programs run next do not see it) and the descriptor is kept from
// them. Call once, before anything else is started.
void TakeReportDescriptor();
// True when a report is expected.
bool Reporting();

// Reports that no program ran: the status and the line that was written.
void ReportFailure(int status, std::string_view line);

// Runs a program (args[0] is its host path) with its error output passed through
// to this one's while the last line of it is kept, waits for it and reports its
// status and that line. Ctrl+C and Ctrl+\ reach the program alone; an ending
// signal sent to the interpreter is passed on to it. Once the program itself has
// ended, what it left in the error output is passed through and the rest is not
// waited for (a process it left running may hold the pipe). Returns the exit status to
// end with: the program's, 128 + the signal for one killed by a signal, or 1 with
// "Bad command or file name" written when it could not be started.
int RunReporting(const std::vector<std::string>& args);

// The last line of error output kept while the bytes of it pass in pieces: the
// last line with anything but spaces, without its line end.
class LastLineKeeper {
 public:
  void Feed(std::string_view bytes);
  std::string LastLine() const;
  // How many bytes were fed in all.
  size_t Seen() const { return seen_; }

 private:
  size_t seen_ = 0;
  std::string current_;
  std::string last_;
};

}  // namespace quelt::command
