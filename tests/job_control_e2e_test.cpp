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

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "actions/config_file.h"
#include "songwriter/module_writer.h"
#include "support/processes.h"
#include "support/pty_terminal.h"
#include "support/quelt_e2e.h"
#include "support/shell_fixture.h"

namespace quelt {
namespace {

namespace fs = std::filesystem;
using testing::BuiltProgram;
using testing::ChildrenOf;
using testing::ProcessAlive;
using testing::PtyOptions;
using testing::PtyTerminal;
using testing::ScratchDisk;
using namespace std::chrono_literals;

constexpr char kPrompt[] = "READY> ";
constexpr char kCtrlZ[] = "\x1a";
constexpr char kPlayerLegend[] = "Esc/Q Stop";
constexpr char kMainScreen[] = "Current working path is H:\\MUSIC\\*.*";
// The list holds DMP, QUELT.CFG and TUNE.XM: the bar down to the song, and Enter.
constexpr char kToTheSong[] = "\x1b[B\x1b[B\r";

// The processes under pid with their states, for a failure's message.
std::string ProcessStates(pid_t pid) {
  std::string out = testing::ProcessStatLine(pid) + "\n";
  for (pid_t child : ChildrenOf(pid)) out += ProcessStates(child);
  return out;
}

// A disk with a song and the built player as H:\MUSIC\DMP; the sound goes to a file.
struct SongDisk {
  SongDisk() {
    disk.MakeFile("MUSIC/TUNE.XM", 0);
    songwriter::SaveBytes(disk.Host("MUSIC/TUNE.XM").string(),
                          songwriter::WriteXm(songwriter::ShortTestSong(32, 3)));
    fs::create_symlink(BuiltProgram("dmp"), disk.Host("MUSIC/DMP"));
    uint8_t record[kConfigRecordSize];
    EncodeConfigRecord("", record);
    std::ofstream out(disk.Host("MUSIC/QUELT.CFG"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(record), sizeof record);
  }
  PtyOptions Options(const std::string& program, std::vector<std::string> args) const {
    PtyOptions options;
    options.program = program;
    options.args = std::move(args);
    options.env["HOME"] = disk.Root().string();
    options.env["SDL_AUDIODRIVER"] = "disk";
    options.env["SDL_DISKAUDIOFILE"] = disk.Host("device.raw").string();
    options.env["PS1"] = kPrompt;
    options.env["INPUTRC"] = "/dev/null";
    options.unset_env = {"COMSPEC", "PROMPT_COMMAND"};
    options.cwd = disk.Host("MUSIC").string();
    return options;
  }
  ScratchDisk disk;
};

// An interactive bash with job control, driven as a user at its prompt.
class JobShell {
 public:
  explicit JobShell(const SongDisk& songs)
      : term_(songs.Options("/bin/bash", {"--norc", "--noprofile", "-i"})) {}

  PtyTerminal& Term() { return term_; }
  // Waits until the shell has shown its prompt count times in all.
  bool WaitForPrompts(size_t count) {
    return term_.WaitUntil([&] { return Occurrences(kPrompt) >= count; });
  }
  size_t Occurrences(const std::string& text) const {
    size_t n = 0;
    for (size_t at = term_.Output().find(text); at != std::string::npos;
         at = term_.Output().find(text, at + 1))
      ++n;
    return n;
  }
  void Type(const std::string& line) { term_.Send(line + "\r"); }
  // The job running in front: the shell's one child (it leads the job's group).
  pid_t Job() {
    std::vector<pid_t> children;
    term_.WaitUntil([&] {
      children = ChildrenOf(term_.Pid());
      return children.size() == 1;
    });
    return children.size() == 1 ? children[0] : -1;
  }
  // The job stopped: the shell reported it and shows its prompt again.
  bool WaitForStopped() {
    size_t stopped = Occurrences("Stopped"), prompts = Occurrences(kPrompt);
    return term_.WaitUntil(
        [&] { return Occurrences("Stopped") > stopped && Occurrences(kPrompt) > prompts; });
  }
  bool ScreenShows(const std::string& text) {
    return term_.WaitUntil([&] { return term_.Screen().Contains(text); });
  }

 private:
  PtyTerminal term_;
};

// The player's screen is back and its keys act: Space pauses and goes on.
void ExpectPlayerBackWithKeys(JobShell& shell, const char* way) {
  SCOPED_TRACE(way);
  ASSERT_TRUE(shell.ScreenShows(kPlayerLegend));
  EXPECT_TRUE(shell.Term().Screen().AltScreen());
  shell.Term().Send(" ");
  ASSERT_TRUE(shell.ScreenShows("PAUSED"))
      << ProcessStates(shell.Term().Pid())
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
      << ProcessStates(shell.Term().Pid())
      << shell.Term().Output().substr(
             shell.Term().Output().size() > 600 ? shell.Term().Output().size() - 600 : 0);
}

bool HaveBash() {
  return access("/bin/bash", X_OK) == 0;
}

TEST(JobControlEndToEnd, PlayerSuspendedEveryWayComesBackWithItsKeys) {
  if (!HaveBash()) GTEST_SKIP() << "no /bin/bash for a job-control shell";
  SongDisk songs;
  JobShell shell(songs);
  ASSERT_TRUE(shell.WaitForPrompts(1));
  shell.Type("./DMP TUNE.XM");
  ASSERT_TRUE(shell.ScreenShows(kPlayerLegend));
  const pid_t player = shell.Job();
  ASSERT_GT(player, 0);
  SuspendAndResume(
      shell, [&] { shell.Term().Send(kCtrlZ); }, "Ctrl+Z typed");
  ExpectPlayerBackWithKeys(shell, "Ctrl+Z typed");
  SuspendAndResume(
      shell, [&] { kill(-player, SIGTSTP); }, "SIGTSTP to the job");
  ExpectPlayerBackWithKeys(shell, "SIGTSTP to the job");
  shell.Term().Send("q");
  ASSERT_TRUE(shell.WaitForPrompts(shell.Occurrences(kPrompt) + 1));
  EXPECT_FALSE(shell.Term().Screen().AltScreen());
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
  ASSERT_TRUE(shell.WaitForPrompts(1));
  shell.Type("./DMP TUNE.XM");
  ASSERT_TRUE(shell.ScreenShows(kPlayerLegend));
  const pid_t player = shell.Job();
  ASSERT_GT(player, 0);
  kill(-player, SIGSTOP);
  ASSERT_TRUE(shell.WaitForStopped());
  shell.Type("fg");
  ExpectPlayerBackWithKeys(shell, "SIGSTOP to the job");
  shell.Term().Send("q");
  ASSERT_TRUE(shell.WaitForPrompts(shell.Occurrences(kPrompt) + 1));
  EXPECT_FALSE(shell.Term().Screen().AltScreen());
}

TEST(JobControlEndToEnd, QueltAndThePlayerSuspendedInAnyOrderComeBack) {
  if (!HaveBash()) GTEST_SKIP() << "no /bin/bash for a job-control shell";
  SongDisk songs;
  JobShell shell(songs);
  ASSERT_TRUE(shell.WaitForPrompts(1));
  shell.Type(BuiltProgram("quelt"));
  bool main_screen = false;
  for (int i = 0; i < 40 && !main_screen; ++i) {
    shell.Term().Send("x");  // ends the splash once it has faded in
    main_screen = shell.Term().WaitForText(kMainScreen, 500ms);
  }
  ASSERT_TRUE(main_screen);
  ASSERT_TRUE(shell.ScreenShows("TUNE.XM"));
  const pid_t quelt = shell.Job();
  ASSERT_GT(quelt, 0);

  // Ctrl+Z in the browser: the whole screen comes back after fg, and the keys.
  SuspendAndResume(
      shell, [&] { shell.Term().Send(kCtrlZ); }, "Ctrl+Z in the browser");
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
      shell, [&] { shell.Term().Send(kCtrlZ); }, "Ctrl+Z in the player");
  ExpectPlayerBackWithKeys(shell, "Ctrl+Z in the player");

  shell.Term().Send("q");
  ASSERT_TRUE(shell.ScreenShows(kMainScreen));
  shell.Term().Send("\x1b");
  ASSERT_TRUE(shell.ScreenShows("Quit QUELT?"));
  shell.Term().Send("\r");
  ASSERT_TRUE(shell.Term().WaitUntil([&] { return !ProcessAlive(quelt); }));
  shell.Type("echo sum=$((6*7))");
  EXPECT_TRUE(shell.ScreenShows("sum=42"));
}

// The splash has begun to fade in and is not whole yet: its probe cell is drawn
// in a colour between black and its own.
bool SplashFadingIn(const PtyTerminal& term) {
  static const testing::SplashProbe probe = testing::FindSplashProbe();
  const int column = testing::TerminalColumnOf(term, probe.column);
  const int row = testing::TerminalRowOf(term, probe.row);
  const testing::Rgb8 colour = term.Screen().FgAt(column, row);
  return term.Screen().Cp437At(column, row) == probe.glyph && !(colour == testing::Rgb8{}) &&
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
  term.Send(kCtrlZ);
  ASSERT_TRUE(shell.WaitForStopped()) << ProcessStates(term.Pid());
  EXPECT_FALSE(term.Screen().AltScreen());
  const size_t stopped = shell.Occurrences("Stopped");
  shell.Type("jobs");
  ASSERT_TRUE(term.WaitUntil([&] { return shell.Occurrences("Stopped") > stopped; }))
      << "the shell did not get the keys typed after Ctrl+Z";
  term.MutableScreen().Feed("\x1b[?1047h\x1b[0m\x1b[2J\x1b[?1047l");
  shell.Type("fg");
  ASSERT_TRUE(term.WaitUntil([&] { return testing::SplashShown(term); }));
  EXPECT_FALSE(testing::SplashFadedIn(term)) << "the fade was over before QUELT stopped";
  ASSERT_TRUE(testing::PassSplash(term, kMainScreen));
  ASSERT_TRUE(shell.ScreenShows("TUNE.XM"));
  term.Send("\x1b");
  ASSERT_TRUE(shell.ScreenShows("Quit QUELT?"));
  term.Send("\r");
  ASSERT_TRUE(shell.WaitForPrompts(shell.Occurrences(kPrompt) + 1));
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
  bool main_screen = false;
  for (int i = 0; i < 40 && !main_screen; ++i) {
    shell.Term().Send("x");
    main_screen = shell.Term().WaitForText(kMainScreen, 500ms);
  }
  ASSERT_TRUE(main_screen);
  ASSERT_TRUE(shell.ScreenShows("TUNE.XM"));
  SuspendAndResume(
      shell, [&] { shell.Term().Send(kCtrlZ); }, "Ctrl+Z");
  ASSERT_TRUE(shell.ScreenShows(kMainScreen));
  shell.Term().Send("\x1b");
  ASSERT_TRUE(shell.ScreenShows("Quit QUELT?"));
  shell.Term().Send("\r");
  EXPECT_TRUE(shell.ScreenShows("wrapper-23"));
}

// The terminal goes away while SIGHUP is ignored: each program notices on its
// own and ends, whatever it was doing.
TEST(HangUpEndToEnd, AClosedTerminalEndsThemWithSighupIgnored) {
  enum class State { kQueltSizeNotice, kQueltWithThePlayer, kPlayerAlone };
  for (State state : {State::kQueltSizeNotice, State::kQueltWithThePlayer, State::kPlayerAlone}) {
    SCOPED_TRACE(static_cast<int>(state));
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
      bool main_screen = false;
      for (int i = 0; i < 40 && !main_screen; ++i) {
        term.Send("x");
        main_screen = term.WaitForText(kMainScreen, 500ms);
      }
      ASSERT_TRUE(main_screen);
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
      EXPECT_TRUE(term.WaitUntil([&] { return !ProcessAlive(player); }))
          << "the player still plays";
    }
  }
}

}  // namespace
}  // namespace quelt
