// QUELT and the player under an interactive job-control shell in a
// pseudo-terminal: suspended in every way (Ctrl+Z typed, SIGTSTP to the job,
// SIGTSTP to one of its processes) and resumed with fg, they come back with the
// whole screen and their keys; a wrapper shell stops with them. And a terminal
// that goes away with SIGHUP ignored (nohup) ends them in every state.
//
// The shell is what makes the stops real: a program that leads its own session
// (as the harness starts it) is in an orphaned process group, where the kernel
// discards SIGTSTP.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "support/processes.h"
#include "support/pty_terminal.h"
#include "support/quelt_e2e.h"
#include "support/song_disk.h"

namespace quelt {
namespace {

using namespace testing;

constexpr char kPlayerLegend[] = "Esc/Q Stop";
constexpr char kMainScreen[] = "Current working path is H:\\MUSIC\\*.*";
// The list holds DMP, QUELT.CFG and TUNE.XM: the bar down to the song, and Enter.
const std::string kToTheSong = std::string(kKeyDown) + kKeyDown + kKeyEnter;

// An interactive bash with job control.
class JobShell : public InteractiveShell {
 public:
  explicit JobShell(const SongDisk& songs)
      : InteractiveShell(songs, "/bin/bash", {"--norc", "--noprofile", "-i"}) {}
};

// The player's screen is back and its keys act: Space pauses and goes on.
void ExpectPlayerBackWithKeys(JobShell& shell, const char* way) {
  SCOPED_TRACE(way);
  ASSERT_TRUE(shell.ScreenShows(kPlayerLegend));
  EXPECT_TRUE(shell.Term().Screen().AltScreen());
  shell.Term().Send(" ");
  ASSERT_TRUE(shell.ScreenShows("PAUSED"))
      << ProcessTree(shell.Term().Pid())
      << shell.Term().Output().substr(
             shell.Term().Output().size() > 1500 ? shell.Term().Output().size() - 1500 : 0);
  shell.Term().Send(" ");
  ASSERT_TRUE(shell.ScreenShows("Looping"));
}

// Suspends the job in front one way, checks the shell has it stopped, and brings
// it back with fg, the alternate screen wiped meanwhile so that only a full
// repaint shows the picture again.
void SuspendAndResume(JobShell& shell, const std::function<void()>& suspend, const char* way) {
  SCOPED_TRACE(way);
  suspend();
  ASSERT_TRUE(shell.WaitForStopped()) << shell.Term().Screen().RowText(1);
  EXPECT_FALSE(shell.Term().Screen().AltScreen())
      << "the shell's own screen: "
      << shell.Term().Output().substr(
             shell.Term().Output().size() > 400 ? shell.Term().Output().size() - 400 : 0);
  shell.Term().MutableScreen().Feed("\x1b[?1047h\x1b[0m\x1b[2J\x1b[?1047l");
  shell.Type("fg");
  ASSERT_TRUE(shell.Term().WaitUntil([&] { return shell.Term().Screen().AltScreen(); }))
      << ProcessTree(shell.Term().Pid())
      << shell.Term().Output().substr(
             shell.Term().Output().size() > 600 ? shell.Term().Output().size() - 600 : 0);
}

// The player started as the shell's job in front; *player leads its group.
void StartPlayerJob(JobShell& shell, pid_t* player) {
  ASSERT_TRUE(shell.WaitForPrompts(1));
  shell.Type("./DMP TUNE.XM");
  ASSERT_TRUE(shell.ScreenShows(kPlayerLegend));
  *player = shell.Job();
  ASSERT_GT(*player, 0);
}

// q ends the player; the shell's prompt is back on its own screen.
void QuitPlayerJob(JobShell& shell) {
  shell.Term().Send("q");
  ASSERT_TRUE(shell.WaitForPrompts(shell.Prompts() + 1));
  EXPECT_FALSE(shell.Term().Screen().AltScreen());
}

bool HaveBash() {
  return access("/bin/bash", X_OK) == 0;
}

TEST(JobControlEndToEnd, PlayerSuspendedEveryWayComesBackWithItsKeys) {
  if (!HaveBash()) GTEST_SKIP() << "no /bin/bash for a job-control shell";
  SongDisk songs;
  JobShell shell(songs);
  pid_t player = -1;
  ASSERT_NO_FATAL_FAILURE(StartPlayerJob(shell, &player));
  SuspendAndResume(
      shell, [&] { shell.Term().Send(kKeyCtrlZ); }, "Ctrl+Z typed");
  ExpectPlayerBackWithKeys(shell, "Ctrl+Z typed");
  SuspendAndResume(
      shell, [&] { kill(-player, SIGTSTP); }, "SIGTSTP to the job");
  ExpectPlayerBackWithKeys(shell, "SIGTSTP to the job");
  ASSERT_NO_FATAL_FAILURE(QuitPlayerJob(shell));
  shell.Type("echo sum=$((6*7))");
  EXPECT_TRUE(shell.ScreenShows("sum=42")) << "the shell reads its keys again";
}

// A stop no handler sees (SIGSTOP) leaves the player's screen and settings in
// place; the shell puts its own settings back meanwhile. After fg the player
// sets its own again: its keys act.
TEST(JobControlEndToEnd, PlayerStoppedWithoutWarningComesBackWithItsKeys) {
  if (!HaveBash()) GTEST_SKIP() << "no /bin/bash for a job-control shell";
  SongDisk songs;
  JobShell shell(songs);
  pid_t player = -1;
  ASSERT_NO_FATAL_FAILURE(StartPlayerJob(shell, &player));
  kill(-player, SIGSTOP);
  ASSERT_TRUE(shell.WaitForStopped());
  shell.Type("fg");
  ExpectPlayerBackWithKeys(shell, "SIGSTOP to the job");
  ASSERT_NO_FATAL_FAILURE(QuitPlayerJob(shell));
}

TEST(JobControlEndToEnd, QueltAndThePlayerSuspendedInAnyOrderComeBack) {
  if (!HaveBash()) GTEST_SKIP() << "no /bin/bash for a job-control shell";
  SongDisk songs;
  JobShell shell(songs);
  ASSERT_TRUE(shell.WaitForPrompts(1));
  shell.Type(BuiltProgram("quelt"));
  ASSERT_TRUE(PassSplash(shell.Term(), kMainScreen));
  ASSERT_TRUE(shell.ScreenShows("TUNE.XM"));
  const pid_t quelt = shell.Job();
  ASSERT_GT(quelt, 0);

  // Ctrl+Z in the browser: the whole screen comes back after fg, and the keys.
  SuspendAndResume(
      shell, [&] { shell.Term().Send(kKeyCtrlZ); }, "Ctrl+Z in the browser");
  ASSERT_TRUE(shell.ScreenShows(kMainScreen));
  ASSERT_TRUE(shell.ScreenShows("TUNE.XM"));

  shell.Term().Send(kToTheSong);
  ASSERT_TRUE(shell.ScreenShows("Filename: TUNE.XM"));
  shell.Term().Send("c");
  ASSERT_TRUE(shell.ScreenShows(kPlayerLegend));
  std::vector<pid_t> players;
  ASSERT_TRUE(shell.Term().WaitUntil([&] {
    players = ChildrenOf(quelt);
    return players.size() == 1;
  }));
  const pid_t player = players[0];

  SuspendAndResume(
      shell, [&] { kill(-quelt, SIGTSTP); }, "SIGTSTP to the job");
  ExpectPlayerBackWithKeys(shell, "SIGTSTP to the job");
  SuspendAndResume(
      shell, [&] { kill(quelt, SIGTSTP); }, "SIGTSTP to QUELT alone");
  ExpectPlayerBackWithKeys(shell, "SIGTSTP to QUELT alone");
  SuspendAndResume(
      shell, [&] { kill(player, SIGTSTP); }, "SIGTSTP to the player alone");
  ExpectPlayerBackWithKeys(shell, "SIGTSTP to the player alone");
  SuspendAndResume(
      shell, [&] { shell.Term().Send(kKeyCtrlZ); }, "Ctrl+Z in the player");
  ExpectPlayerBackWithKeys(shell, "Ctrl+Z in the player");

  shell.Term().Send("q");
  ASSERT_TRUE(shell.ScreenShows(kMainScreen));
  shell.Term().Send(kKeyEsc);
  ASSERT_TRUE(shell.ScreenShows("Quit QUELT?"));
  shell.Term().Send(kKeyEnter);
  ASSERT_TRUE(shell.Term().WaitUntil([&] { return !ProcessAlive(quelt); }));
  shell.Type("echo sum=$((6*7))");
  EXPECT_TRUE(shell.ScreenShows("sum=42"));
}

// The splash has begun to fade in and is not whole yet: its probe cell is drawn
// in a colour between black and its own.
bool SplashFadingIn(const PtyTerminal& term) {
  static const SplashProbe probe = FindSplashProbe();
  const int column = TerminalColumnOf(term, probe.column);
  const int row = TerminalRowOf(term, probe.row);
  const Rgb8 colour = term.Screen().FgAt(column, row);
  return term.Screen().Cp437At(column, row) == probe.glyph && !(colour == Rgb8{}) &&
         !(colour == probe.colour);
}

// Ctrl+Z typed while the splash fades in stops QUELT then, not once the fade is
// over: the shell takes the keys typed next (jobs, fg), and after fg the fade
// goes on from where it was stopped.
TEST(JobControlEndToEnd, CtrlZInTheSplashsFadeStopsAtOnce) {
  if (!HaveBash()) GTEST_SKIP() << "no /bin/bash for a job-control shell";
  SongDisk songs;
  JobShell shell(songs);
  PtyTerminal& term = shell.Term();
  ASSERT_TRUE(shell.WaitForPrompts(1));
  shell.Type(BuiltProgram("quelt"));
  ASSERT_TRUE(term.WaitUntil([&] { return SplashFadingIn(term); })) << "no fade-in seen";
  term.Send(kKeyCtrlZ);
  ASSERT_TRUE(shell.WaitForStopped()) << ProcessTree(term.Pid());
  EXPECT_FALSE(term.Screen().AltScreen());
  const size_t stopped = shell.Occurrences("Stopped");
  shell.Type("jobs");
  ASSERT_TRUE(term.WaitUntil([&] { return shell.Occurrences("Stopped") > stopped; }))
      << "the shell did not get the keys typed after Ctrl+Z";
  term.MutableScreen().Feed("\x1b[?1047h\x1b[0m\x1b[2J\x1b[?1047l");
  shell.Type("fg");
  ASSERT_TRUE(term.WaitUntil([&] { return SplashShown(term); }));
  EXPECT_FALSE(SplashFadedIn(term)) << "the fade was over before QUELT stopped";
  ASSERT_TRUE(PassSplash(term, kMainScreen));
  ASSERT_TRUE(shell.ScreenShows("TUNE.XM"));
  term.Send(kKeyEsc);
  ASSERT_TRUE(shell.ScreenShows("Quit QUELT?"));
  term.Send(kKeyEnter);
  ASSERT_TRUE(shell.WaitForPrompts(shell.Prompts() + 1));
  shell.Type("echo sum=$((6*7))");
  EXPECT_TRUE(shell.ScreenShows("sum=42"));
}

// A suspend stops the whole job: the shell QUELT runs under stops with it and
// gives the prompt back, and goes on after QUELT once resumed.
TEST(JobControlEndToEnd, AWrapperShellStopsWithQuelt) {
  if (!HaveBash()) GTEST_SKIP() << "no /bin/bash for a job-control shell";
  SongDisk songs;
  JobShell shell(songs);
  ASSERT_TRUE(shell.WaitForPrompts(1));
  shell.Type("sh -c '" + BuiltProgram("quelt") + "; echo wrapper-$((20+3))'");
  ASSERT_TRUE(PassSplash(shell.Term(), kMainScreen));
  ASSERT_TRUE(shell.ScreenShows("TUNE.XM"));
  SuspendAndResume(
      shell, [&] { shell.Term().Send(kKeyCtrlZ); }, "Ctrl+Z");
  ASSERT_TRUE(shell.ScreenShows(kMainScreen));
  shell.Term().Send(kKeyEsc);
  ASSERT_TRUE(shell.ScreenShows("Quit QUELT?"));
  shell.Term().Send(kKeyEnter);
  EXPECT_TRUE(shell.ScreenShows("wrapper-23"));
}

// The terminal goes away while SIGHUP is ignored: each program notices on its
// own and ends, whatever it was doing.
enum class State { kQueltSizeNotice, kQueltWithThePlayer, kPlayerAlone };

std::string StateName(State state) {
  switch (state) {
    case State::kQueltSizeNotice:
      return "QueltAtTheSizeNotice";
    case State::kQueltWithThePlayer:
      return "QueltWithThePlayer";
    case State::kPlayerAlone:
      return "PlayerAlone";
  }
  return "?";
}

void PrintTo(State state, std::ostream* os) {
  *os << StateName(state);
}

class HangUpEndToEnd : public ::testing::TestWithParam<State> {};

TEST_P(HangUpEndToEnd, AClosedTerminalEndsThemWithSighupIgnored) {
  const State state = GetParam();
  SongDisk songs;
  PtyOptions options = state == State::kPlayerAlone
                           ? songs.Options(BuiltProgram("dmp"), {"TUNE.XM"})
                           : songs.Options(BuiltProgram("quelt"), {});
  options.ignored_signals = {SIGHUP};
  PtyTerminal term(options);
  pid_t player = -1;
  if (state == State::kPlayerAlone) {
    ASSERT_TRUE(term.WaitForText(kPlayerLegend));
    player = term.Pid();
  } else {
    ASSERT_TRUE(PassSplash(term, kMainScreen));
    // The list is drawn once the browser reads keys.
    ASSERT_TRUE(term.WaitForText("TUNE.XM"));
    if (state == State::kQueltSizeNotice) {
      term.Resize(60, 20);
      ASSERT_TRUE(term.WaitForText("Please enlarge the terminal"));
    } else {
      term.Send(kToTheSong);
      ASSERT_TRUE(term.WaitForText("Filename: TUNE.XM")) << term.Screen().RowText(25);
      term.Send("c");
      ASSERT_TRUE(term.WaitForText(kPlayerLegend));
      std::vector<pid_t> players;
      ASSERT_TRUE(term.WaitUntil([&] {
        players = ChildrenOf(term.Pid());
        return players.size() == 1;
      }));
      player = players[0];
    }
  }
  term.HangUp();
  EXPECT_TRUE(term.WaitForExit()) << "still running after the hang-up";
  if (player > 0) {
    EXPECT_TRUE(term.WaitUntil([&] { return !ProcessAlive(player); })) << "the player still plays";
  }
}

INSTANTIATE_TEST_SUITE_P(States, HangUpEndToEnd,
                         ::testing::Values(State::kQueltSizeNotice, State::kQueltWithThePlayer,
                                           State::kPlayerAlone),
                         [](const ::testing::TestParamInfo<State>& param) {
                           return StateName(param.param);
                         });

}  // namespace
}  // namespace quelt
