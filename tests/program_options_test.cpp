// The command lines of quelt and quelt-command: --help and --version answer and
// end the program without touching the terminal or the disk; a directory that
// cannot be listed ends quelt with status 1, anything else it does not take is
// refused with status 2.
#include "shell/program_options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/restrict_warning.h"
#include "support/pty_terminal.h"
#include "support/shell_fixture.h"

namespace quelt::testing {
namespace {

using Action = ProgramOptions::Action;

TEST(ParseProgramOptions, HelpVersionDirectoryAndRefusals) {
  struct Case {
    std::vector<const char*> args;
    Action action;
    const char* refusal;
    const char* directory;
  };
  for (const Case& k : std::vector<Case>{
           {{}, Action::kRun, "", ""},
           {{"--help"}, Action::kHelp, "", ""},
           {{"-h"}, Action::kHelp, "", ""},
           {{"--version"}, Action::kVersion, "", ""},
           {{"-V"}, Action::kVersion, "", ""},
           {{"--terminal-report"}, Action::kTerminalReport, "", ""},
           {{"--terminal-report", "music"},
            Action::kRefuse,
            "quelt: --terminal-report takes no other argument",
            ""},
           {{"music"}, Action::kRun, "", "music"},
           {{"-"}, Action::kRun, "", "-"},
           {{"--", "-dir"}, Action::kRun, "", "-dir"},
           {{"--help", "extra"}, Action::kRefuse, "quelt: --help takes no other argument", ""},
           {{"music", "--version"},
            Action::kRefuse,
            "quelt: --version takes no other argument",
            ""},
           {{"--help", "--bogus"}, Action::kRefuse, "quelt: --help takes no other argument", ""},
           {{"--bogus"}, Action::kRefuse, "quelt: unknown option '--bogus'", ""},
           {{"-x", "--help"}, Action::kRefuse, "quelt: unknown option '-x'", ""},
           {{"music", "more"}, Action::kRefuse, "quelt: unexpected argument 'more'", ""},
           {{""}, Action::kRefuse, "quelt: unexpected argument ''", ""},
           {{"--helpme"}, Action::kRefuse, "quelt: unknown option '--helpme'", ""},
           // A control byte in a quoted argument is shown, never sent.
           {{"-\x1b[31mRED"}, Action::kRefuse, "quelt: unknown option '-\\x1B[31mRED'", ""},
           {{"music", "\x1b]0;T\x07"},
            Action::kRefuse,
            "quelt: unexpected argument '\\x1B]0;T\\x07'",
            ""},
       }) {
    std::vector<const char*> argv{"quelt"};
    argv.insert(argv.end(), k.args.begin(), k.args.end());
    SCOPED_TRACE(argv.size() > 1 ? argv[1] : "(none)");
    const ProgramOptions options = ParseProgramOptions(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(options.action, k.action);
    EXPECT_EQ(options.refusal, k.refusal);
    EXPECT_EQ(options.directory, k.directory);
  }
}

// Lists the names directly inside `dir`, subdirectories and dot files included, in no fixed order.
// It throws if the directory cannot be opened.
std::vector<std::string> FilesIn(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  return names;
}

// One run of a built program, shared by two of the end-to-end tests. `args` must not be empty,
// because both tests read args[0] for their trace.
struct RunCase {
  const char* program;
  std::vector<std::string> args;
  int status;
  // This must be the whole first line: the redirected run looks for it with a newline straight
  // after.
  const char* first_line;  // what the output begins with
};

const std::vector<RunCase> kRunCases = {
    {"quelt", {"--help"}, 0, "Usage: quelt [DIRECTORY]"},
    {"quelt", {"--version"}, 0, "quelt " QUELT_VERSION},
    {"quelt", {"-V"}, 0, "quelt " QUELT_VERSION},
    {"quelt", {"--frobnicate"}, 2, "quelt: unknown option '--frobnicate'"},
    {"quelt", {"--help", "extra"}, 2, "quelt: --help takes no other argument"},
    {"quelt", {"a", "b"}, 2, "quelt: unexpected argument 'b'"},
    {"quelt", {"music"}, 1, "quelt: cannot list 'music': No such file or directory"},
    {"quelt", {"/etc/passwd"}, 1, "quelt: cannot list '/etc/passwd': not a directory"},
    {"quelt-command", {"--help"}, 0, "Usage: quelt-command [/C command line]"},
    {"quelt-command", {"--version"}, 0, "quelt-command " QUELT_VERSION},
    {"quelt-command", {"-q"}, 2, "Usage: quelt-command [/C command line]"},
    // Arguments holding escape sequences: each message that quotes one shows
    // its control bytes as \xNN.
    {"quelt", {"-\x1b[31mRED"}, 2, "quelt: unknown option '-\\x1B[31mRED'"},
    {"quelt", {"a", "\x1b[31mb"}, 2, "quelt: unexpected argument '\\x1B[31mb'"},
    {"quelt",
     {"\x1b]0;T\x07"},
     1,
     "quelt: cannot list '\\x1B]0;T\\x07': No such file or directory"},
    {"dmp", {"-\x1b[31mRED"}, 1, "dmp: warning: unknown option -\\x1B[31mRED ignored"},
    {"dmp", {"\x1b[31m.mod"}, 1, "dmp: cannot open \\x1B[31m.mod: No such file or directory"},
    {"dmp",
     {"-J\x1b[9", "a.mod"},
     1,
     "dmp: warning: option -J\\x1B[9 needs a number (like -J1); ignored"},
    {"quelt-command", {"\x1b[31m"}, 2, "Usage: quelt-command [/C command line]"},
};

// On a terminal: the program prints, ends with its status, sends no escape
// sequence, leaves the terminal's settings as they were and writes no file
// (QUELT.CFG above all) into the directory it ran in.
TEST(ProgramOptionsEndToEnd, AnswersOnATerminalWithoutTakingItOver) {
  for (const RunCase& k : kRunCases) {
    SCOPED_TRACE(std::string(k.program) + " " + k.args[0]);
    ScratchDisk disk;
    // An empty directory of its own, so that any entry found there afterwards was written during
    // the run.
    disk.MakeDir("here");
    PtyOptions options;
    options.program = BuiltProgram(k.program);
    options.args = k.args;
    options.env["HOME"] = disk.Root().string();
    options.cwd = disk.Host("here").string();
    PtyTerminal term(options);
    ASSERT_TRUE(term.WaitForExit());
    // The exit status has a meaning only if the program ended by itself and not by a signal.
    ASSERT_TRUE(WIFEXITED(term.WaitStatus()));
    EXPECT_EQ(WEXITSTATUS(term.WaitStatus()), k.status);
    const std::string& out = term.Output();
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // output begins with the line. Refusals are looked for in the same terminal output as answers.
    EXPECT_EQ(out.rfind(k.first_line, 0), 0u) << out;
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << "an escape sequence was sent";
    EXPECT_TRUE(term.TermiosRestored());
    EXPECT_FALSE(term.Screen().AltScreen());
    EXPECT_TRUE(FilesIn(disk.Host("here")).empty());
  }
}

// A folder QUELT may not read or search, for a user without the privilege to
// read any folder: one line naming it and the reason, exit status 1, and the
// terminal never taken over.
TEST(ProgramOptionsEndToEnd, AFolderThatCannotBeListedEndsWithOneLine) {
  for (const mode_t mode : {0000, 0444, 0111}) {
    SCOPED_TRACE(mode);
    ScratchDisk disk;
    disk.MakeDir("here");
    disk.MakeFile("unread/A.MOD", 10);
    chmod(disk.Host("unread").c_str(), mode);
    PtyOptions options;
    options.program = BuiltProgram("quelt");
    options.args = {"../unread"};
    options.env["HOME"] = disk.Root().string();
    options.cwd = disk.Host("here").string();
    options.drop_permission_override = true;
    PtyTerminal term(options);
    ASSERT_TRUE(term.WaitForExit());
    chmod(disk.Host("unread").c_str(), 0755);  // for the clean-up
    ASSERT_TRUE(WIFEXITED(term.WaitStatus()));
    EXPECT_EQ(WEXITSTATUS(term.WaitStatus()), 1);
    EXPECT_EQ(term.Output(), "quelt: cannot list '../unread': Permission denied\r\n");
    EXPECT_TRUE(term.TermiosRestored());
    EXPECT_FALSE(term.Screen().AltScreen());
  }
}

// The three programs answer --version in one form: name and version, then the
// copyright and the licence line.
TEST(ProgramOptionsEndToEnd, EveryProgramGivesItsVersionInOneForm) {
  for (const char* program : {"quelt", "quelt-command", "dmp"}) {
    SCOPED_TRACE(program);
    ScratchDisk disk;
    QUELT_RESTRICT_FALSE_POSITIVE_BEGIN
    const std::string command = "'" + BuiltProgram(program) + "' --version >out.txt </dev/null";
    QUELT_RESTRICT_FALSE_POSITIVE_END
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(disk.Host("out.txt"));
    const std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(
        out, std::string(program) + " " QUELT_VERSION "\n" QUELT_COPYRIGHT "\n" QUELT_LICENCE "\n");
  }
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Answers go to standard output, refusals to standard error (one line naming
// the argument, then the usage).
TEST(ProgramOptionsEndToEnd, AnswersOnStandardOutputRefusalsOnStandardError) {
  for (const RunCase& k : kRunCases) {
    SCOPED_TRACE(std::string(k.program) + " " + k.args[0]);
    ScratchDisk disk;
    QUELT_RESTRICT_FALSE_POSITIVE_BEGIN
    std::string command = "'" + BuiltProgram(k.program) + "'";
    QUELT_RESTRICT_FALSE_POSITIVE_END
    for (const std::string& arg : k.args) command += " '" + arg + "'";
    command += " >out.txt 2>err.txt </dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), k.status);
    const std::string out = ReadAll(disk.Host("out.txt"));
    const std::string err = ReadAll(disk.Host("err.txt"));
    const std::string& answer = k.status == 0 ? out : err;
    EXPECT_TRUE((k.status == 0 ? err : out).empty());
    EXPECT_EQ(answer.rfind(std::string(k.first_line) + "\n", 0), 0u) << answer;
    if (k.status == 2 && std::string(k.program) == "quelt") {
      EXPECT_NE(answer.find("\nUsage: quelt [DIRECTORY]\n"), std::string::npos);
    }
    std::vector<std::string> files = FilesIn(disk.Root());
    std::erase(files, "out.txt");
    std::erase(files, "err.txt");
    EXPECT_TRUE(files.empty());
  }
}

}  // namespace
}  // namespace quelt::testing
