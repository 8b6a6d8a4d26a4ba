// Terminals that cannot show a full screen: TERM unset or empty, "dumb", an
// entry without cursor addressing, a hardcopy terminal. QUELT (and the player,
// when it would show its status screen) says why in one line, ends with status
// 1 and leaves the terminal untouched: not one escape byte, the settings as they
// were. A type the terminfo database does not know is still run.
#include "terminal_link/terminal_capability.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "songwriter/module_writer.h"
#include "support/player_test_support.h"
#include "support/pty_terminal.h"
#include "support/quelt_e2e.h"
#include "support/scratch_dir.h"
#include "support/shell_fixture.h"

namespace quelt {
namespace {

using testing::PtyOptions;
using testing::PtyTerminal;

// A private terminfo directory with two entries the system does not have: a
// terminal without cursor addressing and a hardcopy terminal (which has it).
class PrivateTerminfo {
 public:
  PrivateTerminfo() {
    dir_ = quelt::testing::MakeScratchDir("quelt-terminfo").string();
    if (dir_.empty()) return;
    const std::string source = dir_ + "/entries.src";
    std::ofstream(source) << "quelt-nocup|a screen without cursor addressing,\n"
                             "\tcols#80, lines#25,\n"
                             "\tbel=^G, clear=\\E[H\\E[2J, cr=\\r, cud1=\\n, ind=\\n,\n"
                             "quelt-hardcopy|a printing terminal,\n"
                             "\thc, cols#132,\n"
                             "\tbel=^G, cr=\\r, cup=\\E[%i%p1%d;%p2%dH, cud1=\\n,\n";
    const std::string command = "tic -x -o '" + dir_ + "' '" + source + "' >/dev/null 2>&1";
    built_ = std::system(command.c_str()) == 0 && std::filesystem::exists(dir_ + "/q/quelt-nocup");
  }
  ~PrivateTerminfo() {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  bool Built() const { return built_; }
  const std::string& Dir() const { return dir_; }

 private:
  std::string dir_;
  bool built_ = false;
};

TEST(FullScreenTerminal, TellsTheTypesThatCannotFromTheOnesThatCan) {
  PrivateTerminfo terminfo;
  if (!terminfo.Built()) GTEST_SKIP() << "tic (ncurses-bin) could not build a terminfo entry";
  // The private directory is looked at first, then the system's database.
  setenv("TERMINFO", terminfo.Dir().c_str(), 1);
  struct Case {
    const char* term;
    bool able;
    std::string says;
  };
  const std::vector<Case> cases = {
      {nullptr, false, "TERM is not set"},
      {"", false, "TERM is not set"},
      {"dumb", false, "TERM=dumb cannot place the cursor"},
      {"quelt-nocup", false, "TERM=quelt-nocup cannot place the cursor"},
      {"quelt-hardcopy", false, "TERM=quelt-hardcopy is a hardcopy terminal"},
      {"xterm-256color", true, ""},
      {"linux", true, ""},
      {"vt100", true, ""},
      {"quelt-no-such-type", true, ""},  // unknown to the database: run
  };
  for (const Case& c : cases) {
    std::string reason;
    EXPECT_EQ(FullScreenTerminal(c.term, &reason), c.able) << (c.term ? c.term : "(unset)");
    EXPECT_EQ(reason, c.says) << (c.term ? c.term : "(unset)");
  }
  unsetenv("TERMINFO");
}

// The terminal types of the refusals, each with what the line must say.
struct Refusal {
  std::optional<std::string> term;  // nullopt: TERM unset
  std::string says;
};

std::vector<Refusal> Refusals() {
  return {{std::nullopt, "TERM is not set"},
          {"", "TERM is not set"},
          {"dumb", "TERM=dumb cannot place the cursor"},
          {"quelt-nocup", "TERM=quelt-nocup cannot place the cursor"}};
}

void SetTerm(PtyOptions& options, const Refusal& r, const PrivateTerminfo& terminfo) {
  if (r.term) {
    options.env["TERM"] = *r.term;
  } else {
    options.unset_env.push_back("TERM");
  }
  options.env["TERMINFO"] = terminfo.Dir();
}

// Runs to the end; the output is one line (the pty turns its line end into CR LF).
void ExpectOneLineUntouched(PtyTerminal& term, const std::string& prefix, const std::string& says) {
  ASSERT_TRUE(term.WaitForExit());
  ASSERT_TRUE(WIFEXITED(term.WaitStatus()));
  EXPECT_EQ(WEXITSTATUS(term.WaitStatus()), 1);
  const std::string& out = term.Output();
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << "an escape byte was sent: " << out;
  EXPECT_EQ(out.rfind(prefix, 0), 0u) << out;
  EXPECT_NE(out.find(says), std::string::npos) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_TRUE(term.TermiosRestored());
}

TEST(FullScreenTerminal, QueltRefusesInOneLineAndLeavesTheTerminalAlone) {
  PrivateTerminfo terminfo;
  if (!terminfo.Built()) GTEST_SKIP() << "tic (ncurses-bin) could not build a terminfo entry";
  testing::ScratchDisk disk;
  disk.MakeDir("START");
  for (const Refusal& r : Refusals()) {
    SCOPED_TRACE(r.term ? "TERM=" + *r.term : "TERM unset");
    PtyOptions options = testing::QueltOptions(disk, "START");
    SetTerm(options, r, terminfo);
    PtyTerminal term(options);
    ExpectOneLineUntouched(term, "quelt: cannot run on this terminal: ", r.says);
  }
}

TEST(FullScreenTerminal, AnUnknownTypeStillRuns) {
  PtyOptions options;
  options.program = testing::BuiltProgram("terminal_echo");
  options.env["TERM"] = "quelt-no-such-type";
  PtyTerminal term(options);
  ASSERT_TRUE(term.WaitForText("Key:")) << term.Output();
  term.Send("\x11");  // Ctrl+Q
  ASSERT_TRUE(term.WaitForExit());
  EXPECT_TRUE(term.TermiosRestored());
}

// The player refuses only where it would show its status screen: -X plays on the
// same terminal (once, -L), and a WAV render needs no terminal.
TEST(FullScreenTerminal, ThePlayerRefusesOnlyForItsStatusScreen) {
  PrivateTerminfo terminfo;
  if (!terminfo.Built()) GTEST_SKIP() << "tic (ncurses-bin) could not build a terminfo entry";
  player::testing::ScratchDir dir;
  const std::string song =
      dir.Write("short.mod", songwriter::WriteMod(songwriter::ShortTestSong(8)));
  const std::map<std::string, std::string> device = {{"SDL_AUDIODRIVER", "disk"},
                                                     {"SDL_DISKAUDIOFILE", dir.Path("audio.raw")},
                                                     {"SDL_DISKAUDIODELAY", "0"}};
  for (const Refusal& r : Refusals()) {
    SCOPED_TRACE(r.term ? "TERM=" + *r.term : "TERM unset");
    PtyOptions options;
    options.program = player::testing::DmpPath();
    options.args = {song};
    options.env = device;
    SetTerm(options, r, terminfo);
    PtyTerminal term(options);
    ExpectOneLineUntouched(term, "dmp: cannot show the status screen on this terminal: ", r.says);
    EXPECT_FALSE(std::filesystem::exists(dir.Path("audio.raw"))) << "the device was opened";
  }

  const Refusal dumb{"dumb", ""};
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-X", "-L", song},
        std::vector<std::string>{"--wav", dir.Path("out.wav"), song}}) {
    SCOPED_TRACE(args[0]);
    PtyOptions options;
    options.program = player::testing::DmpPath();
    options.args = args;
    options.env = device;
    SetTerm(options, dumb, terminfo);
    PtyTerminal term(options);
    ASSERT_TRUE(term.WaitForExit(std::chrono::seconds(30)));
    ASSERT_TRUE(WIFEXITED(term.WaitStatus()));
    EXPECT_EQ(WEXITSTATUS(term.WaitStatus()), 0) << term.Output();
    EXPECT_EQ(term.Output().find("cannot show"), std::string::npos) << term.Output();
    EXPECT_TRUE(term.TermiosRestored());
  }
  EXPECT_TRUE(std::filesystem::exists(dir.Path("out.wav")));
}

}  // namespace
}  // namespace quelt
