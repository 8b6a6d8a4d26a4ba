// The "/C" form of the command interpreter: a DOS command line split into words,
// its program found through the DOS view, and the program started directly.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelt::command {

// The words of a command line as DOS separates them: runs of spaces and tabs
// part the words; no other character has a meaning of its own.
std::vector<std::string> SplitWords(std::string_view line);

// The host path of the program a command word names: a DOS path (relative to the
// current directory, or absolute), or a bare name looked for in the current
// directory and then in the directories of the host PATH. Without an extension
// the name is tried with .COM, .EXE and .BAT, then as it stands, then as an
// executable host file of that name in any case. A word with a directory that
// names an existing file is that file (none when it is not executable): the
// extensions are tried only for a name that no file has.
std::optional<std::string> FindProgram(std::string_view word);

// An argument as the program gets it: the absolute host path of the file or
// directory it names in the DOS view, or the word unchanged. Words beginning
// with '/' or '-' are options and stay as they are; a file whose name begins
// with '-' is named with its directory (".\-L").
std::string ConvertArgument(const std::string& word);

// Runs a command line; returns only when the program could not be run, with
// the exit code for that case (the message is written), or, when a report is
// expected (Reporting), once the program has ended, with its exit status.
int RunCommandLine(std::string_view line);

}  // namespace quelt::command
