// QUELT_TRACE and quelt --terminal-report on a pseudo-terminal: a run through
// the F1 dialog leaves the keys' bytes, their tokens, the start's questions and
// answers and the profile in the trace and nothing of it on the terminal; a file
// that cannot be written is said in one line and QUELT runs on; the player QUELT
// starts appends to the same file; the report names what the terminal answered,
// after giving it back, and without a terminal says so.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "machine/bios_keys.h"
#include "songwriter/module_writer.h"
#include "support/player_test_support.h"
#include "support/processes.h"
#include "support/pty_terminal.h"
#include "support/pulse_server.h"
#include "support/quelt_e2e.h"
#include "support/shell_fixture.h"

namespace quelt::testing {
namespace {

namespace fs = std::filesystem;

// The trace's lines of one kind ("read", "token", ...) of one program, the
// words after the kind.
std::vector<std::string> TraceLines(const std::string& trace, const std::string& program,
                                    const std::string& what) {
  std::vector<std::string> found;
  const std::regex form("\\d+\\.\\d{6} " + program + "\\[\\d+\\] " + what + " (.*)");
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_match(line, m, form)) found.push_back(m[1]);
  }
  return found;
}

bool Holds(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& line : lines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

std::string KeyToken(uint16_t key, const std::string& escaped_bytes) {
  char word[16];
  std::snprintf(word, sizeof word, "0x%04X", key);
  return std::string("key ") + word + " <- " + escaped_bytes;
}

class TraceEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    disk_.MakeFile("MUSIC/A.MOD", 100);
    WriteHostFile(disk_.Host("MUSIC/QUELT.CFG"), ConfigRecord(""));
  }
  // QUELT in MUSIC with QUELT_TRACE set to trace_file.
  PtyOptions TracedOptions(const fs::path& trace_file) const {
    PtyOptions options = QueltOptions(disk_, "MUSIC");
    options.env["QUELT_TRACE"] = trace_file.string();
    return options;
  }
  ScratchDisk disk_;
};

TEST_F(TraceEndToEnd, ARunThroughTheConfigureDialogIsTracedAndNothingOfItShown) {
  const fs::path trace_file = disk_.Host("trace.txt");
  PtyTerminal term(TracedOptions(trace_file));
  ASSERT_TRUE(PassSplash(term, "A.MOD"));
  term.Send(kKeyF1);
  ASSERT_TRUE(term.WaitForText("Configure : Enter new command line"));
  term.Send("-L");
  ASSERT_TRUE(term.WaitForText("-L"));
  term.Send(kKeyEsc);  // the edit undone, the dialog closed
  ASSERT_TRUE(term.WaitUntil([&] { return !term.Screen().Contains("Configure :"); }));
  QuitQuelt(term);

  const std::string trace = disk_.ReadFile("trace.txt");
  SCOPED_TRACE(trace);
  EXPECT_TRUE(trace.starts_with("# quelt " QUELT_VERSION " pid " + std::to_string(term.Pid()) +
                                " started "));
  // The start's questions, each answer as a token, the profile decided.
  const std::vector<std::string> asked = TraceLines(trace, "quelt", "ask");
  ASSERT_GE(asked.size(), 3u);
  EXPECT_EQ(asked[0], "\\x1B[6n");
  EXPECT_EQ(asked[1], "\\x1B[?1049h\\x1B[25;80H\\x1B[?1049l\\x1B[6n") << "the alternate screen";
  EXPECT_EQ(asked[2], "\\x1B[?69$p\\x1BP$q q\\x1B\\\\\\x1B[c");
  const std::vector<std::string> tokens = TraceLines(trace, "quelt", "token");
  EXPECT_TRUE(Holds(tokens, "cursor-report 1;1 <- \\x1B[1;1R"));
  EXPECT_TRUE(Holds(tokens, "mode-report 69=2 <- \\x1B[?69;2$y"));
  EXPECT_TRUE(Holds(tokens, "device-attributes <- \\x1B[?"));
  EXPECT_EQ(TraceLines(trace, "quelt", "profile"),
            std::vector<std::string>{"size=80x25 colours=truecolor palette=no margins=yes "
                                     "glyphs=UTF-8 cursor-style=1 alternate-screen=yes"});
  // The keys: their bytes as read, and the token of each.
  const std::vector<std::string> reads = TraceLines(trace, "quelt", "read");
  EXPECT_TRUE(Holds(reads, "\\x1BOP"));
  EXPECT_TRUE(Holds(reads, "-L"));
  EXPECT_TRUE(Holds(reads, "\\x0D"));
  EXPECT_TRUE(Holds(tokens, KeyToken(bios_key::F1, "\\x1BOP")));
  EXPECT_TRUE(Holds(tokens, KeyToken(0x0C2D, "-")));
  EXPECT_TRUE(Holds(tokens, KeyToken(0x264C, "L")));
  EXPECT_TRUE(Holds(tokens, KeyToken(bios_key::Enter, "\\x0D")));
  EXPECT_TRUE(Holds(tokens, KeyToken(bios_key::Esc, "\\x1B")));
  // Every byte read is accounted for once, in order: taken into a token or
  // dropped (the keys the splash drops while it fades in).
  std::string read_bytes, taken_bytes;
  for (const std::string& bytes : reads) read_bytes += bytes;
  for (const std::string& line : TraceLines(trace, "quelt", "(?:token|discard)")) {
    const size_t arrow = line.rfind(" <- ");
    taken_bytes += arrow == std::string::npos ? line : line.substr(arrow + 4);
  }
  EXPECT_EQ(taken_bytes, read_bytes);

  // Nothing of the trace reached the terminal, and the file is the user's alone.
  EXPECT_EQ(term.Output().find("quelt["), std::string::npos);
  EXPECT_EQ(term.Output().find("token"), std::string::npos);
  struct stat st;
  ASSERT_EQ(stat(trace_file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(TraceEndToEnd, AFileThatCannotBeWrittenIsSaidOnceAndQueltRunsOn) {
  const fs::path trace_file = disk_.Host("missing/trace.txt");
  PtyTerminal term(TracedOptions(trace_file));
  ASSERT_TRUE(PassSplash(term, "A.MOD"));
  QuitQuelt(term);
  const std::string line = "quelt: cannot write the trace to " + trace_file.string() +
                           ": No such file or directory; running without a trace\r\n";
  const std::string& out = term.Output();
  const size_t at = out.find(line);
  ASSERT_NE(at, std::string::npos) << out.substr(0, 200);
  EXPECT_EQ(out.find(line, at + 1), std::string::npos) << "said once";
  EXPECT_LT(at, out.find("\x1b[6n")) << "said before the terminal is asked anything";
  EXPECT_FALSE(fs::exists(disk_.Host("missing")));
  ExpectTerminalGivenBack(term);
}

// QUELT lists another folder than the one it starts in; the player it starts
// there appends to the trace named relative to the start, as QUELT does.
TEST_F(TraceEndToEnd, ThePlayerQueltStartsAppendsToTheSameFile) {
  PulseServer server;
  if (!server.Failure().empty()) GTEST_SKIP() << "no sound server: " << server.Failure();
  disk_.MakeDir("START");
  const std::vector<uint8_t> song = songwriter::WriteMod(songwriter::ShortTestSong());
  WriteHostFile(disk_.Host("MUSIC/A.MOD"), std::string(song.begin(), song.end()));
  WriteHostFile(disk_.Host("START/QUELT.CFG"), ConfigRecord("-L"));
  fs::create_symlink(player::testing::DmpPath(), disk_.Host("START/DMP"));
  PtyOptions options = QueltOptions(disk_, "START");
  options.args = {disk_.Host("MUSIC").string()};
  options.unset_env = {"COMSPEC"};
  for (const auto& [name, value] : server.ClientEnv()) options.env[name] = value;
  options.env["QUELT_TRACE"] = "trace.txt";
  PtyTerminal term(options);
  ASSERT_TRUE(PassSplash(term, "A.MOD"));
  term.Send(kKeyEnter);
  ASSERT_TRUE(term.WaitForText("Filename: A.MOD"));
  term.Send("c");
  // The song ends (-L) and the browser is back.
  ASSERT_TRUE(term.WaitUntil([&] { return !term.Screen().Contains("Filename: A.MOD"); },
                             std::chrono::seconds(30)));
  ASSERT_TRUE(term.WaitForText("Current working path is"));
  QuitQuelt(term);

  const std::string trace = disk_.ReadFile("START/trace.txt");
  SCOPED_TRACE(trace);
  EXPECT_FALSE(fs::exists(disk_.Host("MUSIC/trace.txt")));
  EXPECT_NE(trace.find("# quelt " QUELT_VERSION " pid "), std::string::npos);
  EXPECT_NE(trace.find("\n# dmp " QUELT_VERSION " pid "), std::string::npos);
  // The player drew with the profile QUELT handed it, without asking.
  const std::vector<std::string> profile = TraceLines(trace, "dmp", "profile");
  ASSERT_EQ(profile.size(), 1u);
  EXPECT_TRUE(profile[0].ends_with(" handed=yes")) << profile[0];
  EXPECT_TRUE(TraceLines(trace, "dmp", "ask").empty());
  // Every line is whole: a header or a time, a program and a kind.
  std::istringstream lines(trace);
  const std::regex form("# .*|\\d+\\.\\d{6} (quelt|dmp)\\[\\d+\\] [a-z-]+ .*");
  for (std::string line; std::getline(lines, line);)
    EXPECT_TRUE(std::regex_match(line, form)) << line;
}

// What the report says of the emulated terminal, which answers as it is told.
TEST_F(TraceEndToEnd, TheReportNamesWhatTheTerminalAnsweredAfterGivingItBack) {
  struct Case {
    const char* what;
    VtermAnswers answers;
    std::vector<std::string> lines;
  };
  VtermAnswers palette;
  palette.palette = true;
  VtermAnswers silent;
  silent.any = false;
  const std::vector<Case> cases = {
      {"answers all but the palette",
       VtermAnswers(),
       {"TERM: xterm-256color\n", "COLORTERM: truecolor\n", "size: 80x25\n", "colours: truecolor\n",
        "palette: fixed\n", "margins: left and right (DECLRMM)\n", "glyphs: UTF-8\n",
        "cursor style: 1 (blinking block)\n", "alternate screen: yes\n",
        "device attributes: answered\n", "asked: \\x1B[6n\n",
        "answer: \\x1B[1;1R\nanswer: \\x1B[1;1R\n", "answer: \\x1B[?69;2$y\n",
        "answer: \\x1BP1$r1 q\\x1B\\\\\n", "answer: \\x1B[?1;2c\n"}},
      {"a settable palette (16 colours)",
       palette,
       {"colours: 16\n", "palette: settable (OSC 4), the VGA's colours are loaded\n",
        "palette colour 0: rgb:", "palette colour 15: rgb:", "answer: \\x1B]4;15;rgb:"}},
      {"a terminal that answers nothing",
       silent,
       {"margins: none\n", "cursor style: not reported\n", "device attributes: not answered\n",
        "answer: (none)\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    disk_.MakeDir("EMPTY");
    PtyOptions options = QueltOptions(disk_, "EMPTY");
    options.args = {"--terminal-report"};
    options.answers = c.answers;
    if (c.answers.palette) options.env["QUELT_COLORS"] = "16";
    PtyTerminal term(options);
    ASSERT_TRUE(term.WaitForExit());
    ASSERT_TRUE(WIFEXITED(term.WaitStatus()));
    EXPECT_EQ(WEXITSTATUS(term.WaitStatus()), 0);
    EXPECT_TRUE(term.TermiosRestored());
    EXPECT_FALSE(term.Screen().AltScreen());
    const std::string& out = term.Output();
    const size_t given_back = out.rfind("\x1b[?1049l");
    ASSERT_NE(given_back, std::string::npos);
    const std::string report = out.substr(given_back);
    for (const std::string& line : c.lines) {
      // The terminal is sent each line end as CR LF.
      const std::string shown = std::regex_replace(line, std::regex("\n"), "\r\n");
      EXPECT_NE(report.find(shown), std::string::npos) << line << "\nin\n" << report;
    }
    EXPECT_EQ(report.find('\x1b', 8), std::string::npos) << "the report sent an escape byte";
    EXPECT_TRUE(fs::is_empty(disk_.Host("EMPTY"))) << "no QUELT.CFG made";
  }
}

TEST_F(TraceEndToEnd, TheReportWithoutATerminalSaysSo) {
  // A session of its own has no controlling terminal.
  const Outcome outcome =
      Shell("setsid " + ShellQuoted(BuiltProgram("quelt")) + " --terminal-report </dev/null");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_TRUE(outcome.output.starts_with("quelt: ")) << outcome.output;
  EXPECT_EQ(std::count(outcome.output.begin(), outcome.output.end(), '\n'), 1) << outcome.output;
  EXPECT_EQ(outcome.output.find("TERM:"), std::string::npos) << "no report";
}

}  // namespace
}  // namespace quelt::testing
