// The player in a pseudo-terminal with text from outside that holds controls: a
// module whose title and sample names carry escape sequences, under a file name
// that carries them too. The status screen shows them as the text screen's
// glyphs; no byte of them reaches the terminal as a control.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/handover.h"
#include "songwriter/module_writer.h"
#include "support/control_fault.h"
#include "support/player_test_support.h"
#include "terminal_link/terminal_link.h"

namespace quelt::player {
namespace {

using namespace songwriter;

using Clock = std::chrono::steady_clock;

// Runs the player on `file` in a pseudo-terminal until its output holds `until`
// (or ten seconds pass), stops it with Esc, and returns all it sent.
std::string PlayInTerminal(const std::string& file, const std::string& device_file,
                           const std::string& until) {
  int master = -1;
  // The colours handed over as QUELT hands them: the player asks the terminal
  // nothing, so every sequence it sends comes from drawing.
  pid_t pid = testing::StartDmpInTerminal(
      file, device_file, master, {{"TERM", "xterm"}, {kDecidedProfileVariable, "colours=16"}});
  std::string out;
  bool stopping = false;
  auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    if (!stopping && out.find(until) != std::string::npos) {
      (void)!write(master, "\x1b\x1b", 2);
      stopping = true;
    }
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[8192];
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // the player has ended
    out.append(buf, static_cast<size_t>(n));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(master);
  return out;
}

TEST(PlayerHostileText, TitleSampleNamesAndFileNameReachNoControl) {
  testing::ScratchDir dir;
  ModuleDesign song = ShortTestSong(64, 6);
  song.title = "\x1b]0;qqtitle\x07T";       // an OSC that sets the window title
  song.samples[0].name = "\x1b[2Jqqclear";  // clear the screen
  song.samples[1].name =
      "\x9b"
      "31mqqcsi";  // the 8-bit CSI
  const std::string file = dir.Write("\x1b[5mqqname\x7f.xm", WriteXm(song));
  const std::string out = PlayInTerminal(file, dir.Path("device.raw"), "qqcsi");
  ASSERT_NE(out.find("qqcsi"), std::string::npos) << "the status screen never showed";
  for (const char* marker : {"qqtitle", "qqclear", "qqname"})
    EXPECT_NE(out.find(marker), std::string::npos) << marker << " not shown";
  EXPECT_EQ(quelt::testing::ControlFault(out, /*line_ends=*/true), "");
}

// Every line the player prints that quotes what it was given: options, files it
// cannot open or play (the first and those after it), a WAV it cannot create.
TEST(PlayerHostileText, MessagesShowControlsAsText) {
  testing::ScratchDir dir;
  const std::string song = dir.Write("s.mod", WriteMod(ShortTestSong()));
  const std::string bad = dir.Write("x \x1b]0;PWNED\x07 y.mod", {});
  const std::string shown_bad = "x \\x1B]0;PWNED\\x07 y.mod";
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const std::vector<Case> cases = {
      {{"-\x1b[2Jq", song}, "unknown option -\\x1B[2Jq ignored"},
      {{"-S\x9b"
        "1",
        song},
       "option -S\\x9B1 needs a number"},
      {{dir.Path("gone.mod"), "extra\x1b[5m.mod"}, "cannot open extra\\x1B[5m.mod"},
      {{bad}, shown_bad + " is not a module file"},
      {{dir.Path("gone\r\n.mod")}, "cannot open gone\\x0D\\x0A.mod"},
      {{"--wav", dir.Path("no/such\x1b]2;t\x07.wav"), song},
       "cannot create " + dir.Path("no/such\\x1B]2;t\\x07.wav")},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {testing::DmpPath()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto run = testing::RunProcess(argv, {{"SDL_AUDIODRIVER", "nosuch"}});
    SCOPED_TRACE(c.says);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(quelt::testing::ControlFault(run.err, /*line_ends=*/true), "");
    EXPECT_NE(run.status, 0);
  }
}

}  // namespace
}  // namespace quelt::player
