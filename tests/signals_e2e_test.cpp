// Terminating signals at every stage of a QUELT run, with QUELT in a
// pseudo-terminal: the terminal comes back as it was found and QUELT.CFG is
// either absent, its old content or the whole new record, with no temporary file
// left beside it. And `kill` from another shell while the player plays, with
// QUELT started from an interactive shell: the shell gets its terminal back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "shell/shell_loop.h"
#include "support/processes.h"
#include "support/pty_terminal.h"
#include "support/quelt_e2e.h"
#include "support/shell_fixture.h"
#include "support/song_disk.h"

namespace quelt {
namespace {

namespace fs = std::filesystem;
using namespace testing;

enum class Moment {
  kIntro,           // the splash fading in
  kBrowser,         // the browser waiting for a key
  kConfigureField,  // F1, the options field open with an edit not yet accepted
  kConfigSaved,     // F1, a changed text saved, the saved message waiting
  kRebuildNotice,   // no QUELT.CFG: the rebuild notice waiting for its key
  kCountdown,       // Enter, the countdown before the file
  kChildRunning,    // Enter, the player running
};

const char* MomentName(Moment moment) {
  switch (moment) {
    case Moment::kIntro:
      return "Intro";
    case Moment::kBrowser:
      return "Browser";
    case Moment::kConfigureField:
      return "ConfigureField";
    case Moment::kConfigSaved:
      return "ConfigSaved";
    case Moment::kRebuildNotice:
      return "RebuildNotice";
    case Moment::kCountdown:
      return "Countdown";
    case Moment::kChildRunning:
      return "ChildRunning";
  }
  return "?";
}

void PrintTo(Moment moment, std::ostream* os) {
  *os << MomentName(moment);
}

const std::string kOldOptions = "-S22050";
const std::string kMainScreen = "Current working path is H:\\START\\*.*";

// What the stand-in player logged: its process id and the signals it got.
struct PlayerLog {
  pid_t pid = 0;
  std::vector<int> signals;
  bool ended = false;
};

PlayerLog ReadPlayerLog(const fs::path& path) {
  PlayerLog log;
  std::ifstream in(path);
  std::string word;
  while (in >> word) {
    if (word == "start") {
      in >> log.pid;
    } else if (word == "signal") {
      int sig = 0;
      in >> sig;
      log.signals.push_back(sig);
    } else if (word == "end") {
      log.ended = true;
    }
  }
  return log;
}

// True when the process has ended (gone, or a zombie nobody reaped yet).
bool ProcessEnded(pid_t pid) {
  return !testing::ProcessAlive(pid);
}

class SignalsEndToEnd : public ::testing::TestWithParam<std::tuple<int, Moment>> {
 protected:
  void SetUp() override {
    disk_.MakeDir("START");
    disk_.MakeFile("START/A.MOD", 100);
    disk_.MakeFile("START/B.MOD", 200);
    fs::create_symlink(BuiltProgram("sleep_dmp"), disk_.Host("START/DMP"));
    if (moment() != Moment::kRebuildNotice)
      WriteHostFile(disk_.Host("START/QUELT.CFG"), ConfigRecord(kOldOptions));
  }

  int sig() const { return std::get<0>(GetParam()); }
  Moment moment() const { return std::get<1>(GetParam()); }

  void Start() {
    PtyOptions options = QueltOptions(disk_, "START");
    options.unset_env = {"COMSPEC"};  // QUELT runs its own quelt-command
    options.env["SLEEP_DMP_LOG"] = disk_.Host("player.log").string();
    options.initial_screen = "$ quelt\r\n";
    term_ = std::make_unique<PtyTerminal>(options);
  }

  // Brings QUELT to the moment of the test.
  void Reach() {
    PtyTerminal& term = *term_;
    if (moment() == Moment::kIntro) {
      ASSERT_TRUE(term.WaitUntil([&] { return SplashShown(term); })) << "no splash";
      return;
    }
    ASSERT_TRUE(PassSplash(term, kMainScreen));
    ASSERT_TRUE(term.WaitForText("B.MOD"));
    switch (moment()) {
      case Moment::kIntro:
      case Moment::kBrowser:
        break;
      case Moment::kConfigureField:
        term.Send(kKeyF1);
        ASSERT_TRUE(term.WaitForText("Configure : Enter new command line"));
        ASSERT_TRUE(term.WaitForText(kOldOptions));
        term.Send(" -Q");
        ASSERT_TRUE(term.WaitForText(kOldOptions + " -Q"));
        break;
      case Moment::kConfigSaved:
        term.Send(kKeyF1);
        ASSERT_TRUE(term.WaitForText("Configure : Enter new command line"));
        term.Send(kKeyAltD);
        term.Send("-m -a40\r");
        ASSERT_TRUE(term.WaitForText("Config file saved SUCCESSFULLY."));
        break;
      case Moment::kRebuildNotice:
        ASSERT_TRUE(term.WaitForText("Rebuilding missing QUELT.CFG file..."));
        break;
      case Moment::kCountdown:
        term.Send(kKeyEnter);
        ASSERT_TRUE(term.WaitForText("Program will resume in"));
        break;
      case Moment::kChildRunning:
        term.Send(kKeyEnter);
        ASSERT_TRUE(term.WaitForText("Program will resume in"));
        term.Send("c");
        ASSERT_TRUE(term.WaitUntil([&] { return ReadPlayerLog(PlayerLogPath()).pid > 0; }))
            << "the player did not start";
        ASSERT_TRUE(term.WaitForText("sleep_dmp playing"));
        break;
    }
  }

  fs::path PlayerLogPath() const { return disk_.Host("player.log"); }

  // QUELT.CFG after the signal: absent, the old record, or the new one whole.
  void ExpectConfigIntact() {
    const fs::path cfg = disk_.Host("START/QUELT.CFG");
    switch (moment()) {
      case Moment::kRebuildNotice:
        EXPECT_FALSE(fs::exists(cfg)) << "created only after the notice's key";
        break;
      case Moment::kConfigSaved:
        EXPECT_EQ(disk_.ReadFile("START/QUELT.CFG"), ConfigRecord("-M -A40"));
        break;
      default:
        EXPECT_EQ(disk_.ReadFile("START/QUELT.CFG"), ConfigRecord(kOldOptions));
        break;
    }
    EXPECT_EQ(FilesStartingWith(disk_.Host("START"), ".quelt-"), std::vector<std::string>{})
        << "a temporary file of an atomic create was left behind";
  }

  void ExpectEndedBySignal() {
    ASSERT_TRUE(term_->WaitForExit()) << "QUELT did not end on " << strsignal(sig());
    ASSERT_TRUE(WIFSIGNALED(term_->WaitStatus())) << term_->WaitStatus();
    EXPECT_EQ(WTERMSIG(term_->WaitStatus()), sig());
    ExpectTerminalGivenBack(*term_);
    // The user's screen with the banner where the cursor was, and the cursor under it.
    EXPECT_EQ(term_->Screen().RowText(1).substr(0, 8), "$ quelt ");
    const std::string banner = BannerLine();
    EXPECT_EQ(term_->Screen().RowText(2).substr(0, banner.size()), banner);
    EXPECT_EQ(term_->Screen().CursorRow(), 3);
    ExpectConfigIntact();
  }

  ScratchDisk disk_;
  std::unique_ptr<PtyTerminal> term_;
};

TEST_P(SignalsEndToEnd, GivesTheTerminalBackAndLeavesTheConfigWhole) {
  Start();
  ASSERT_NO_FATAL_FAILURE(Reach());
  if (moment() != Moment::kChildRunning) {
    term_->Signal(sig());
    ExpectEndedBySignal();
    EXPECT_EQ(ReadPlayerLog(PlayerLogPath()).pid, 0) << "nothing was played";
    return;
  }

  const PlayerLog started = ReadPlayerLog(PlayerLogPath());
  if (sig() == SIGQUIT) {
    // While a child runs SIGQUIT belongs to it (Ctrl+\ reaches its whole process
    // group): QUELT ignores one sent to it alone and the player plays on.
    term_->Signal(sig());
    term_->Send("q");  // the player's own key ends it
    ASSERT_TRUE(term_->WaitUntil([&] { return ReadPlayerLog(PlayerLogPath()).ended; }));
    ASSERT_TRUE(term_->WaitForText(kMainScreen)) << "QUELT did not come back";
    EXPECT_FALSE(term_->Exited());
    EXPECT_EQ(ReadPlayerLog(PlayerLogPath()).signals, std::vector<int>{});
    // Back in the browser, SIGQUIT ends QUELT again.
    ASSERT_TRUE(term_->WaitForText("B.MOD"));
    term_->Signal(sig());
    ExpectEndedBySignal();
    return;
  }
  // SIGTERM and SIGHUP end QUELT while the player runs: the player is sent the
  // same signal, so that it gives back what it took of the terminal and stops
  // playing, and QUELT gives the terminal back after it.
  term_->Signal(sig());
  ExpectEndedBySignal();
  ASSERT_TRUE(term_->WaitUntil([&] { return ProcessEnded(started.pid); }))
      << "the player plays on after QUELT ended";
  EXPECT_EQ(ReadPlayerLog(PlayerLogPath()).signals, std::vector<int>{sig()});
  EXPECT_TRUE(term_->TermiosRestored()) << "after the player gave back its settings";
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<int, Moment>>& info) {
  const int sig = std::get<0>(info.param);
  const char* name = sig == SIGTERM ? "Term" : sig == SIGHUP ? "Hup" : "Quit";
  return std::string(name) + "In" + MomentName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(
    EveryStage, SignalsEndToEnd,
    ::testing::Combine(::testing::Values(SIGTERM, SIGHUP, SIGQUIT),
                       ::testing::Values(Moment::kIntro, Moment::kBrowser, Moment::kConfigureField,
                                         Moment::kConfigSaved, Moment::kRebuildNotice,
                                         Moment::kCountdown, Moment::kChildRunning)),
    CaseName);

// A save cut short by SIGKILL can leave its temporary file beside QUELT.CFG;
// such a file is hidden, never listed, and never read as the configuration.
TEST(KilledSaveEndToEnd, ALeftoverTemporaryFileIsNeverTakenForTheConfig) {
  ScratchDisk disk;
  disk.MakeFile("START/A.MOD", 100);
  const std::string stale = ConfigRecord("-STALE");
  WriteHostFile(disk.Host("START/.quelt-k1LLed"), stale);
  PtyTerminal term(QueltOptions(disk, "START"));
  ASSERT_TRUE(PassSplash(term, kMainScreen));
  ASSERT_TRUE(term.WaitForText("Rebuilding missing QUELT.CFG file..."));
  term.Send(" ");
  ASSERT_TRUE(term.WaitUntil([&] { return !term.Screen().Contains("Rebuilding missing"); }));
  // Listed: A.MOD and the rebuilt QUELT.CFG after the next rescan; now A.MOD alone.
  EXPECT_TRUE(term.Screen().Contains("Total: 1")) << "the leftover is not listed";
  EXPECT_EQ(disk.ReadFile("START/QUELT.CFG"), ConfigRecord(""));
  term.Send(kKeyF1);
  ASSERT_TRUE(term.WaitForText("Configure : Enter new command line"));
  EXPECT_FALSE(term.Screen().Contains("-STALE"));
  term.Send("-m\r");
  ASSERT_TRUE(term.WaitForText("Config file saved SUCCESSFULLY."));
  EXPECT_EQ(disk.ReadFile("START/QUELT.CFG"), ConfigRecord("-M"));
  EXPECT_EQ(disk.ReadFile("START/.quelt-k1LLed"), stale);
  term.Send(" ");
  ASSERT_TRUE(term.WaitUntil([&] { return !term.Screen().Contains("Configure :"); }));
  term.Send(kKeyEsc);
  ASSERT_TRUE(term.WaitForText("Quit QUELT?"));
  term.Send(kKeyEnter);
  ASSERT_TRUE(term.WaitForExit());
  ExpectTerminalGivenBack(term);
}

// QUELT started from an interactive dash (its own job, as a user starts it) and
// ended by `kill` from another shell while the player plays, again and again:
// the signal reaches QUELT alone, QUELT passes it on, and the player may get it
// more than once. Every time the shell's terminal comes back with its settings
// and with no mode of QUELT's or the player's left on, and it reads typed lines.
// A player that dies without giving anything back (a script that only takes raw
// mode and the modes) is made good by QUELT.
enum class Player { kDmp, kCareless };

// Runs first to last of a signal and a player, one after another in one shell.
struct KillRuns {
  int sig;
  Player player;
  int first, last;
};

void PrintTo(const KillRuns& runs, std::ostream* os) {
  *os << strsignal(runs.sig) << ", " << (runs.player == Player::kDmp ? "dmp" : "careless")
      << ", runs " << runs.first << " to " << runs.last;
}

// Twenty runs with the player in all, ten a signal, two in each shell (the
// splash makes each run last some six seconds: the shells run side by side),
// and two a signal with the careless player.
std::vector<KillRuns> KillCases() {
  std::vector<KillRuns> cases;
  for (int sig : {SIGTERM, SIGHUP}) {
    for (int first = 1; first <= 10; first += 2)
      cases.push_back(KillRuns{sig, Player::kDmp, first, first + 1});
    cases.push_back(KillRuns{sig, Player::kCareless, 1, 2});
  }
  return cases;
}

class KillFromAnotherShell : public ::testing::TestWithParam<KillRuns> {};

TEST_P(KillFromAnotherShell, TheShellGetsItsTerminalBackEveryTime) {
  if (access("/bin/dash", X_OK) != 0) GTEST_SKIP() << "no /bin/dash for an interactive shell";
  const int sig = GetParam().sig;
  const bool careless = GetParam().player == Player::kCareless;
  SongDisk songs(careless ? SongDisk::Player::kNone : SongDisk::Player::kBuilt);
  if (careless) {
    WriteHostFile(songs.disk.Host("MUSIC/DMP"),
                  "#!/bin/sh\nstty raw -echo -icrnl\n"
                  "printf '\\033[Hcareless-playing\\033[?1h\\033=\\033[?2004h\\033[?7l\\033[?25l'\n"
                  "exec sleep 60\n");
    fs::permissions(songs.disk.Host("MUSIC/DMP"), fs::perms::owner_all);
  }
  InteractiveShell shell(songs, "/bin/dash", {"-i"});
  PtyTerminal& term = shell.Term();
  ASSERT_TRUE(shell.WaitForPrompts(1));

  for (int run = GetParam().first; run <= GetParam().last; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const size_t prompts_before = shell.Prompts();
    term.Send(BuiltProgram("quelt") + "\r");
    ASSERT_TRUE(PassSplash(term, "Current working path is H:\\MUSIC"));
    ASSERT_TRUE(term.WaitForText("TUNE.XM"));
    // The list holds DMP, QUELT.CFG and TUNE.XM: the bar down to the song.
    term.Send(std::string(kKeyDown) + kKeyDown + kKeyEnter);
    ASSERT_TRUE(term.WaitForText("Filename: TUNE.XM"));
    term.Send("c");
    ASSERT_TRUE(term.WaitForText(careless ? "careless-playing" : "Esc/Q Stop"));
    std::vector<pid_t> jobs = ChildrenOf(term.Pid());
    ASSERT_EQ(jobs.size(), 1u);
    kill(jobs[0], sig);
    ASSERT_TRUE(shell.WaitForPrompts(prompts_before + 1)) << "no prompt after the kill";
    EXPECT_TRUE(term.WaitUntil([&] { return !ProcessAlive(jobs[0]); }));
    ExpectTerminalGivenBack(term);
    const std::string answer = "typed-" + std::to_string(100 + run);
    term.Send("echo typed-$((100+" + std::to_string(run) + "))\r");
    ASSERT_TRUE(term.WaitForText(answer)) << "the shell does not read typed lines";
    if (HasFailure()) break;  // one broken terminal spoils the runs after it
  }
  term.Send("exit\r");
  EXPECT_TRUE(term.WaitForExit());
}

// QUELT killed outright (SIGKILL) while the player plays: the player stops at
// once, with no key typed, and writes nothing after the prompt of the shell that
// has its terminal back; the shell reads typed lines.
TEST(KillFromAnotherShell, APlayerWhoseQueltWasKilledStopsAndStaysSilent) {
  if (access("/bin/dash", X_OK) != 0) GTEST_SKIP() << "no /bin/dash for an interactive shell";
  SongDisk songs;
  InteractiveShell shell(songs, "/bin/dash", {"-i"});
  PtyTerminal& term = shell.Term();
  ASSERT_TRUE(shell.WaitForPrompts(1));
  term.Send(BuiltProgram("quelt") + "\r");
  ASSERT_TRUE(PassSplash(term, "Current working path is H:\\MUSIC"));
  ASSERT_TRUE(term.WaitForText("TUNE.XM"));
  term.Send(std::string(kKeyDown) + kKeyDown + kKeyEnter);
  ASSERT_TRUE(term.WaitForText("Filename: TUNE.XM"));
  term.Send("c");
  ASSERT_TRUE(term.WaitForText("Esc/Q Stop"));
  std::vector<pid_t> jobs = ChildrenOf(term.Pid());
  ASSERT_EQ(jobs.size(), 1u);
  std::vector<pid_t> players;
  for (pid_t command : ChildrenOf(jobs[0]))
    for (pid_t player : ChildrenOf(command)) players.push_back(player);
  ASSERT_EQ(players.size(), 1u);
  const size_t before = term.Output().size();
  kill(jobs[0], SIGKILL);
  ASSERT_TRUE(term.WaitUntil(
      [&] { return term.Output().find(kShellPrompt, before) != std::string::npos; }));
  EXPECT_TRUE(term.WaitUntil([&] { return !ProcessAlive(players[0]); })) << "the player plays on";
  term.WaitUntil([] { return false; }, std::chrono::milliseconds(300));
  const std::string after = term.Output().substr(term.Output().find(kShellPrompt, before) +
                                                 std::string_view(kShellPrompt).size());
  EXPECT_EQ(after, "") << "written after the prompt";
  term.Send("echo typed-$((40+2))\r");
  EXPECT_TRUE(term.WaitForText("typed-42"));
  term.Send("exit\r");
  EXPECT_TRUE(term.WaitForExit());
}

std::string KillCaseName(const ::testing::TestParamInfo<KillRuns>& param) {
  const KillRuns& runs = param.param;
  return std::string(runs.sig == SIGTERM ? "Term" : "Hup") +
         (runs.player == Player::kDmp ? "WithThePlayer" : "WithACarelessPlayer") + "Runs" +
         std::to_string(runs.first) + "To" + std::to_string(runs.last);
}

INSTANTIATE_TEST_SUITE_P(TermAndHup, KillFromAnotherShell, ::testing::ValuesIn(KillCases()),
                         KillCaseName);

}  // namespace
}  // namespace quelt
