// The trace of the terminal and the words it and the terminal report use: bytes
// escaped so that every byte is told apart, the file opened for appending
// (private, close-on-exec, shared by programs without mixing their lines) or
// refused in one line, the tokens and the profile described.
#include "terminal_link/terminal_trace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/scoped_env.h"
#include "support/scratch_dir.h"
#include "terminal_decode/input_tokenizer.h"
#include "terminal_link/terminal_report.h"

namespace quelt {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;

// A file that cannot be opened gives the same empty string as an empty file, since nothing is then
// copied into text. Binary mode keeps the bytes as they are on disk.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The newlines are dropped, and a newline at the very end adds no empty line: "a\nb\n" gives two
// lines. The line counts checked below depend on that.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A scratch folder, and the trace closed again whatever the test did.
class Trace : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::MakeScratchDir("trace");
    ASSERT_FALSE(dir_.empty());
  }
  // The open trace belongs to the whole process, so one left open by a test that stopped at a
  // failed ASSERT would reach into the next test. It is closed before its folder goes, and the
  // error code keeps a failed removal from throwing.
  void TearDown() override {
    CloseTrace();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  fs::path dir_;
};

TEST(TraceEscaped, EveryByteIsToldApart) {
  // A backslash is itself doubled; otherwise the typed characters \x1B and a real escape byte
  // would come out alike. The case with a NUL gives its length of 5, because a plain literal would
  // end at that NUL.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"plain text 123 ~", "plain text 123 ~"},
      {"\x1b[A", "\\x1B[A"},
      {"\x1bP$qm\x1b\\", "\\x1BP$qm\\x1B\\\\"},  // the backslash of ST
      {"a\\x1B", "a\\\\x1B"},                    // typed text that looks like an escape
      {std::string("\0\r\n\t\x7f", 5), "\\x00\\x0D\\x0A\\x09\\x7F"},
      {"\xc3\xa4\x9b", "\\xC3\\xA4\\x9B"},  // UTF-8 and a C1 byte, byte by byte
  };
  for (const auto& [bytes, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(TraceEscaped(bytes), text);
  }
}

TEST_F(Trace, UnsetOrEmptyTracesNothing) {
  for (const std::optional<std::string>& value :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    // The optional lets either branch build the guard, set or unset, and still keeps it alive
    // until the end of this turn of the loop.
    std::optional<ScopedEnv> env;
    if (value) {
      env.emplace(kTraceVariable, *value);
    } else {
      env.emplace(kTraceVariable, std::nullopt);
    }
    // An empty result means only that there is nothing to complain of. It comes back for a trace
    // that opened and for one not asked for, so TraceOn() is what tells the two apart.
    EXPECT_EQ(OpenTrace("quelt", "1.0"), "");
    EXPECT_FALSE(TraceOn());
    TraceLine("read", "x");  // goes nowhere
  }
  EXPECT_TRUE(fs::is_empty(dir_));
}

// A file that cannot be opened, or a terminal, is refused in one line that
// names it and why, and the program runs untraced; nothing is written anywhere.
TEST_F(Trace, AFileThatCannotBeWrittenIsRefusedInOneLine) {
  // The unnamed stream is closed at the end of this statement, so "kept" is on disk before a path
  // beneath the file is tried.
  std::ofstream(dir_ / "file") << "kept";
  fs::create_directory(dir_ / "folder");
  int master = -1, slave = -1;
  char slave_name[256];
  ASSERT_EQ(openpty(&master, &slave, slave_name, nullptr, nullptr), 0);
  struct Case {
    std::string path;
    std::string reason;
  };
  // The first three reasons are the system's own error texts: a parent that does not exist, a
  // parent that is a regular file, and a folder opened for writing. The terminal's reason is
  // worded by the program itself.
  const std::vector<Case> cases = {
      {(dir_ / "missing" / "trace").string(), "No such file or directory"},
      {(dir_ / "file" / "trace").string(), "Not a directory"},
      {(dir_ / "folder").string(), "Is a directory"},
      {slave_name, "it is a terminal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ScopedEnv env(kTraceVariable, c.path);
    EXPECT_EQ(OpenTrace("dmp", "1.0"), "dmp: cannot write the trace to " + c.path + ": " +
                                           c.reason + "; running without a trace");
    EXPECT_FALSE(TraceOn());
    TraceLine("read", "x");
  }
  EXPECT_EQ(ReadFile(dir_ / "file"), "kept");
  EXPECT_TRUE(fs::is_empty(dir_ / "folder"));
  // Whatever is written to the slave side becomes readable at the master, so a poll that times out
  // with 0 shows that the refused terminal received nothing.
  struct pollfd pfd = {master, POLLIN, 0};
  EXPECT_EQ(poll(&pfd, 1, 50), 0) << "the terminal was sent something";
  close(master);
  close(slave);
}

// The header names the program, its version, its pid and the wall time; each
// line the time since the start, the program and its pid, then what and text,
// which stays one line whatever bytes it holds.
TEST_F(Trace, AppendsAHeaderAndOneLineForEachTracePoint) {
  const fs::path file = dir_ / "trace.txt";
  // The earlier content must survive as the first line, which shows that opening appends and does
  // not truncate.
  std::ofstream(file) << "an earlier run\n";
  ScopedEnv env(kTraceVariable, file.string());
  ASSERT_EQ(OpenTrace("quelt", "1.2"), "");
  ASSERT_TRUE(TraceOn());
  // Text escaped by the caller must pass through unchanged: TraceLine leaves backslashes alone and
  // does not double them again. It does escape raw control bytes, as the "odd" line below shows.
  TraceLine("read", TraceEscaped("\x1bOP"));
  TraceLine("token", "key 0x3B00 <- \\x1BOP");
  TraceLine("odd", "two\nlines\x1b");
  CloseTrace();
  EXPECT_FALSE(TraceOn());
  TraceLine("read", "after the end");

  const std::vector<std::string> lines = Lines(ReadFile(file));
  // One earlier line, the header and three trace points make 5. A raw newline let through from
  // "two\nlines", or the call made after closing, would make it 6.
  ASSERT_EQ(lines.size(), 5u) << ReadFile(file);
  EXPECT_EQ(lines[0], "an earlier run");
  const std::string pid = std::to_string(getpid());
  EXPECT_TRUE(std::regex_match(
      lines[1], std::regex("# quelt 1\\.2 pid " + pid +
                           " started \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{6}Z")))
      << lines[1];
  const std::string tag = " quelt\\[" + pid + "\\] ";
  // The C++ literal and the regex each halve the backslashes, so the four written here match the
  // single one in the file.
  EXPECT_TRUE(std::regex_match(lines[2], std::regex("\\d+\\.\\d{6}" + tag + "read \\\\x1BOP")))
      << lines[2];
  EXPECT_TRUE(std::regex_match(lines[3],
                               std::regex("\\d+\\.\\d{6}" + tag + "token key 0x3B00 <- \\\\x1BOP")))
      << lines[3];
  EXPECT_TRUE(
      std::regex_match(lines[4], std::regex("\\d+\\.\\d{6}" + tag + "odd two\\\\x0Alines\\\\x1B")))
      << lines[4];
  // The times count from the start: well under a minute here.
  EXPECT_LT(std::stod(lines[4]), 60.0);
  // stod reads the number at the start of the line and stops at the blank after it. Two points may
  // fall in the same microsecond, so equal times are allowed.
  EXPECT_LE(std::stod(lines[2]), std::stod(lines[4]));
}

TEST_F(Trace, TheFileIsPrivateCloseOnExecAndNamedAbsolutelyForChildren) {
  fs::create_directory(dir_ / "here");
  // The current directory is shared by the whole process, so it is kept here and put back before
  // the scratch folder is removed.
  const fs::path previous = fs::current_path();
  fs::current_path(dir_ / "here");
  {
    ScopedEnv env(kTraceVariable, "trace.txt");
    ASSERT_EQ(OpenTrace("quelt", "1.0"), "");
    // OpenTrace rewrites the variable from the relative name to the full path, so a child started
    // in another directory still finds the same file. The expected path is canonical because the
    // current directory is reported with symbolic links resolved.
    EXPECT_EQ(std::string(std::getenv(kTraceVariable)),
              (fs::canonical(dir_ / "here") / "trace.txt").string());
    // Close-on-exec is a flag of the descriptor, read with F_GETFD, while appending is a status
    // flag of the open file, read with F_GETFL.
    EXPECT_NE(fcntl(trace_detail::fd, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_NE(fcntl(trace_detail::fd, F_GETFL) & O_APPEND, 0);
    CloseTrace();
  }
  fs::current_path(previous);
  struct stat st;
  ASSERT_EQ(stat((dir_ / "here" / "trace.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Programs appending to one trace (the shell and the player it starts) never
// mix or lose each other's lines.
TEST_F(Trace, ProgramsAppendingTogetherKeepTheirLinesWhole) {
  const fs::path file = dir_ / "shared.txt";
  ScopedEnv env(kTraceVariable, file.string());
  constexpr int kPrograms = 4, kLines = 400;
  const std::string long_text(900, 'x');
  std::vector<pid_t> children;
  for (int program = 0; program < kPrograms; ++program) {
    // Each child opens the trace itself after the fork, so the file is shared by four separate
    // opens, as with unrelated programs, and not through one inherited descriptor.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const bool opened = OpenTrace("p" + std::to_string(program), "1.0").empty();
      for (int line = 0; opened && line < kLines; ++line)
        TraceLine("line", std::to_string(line) + " " + long_text);
      // _exit keeps the child from going on with the parent's loop and the remaining tests, and
      // from flushing output buffers copied from the parent. The status tells the parent whether
      // the trace opened.
      _exit(opened ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::map<std::string, int> next;  // the next line number each program owes
  const std::regex line_form("\\d+\\.\\d{6} (p\\d)\\[\\d+\\] line (\\d+) x{900}");
  int headers = 0;
  for (const std::string& line : Lines(ReadFile(file))) {
    if (line.starts_with("# ")) {
      ++headers;
      continue;
    }
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, line_form)) << line.substr(0, 80);
    EXPECT_EQ(std::stoi(m[2]), next[m[1]]++) << "lines of " << m[1] << " out of order";
  }
  EXPECT_EQ(headers, kPrograms);
  // The order check cannot notice lines missing from the end, so the totals are compared too.
  for (int program = 0; program < kPrograms; ++program)
    EXPECT_EQ(next["p" + std::to_string(program)], kLines);
}

// What each token of the terminal's input is called in the trace.
TEST(TokenDescription, NamesEachKindAndWhatItCarries) {
  // Some answers have the form of keys: a cursor report ends in R, as xterm's F3 with a modifier
  // does. The tokenizer is therefore told which questions are still unanswered.
  TokenizerState owing;
  owing.owed = owed_answer::kCursorPosition | owed_answer::kDeviceAttributes |
               owed_answer::kModeReport | owed_answer::kStatusString | owed_answer::kPalette;
  struct Case {
    std::string bytes;
    std::string description;
  };
  const std::vector<Case> cases = {
      {"\x1bOP", "key 0x3B00"},
      {"a", "key 0x1E61"},
      {"\x1b[24;1R", "cursor-report 24;1"},
      {"\x1b[?64;1;2c", "device-attributes"},
      {"\x1b[?69;2$y", "mode-report 69=2"},
      {"\x1bP1$r2 q\x1b\\", "status-string valid 2 q"},
      {"\x1bP0$r\x1b\\", "status-string invalid "},
      {"\x1b]4;1;rgb:cdcd/0000/0000\x1b\\", "osc 4;1;rgb:cdcd/0000/0000"},
      {"\x1b]11;\x1b[0m\x07", "ignored"},  // a string broken off by another sequence
      {"\x1b[200~", "paste-mark"},
      {"\x1b[<0;10;5M", "mouse"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(TraceEscaped(c.bytes));
    const Token token = NextToken(c.bytes, owing, true);
    EXPECT_EQ(TokenDescription(token), c.description);
  }
}

TerminalFindings XtermLikeFindings() {
  TerminalFindings f;
  f.environment.term = "xterm";
  f.environment.codeset = "UTF-8";
  f.profile.colours = ColourMode::k16;
  f.profile.settable_palette = true;
  f.profile.left_right_margins = true;
  f.profile.cursor_style = 2;
  f.columns = 100;
  f.rows = 30;
  f.alternate_screen_asked = true;
  f.alternate_screen = true;
  // The second entry holds two questions sent together, which is why two entries here go with
  // three replies.
  f.questions = {"\x1b[6n", "\x1b[?69$p\x1b[c"};
  f.replies = {"\x1b[3;1R", "\x1b[?69;2$y", "\x1b[?64;1c"};
  f.answers.device_attributes = true;
  f.answers.colours[1] = "rgb:cdcd/0000/0000";
  return f;
}

TEST(FindingsReport, SaysWhatWasFoundAndEachAnswerEscaped) {
  const std::string report = FindingsReport(XtermLikeFindings());
  // The newline closing each text keeps a value from matching the start of a longer one. The three
  // answers stand in one string, so their order and adjacency are checked as well.
  for (const char* line : {
           "TERM: xterm\n",
           "COLORTERM: (unset)\n",
           "size: 100x30\n",
           "colours: 16\n",
           "palette: settable (OSC 4), the VGA's colours are loaded\n",
           "margins: left and right (DECLRMM)\n",
           "glyphs: UTF-8\n",
           "cursor style: 2 (steady block)\n",
           "alternate screen: yes\n",
           "palette colour 1: rgb:cdcd/0000/0000\n",
           "device attributes: answered\n",
           "asked: \\x1B[6n\n",
           "asked: \\x1B[?69$p\\x1B[c\n",
           "answer: \\x1B[3;1R\nanswer: \\x1B[?69;2$y\nanswer: \\x1B[?64;1c\n",
       }) {
    EXPECT_NE(report.find(line), std::string::npos) << line << "\nin\n" << report;
  }
  // Replies hold raw escape sequences, which would act on a terminal if the report were printed
  // there unescaped.
  EXPECT_EQ(report.find('\x1b'), std::string::npos) << "an escape byte in the report";
  EXPECT_EQ(report.find("palette colour 0:"), std::string::npos) << "an entry not answered";
}

TEST(FindingsReport, WhatATerminalThatSaysNothingLeaves) {
  TerminalFindings f;
  f.environment.term = "vt100";
  f.environment.codeset = "ISO-8859-1";
  // With UTF-8 off and a sequence to enter line drawing, the glyphs line is the codeset followed
  // by "+line-drawing".
  f.profile.glyphs.utf8 = false;
  f.profile.glyphs.enter_line_drawing = "\x1b(0";
  const std::string report = FindingsReport(f);
  for (const char* line :
       {"size: unknown\n", "palette: fixed\n", "margins: none\n",
        "glyphs: ISO-8859-1+line-drawing\n", "cursor style: not reported\n",
        "alternate screen: not asked\n", "device attributes: not answered\n", "answer: (none)\n"}) {
    EXPECT_NE(report.find(line), std::string::npos) << line << "\nin\n" << report;
  }
}

TEST(ProfileDescription, OneLineOfPairs) {
  TerminalFindings f = XtermLikeFindings();
  EXPECT_EQ(ProfileDescription(f),
            "size=100x30 colours=16 palette=yes margins=yes glyphs=UTF-8 cursor-style=2 "
            "alternate-screen=yes");
  f.profile_handed = true;
  f.profile.cursor_style = -1;
  // alternate_screen is still true from the shared findings, so "unasked" must take precedence
  // over the stored answer.
  f.alternate_screen_asked = false;
  f.profile.colours = ColourMode::kTrueColour;
  f.profile.settable_palette = false;
  EXPECT_EQ(ProfileDescription(f),
            "size=100x30 colours=truecolor palette=no margins=yes glyphs=UTF-8 cursor-style=none "
            "alternate-screen=unasked handed=yes");
}

}  // namespace
}  // namespace quelt
