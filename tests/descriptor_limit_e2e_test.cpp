// QUELT and its player at a low limit on open files (RLIMIT_NOFILE), in a
// pseudo-terminal: every failure to open a descriptor is told on row 25 as too
// many open files where it happens (listing a directory, starting the command
// interpreter, the player's sound server), never as a missing directory,
// program or server, and never not at all.
//
// QUELT itself holds six descriptors (the terminal's three, its own terminal
// and a signal pipe); listing a directory takes two more, starting a child
// three or four (the names handed over, the report pipe), and the player's
// client of the sound server a few of its own.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "songwriter/module_writer.h"
#include "support/descriptor_limit.h"
#include "support/player_test_support.h"
#include "support/pty_terminal.h"
#include "support/pulse_server.h"
#include "support/quelt_e2e.h"
#include "support/shell_fixture.h"

namespace quelt {
namespace {

namespace fs = std::filesystem;
using namespace testing;

const std::string kTooMany = "Too many open files";

class DescriptorLimitEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing::kDescriptorsTakenBySanitizer != nullptr)
      GTEST_SKIP() << testing::kDescriptorsTakenBySanitizer;
    disk_.MakeDir("START");
    WriteHostFile(disk_.Host("START/QUELT.CFG"), ConfigRecord(""));
    for (const char* name : {"A.MOD", "B.MOD", "C.MOD", "D.MOD"})
      disk_.MakeFile(std::string("START/") + name, 100);
    disk_.MakeFile("MUSIC/SONG.MOD", 300);
    disk_.MakeFile("MUSIC/TUNE.MOD", 400);
  }
  void TearDown() override {
    if (term_ && !term_->Exited()) QuitQuelt(*term_);
  }

  // QUELT in START at the limit, with the stand-in player that records its runs.
  PtyOptions Options(unsigned long limit) {
    fs::create_symlink(BuiltProgram("record_dmp"), disk_.Host("START/DMP"));
    PtyOptions options = QueltOptions(disk_, "START");
    options.unset_env = {"COMSPEC"};
    options.env["RECORD_DMP_LOG"] = disk_.Host("dmp.log").string();
    options.open_files_limit = limit;
    return options;
  }
  void Start(const PtyOptions& options) {
    term_ = std::make_unique<PtyTerminal>(options);
    ASSERT_TRUE(PassSplash(*term_, "F2 Directory"));
  }
  // Row 25 begins with message, and the ENTER prompt stands at column 73; a key
  // takes it away.
  void Acknowledge(const std::string& message) { AcknowledgeRow25(*term_, message); }

  ScratchDisk disk_;
  std::unique_ptr<PtyTerminal> term_;
};

// One descriptor to spare: the directory opens, its listing does not. The list
// is said to be unreadable at the start and after F2, never empty of files.
TEST_F(DescriptorLimitEndToEnd, AnUnreadableDirectoryIsToldAsSuch) {
  Start(Options(7));
  Acknowledge(" Too many open files, cannot list H:\\START\\*.*");
  ASSERT_TRUE(term_->WaitForText("Current working path is H:\\START\\*.*"));
  EXPECT_TRUE(term_->WaitForText("Total: 0"));

  term_->Send(kKeyF2);
  ASSERT_TRUE(term_->WaitForText("Directory : Enter new working directory."));
  term_->Send(kKeyAltD);
  term_->Send("H:\\MUSIC\r");
  Acknowledge(" Too many open files, cannot list H:\\MUSIC\\*.*");
  ASSERT_TRUE(term_->WaitForText("Current working path is H:\\MUSIC\\*.*"));
  EXPECT_FALSE(term_->Screen().Contains("No files at"));
  // Told once: the scan after the dialog does not tell it again.
  term_->Send(kKeyF9);
  EXPECT_FALSE(term_->WaitUntil([&] { return term_->Screen().Contains(kTooMany); },
                                std::chrono::milliseconds(500)));
}

// Too few descriptors to hand the interpreter its report pipe: neither Enter
// nor F7 starts it, and each says why; no player ran.
class TooFewForTheInterpreter : public DescriptorLimitEndToEnd,
                                public ::testing::WithParamInterface<unsigned long> {};

TEST_P(TooFewForTheInterpreter, PlayAndF7SayWhyTheInterpreterDidNotStart) {
  Start(Options(GetParam()));
  ASSERT_TRUE(term_->WaitForText("A.MOD"));
  term_->Send(kKeyEnter);
  ASSERT_TRUE(term_->WaitForText("Filename: A.MOD"));
  term_->Send("c");
  Acknowledge(" Cannot start COMSPEC (" + kTooMany + "): ");
  ASSERT_TRUE(term_->WaitForText("Current working path is H:\\START\\*.*"));

  term_->Send(kKeyF7);
  Acknowledge(" Cannot start COMSPEC (" + kTooMany + "): ");
  ASSERT_TRUE(term_->WaitForText("Current working path is H:\\START\\*.*"));
  EXPECT_TRUE(ReadDmpRuns(disk_.Host("dmp.log")).empty());
  QuitQuelt(*term_);
}

INSTANTIATE_TEST_SUITE_P(DescriptorLimitEndToEnd, TooFewForTheInterpreter,
                         ::testing::Values(8UL, 9UL),
                         [](const ::testing::TestParamInfo<unsigned long>& param) {
                           return std::to_string(param.param) + "Descriptors";
                         });

// The player's client of a running sound server finds no descriptor: the
// player says so (not that there is no server), directly and through QUELT.
class DescriptorLimitSound : public DescriptorLimitEndToEnd {
 protected:
  void SetUp() override {
    DescriptorLimitEndToEnd::SetUp();
    server_ = std::make_unique<PulseServer>();
    if (!server_->Failure().empty())
      GTEST_SKIP() << "no sound server for the test: " << server_->Failure();
    const std::vector<uint8_t> song = songwriter::WriteMod(songwriter::ShortTestSong());
    WriteHostFile(disk_.Host("START/A.MOD"), std::string(song.begin(), song.end()));
  }
  // The server's client settings, with SDL's output left to choose as a user's
  // session leaves it (the fallback to ALSA included).
  std::map<std::string, std::string> ClientEnv() const {
    std::map<std::string, std::string> env = server_->ClientEnv();
    env.erase("SDL_AUDIODRIVER");
    return env;
  }

  std::unique_ptr<PulseServer> server_;
};

TEST_F(DescriptorLimitSound, ThePlayerTellsTooManyOpenFilesFromNoServer) {
  for (unsigned long limit : {8UL, 9UL, 10UL}) {
    SCOPED_TRACE(limit);
    PtyOptions options;
    options.program = player::testing::DmpPath();
    options.args = {disk_.Host("START/A.MOD").string()};
    options.env = ClientEnv();
    options.open_files_limit = limit;
    PtyTerminal player(options);
    ASSERT_TRUE(player.WaitForExit());
    ASSERT_TRUE(WIFEXITED(player.WaitStatus()));
    EXPECT_EQ(WEXITSTATUS(player.WaitStatus()), 2);
    EXPECT_NE(player.Output().find("dmp: sound server: " + kTooMany), std::string::npos)
        << player.Output();
    EXPECT_EQ(player.Output().find("no sound server"), std::string::npos) << player.Output();
  }
}

TEST_F(DescriptorLimitSound, QueltShowsThePlayersReason) {
  fs::create_symlink(player::testing::DmpPath(), disk_.Host("START/DMP"));
  PtyOptions options = QueltOptions(disk_, "START");
  options.unset_env = {"COMSPEC"};
  for (const auto& [name, value] : ClientEnv()) options.env[name] = value;
  options.open_files_limit = 10;
  Start(options);
  ASSERT_TRUE(term_->WaitForText("A.MOD"));
  term_->Send(kKeyEnter);
  ASSERT_TRUE(term_->WaitForText("Filename: A.MOD"));
  term_->Send("c");
  Acknowledge(" Play failed (2): dmp: sound server: " + kTooMany);
}

}  // namespace
}  // namespace quelt
