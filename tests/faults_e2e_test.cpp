// Faults of the disk under QUELT in a pseudo-terminal: a directory that cannot be
// read, a directory removed while it is listed, and a disk that is full when
// QUELT.CFG is saved. Each gives a clear message on row 25, loses nothing, and
// the shell goes on.
//
// Stand-ins, so that the tests hold when run as root (as CI runs them):
// - a directory that cannot be read is one whose permissions forbid it, with
//   QUELT run without the capabilities that let root read any directory
//   (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH): the kernel then refuses exactly as
//   it refuses any other user, with the same EACCES;
// - a full disk is a file size limit (RLIMIT_FSIZE) below the 61 bytes of the
//   record, with SIGXFSZ ignored: the write then fails with EFBIG, which the DOS
//   view reports as a full disk as it does ENOSPC. Mounting a small file system
//   would need mount rights CI may not have.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/pty_terminal.h"
#include "support/quelt_e2e.h"
#include "support/shell_fixture.h"

namespace quelt {
namespace {

namespace fs = std::filesystem;
using namespace testing;

const std::string kOldOptions = "-S22050";

std::string PathLine(const std::string& pattern) {
  return "Current working path is " + pattern;
}

class FaultsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    disk_.MakeDir("START");
    WriteHostFile(disk_.Host("START/QUELT.CFG"), ConfigRecord(kOldOptions));
    disk_.MakeFile("START/A.MOD", 100);
    disk_.MakeFile("START/B.MOD", 200);
    fs::create_symlink(BuiltProgram("record_dmp"), disk_.Host("START/DMP"));
    disk_.MakeFile("MUSIC/SONG.MOD", 300);
    disk_.MakeFile("MUSIC/TUNE.MOD", 400);
  }
  void TearDown() override {
    if (!term_ || term_->Exited()) return;
    Quit();
  }

  PtyOptions Options() const {
    PtyOptions options = QueltOptions(disk_, "START");
    options.unset_env = {"COMSPEC"};
    options.env["RECORD_DMP_LOG"] = disk_.Host("dmp.log").string();
    return options;
  }

  void Start(PtyOptions options) {
    term_ = std::make_unique<PtyTerminal>(options);
    ASSERT_TRUE(PassSplash(*term_, PathLine("H:\\START\\*.*")));
  }
  void WaitForBrowser() {
    ASSERT_TRUE(term_->WaitUntil([&] { return RowOfEntry(*term_, "QUELT.CFG") > 0; }));
  }

  bool WaitFor(std::string_view text) { return term_->WaitForText(text); }
  bool WaitForGone(std::string_view text) {
    return term_->WaitUntil([&] { return !term_->Screen().Contains(text); });
  }
  // A message on row 25, acknowledged with a key.
  void Acknowledge(const std::string& message) { AcknowledgeRow25(*term_, message); }
  // The text of the configure dialog's field (columns 9-68 of row 20), without
  // the field's fill behind it.
  std::string FieldText() const {
    std::string text = term_->Screen().RowText(20).substr(8, 60);
    while (!text.empty() && (text.back() == ' ' || static_cast<uint8_t>(text.back()) == 0xB0))
      text.pop_back();
    return text;
  }
  void ChangeDirectory(const std::string& dos_path) {
    term_->Send(kKeyF2);
    ASSERT_TRUE(WaitFor("Directory : Enter new working directory."));
    term_->Send(kKeyAltD);
    term_->Send(dos_path + "\r");
  }
  void Quit() {
    term_->Send(kKeyEsc);
    ASSERT_TRUE(WaitFor("Quit QUELT?"));
    term_->Send(kKeyEnter);
    ASSERT_TRUE(term_->WaitForExit());
    ASSERT_TRUE(WIFEXITED(term_->WaitStatus()));
    EXPECT_EQ(WEXITSTATUS(term_->WaitStatus()), 0);
    ExpectTerminalGivenBack(*term_);
  }
  void ExpectConfigUntouched() {
    EXPECT_EQ(disk_.ReadFile("START/QUELT.CFG"), ConfigRecord(kOldOptions));
    EXPECT_EQ(FilesStartingWith(disk_.Host("START"), ".quelt-"), std::vector<std::string>{});
  }

  ScratchDisk disk_;
  std::unique_ptr<PtyTerminal> term_;
};

// A save killed outright (SIGKILL, a power cut) leaves its temporary file
// beside QUELT.CFG. The next start removes it once it is plainly abandoned; a
// recent one, which a save running elsewhere may still be writing, stays.
TEST_F(FaultsEndToEnd, StartRemovesTheTemporaryFileOfAKilledSave) {
  WriteHostFile(disk_.Host("START/.quelt-Ab12Cd"), "half a record");
  WriteHostFile(disk_.Host("START/.quelt-Ef34Gh"), "a save at work");
  disk_.SetTime("START/.quelt-Ab12Cd", 2020, 1, 1, 12, 0, 0);
  Start(Options());
  WaitForBrowser();
  EXPECT_EQ(FilesStartingWith(disk_.Host("START"), ".quelt-"),
            std::vector<std::string>{".quelt-Ef34Gh"});
  EXPECT_EQ(disk_.ReadFile("START/QUELT.CFG"), ConfigRecord(kOldOptions));
}

TEST_F(FaultsEndToEnd, DirectoryThatCannotBeRead) {
  // LOCKED cannot be entered at all; SHUT can be entered but not listed.
  disk_.MakeFile("LOCKED/X.MOD", 10);
  disk_.MakeFile("SHUT/Y.MOD", 10);
  fs::permissions(disk_.Host("LOCKED"), fs::perms::none);
  fs::permissions(disk_.Host("SHUT"), fs::perms::owner_exec);
  PtyOptions options = Options();
  options.drop_permission_override = true;
  {
    // The stand-in holds: a program run so cannot list SHUT.
    PtyOptions ls = options;
    ls.program = "/bin/ls";
    ls.args = {disk_.Host("SHUT").string()};
    PtyTerminal probe(ls);
    ASSERT_TRUE(probe.WaitForExit());
    ASSERT_TRUE(WIFEXITED(probe.WaitStatus()));
    ASSERT_NE(WEXITSTATUS(probe.WaitStatus()), 0) << "permissions do not stop reading here";
  }
  Start(options);
  WaitForBrowser();

  // Refused: the message, then the field again; Esc keeps the listed directory.
  ChangeDirectory("H:\\LOCKED");
  Acknowledge(" Invalid directory H:\\LOCKED");
  ASSERT_TRUE(WaitFor("Directory : Enter new working directory."));
  term_->Send(kKeyEsc);
  ASSERT_TRUE(WaitForGone("Directory :"));
  EXPECT_TRUE(term_->Screen().Contains(PathLine("H:\\START\\*.*")));
  EXPECT_GT(RowOfEntry(*term_, "A.MOD"), 0);
  EXPECT_TRUE(term_->Screen().Contains("Total: 4"));

  // Entered but not listed: nothing can be shown, and it says so.
  ChangeDirectory("H:\\SHUT");
  Acknowledge(" No files at H:\\SHUT\\*.*");
  ASSERT_TRUE(WaitFor(PathLine("H:\\SHUT\\*.*")));
  ASSERT_TRUE(WaitFor("Total: 0"));
  EXPECT_EQ(RowOfEntry(*term_, "A.MOD"), 0);
  EXPECT_EQ(RowOfEntry(*term_, "Y.MOD"), 0);

  // The shell goes on: back to the start directory, where nothing was lost.
  ChangeDirectory("H:\\START");
  ASSERT_TRUE(WaitFor(PathLine("H:\\START\\*.*")));
  ASSERT_TRUE(term_->WaitUntil([&] { return RowOfEntry(*term_, "B.MOD") > 0; }));
  EXPECT_TRUE(term_->Screen().Contains("Total: 4"));
  ExpectConfigUntouched();
}

TEST_F(FaultsEndToEnd, DirectoryRemovedWhileListed) {
  Start(Options());
  WaitForBrowser();
  ChangeDirectory("H:\\MUSIC");
  ASSERT_TRUE(WaitFor(PathLine("H:\\MUSIC\\*.*")));
  ASSERT_TRUE(term_->WaitUntil([&] { return RowOfEntry(*term_, "TUNE.MOD") > 0; }));
  term_->Send(" ");
  ASSERT_TRUE(WaitFor("Tagged: 1"));
  fs::remove_all(disk_.Host("MUSIC"));

  // F6: the file is gone with its directory; nothing else is deleted.
  term_->Send(kKeyF6);
  ASSERT_TRUE(WaitFor("Kill file?"));
  term_->Send(kKeyEnter);
  Acknowledge(" Cannot delete file!");
  ASSERT_TRUE(WaitForGone("Kill file?"));
  EXPECT_TRUE(fs::exists(disk_.Host("START/A.MOD")));

  // Enter: nothing to play where the directory was, and it says so.
  term_->Send(kKeyEnter);
  Acknowledge(" Not in the listed directory, nothing played: H:\\MUSIC");
  EXPECT_FALSE(term_->Screen().Contains("Filename:"));
  EXPECT_EQ(ReadDmpRuns(disk_.Host("dmp.log")).size(), 0u);
  ASSERT_TRUE(WaitFor(PathLine("H:\\MUSIC\\*.*")));
  EXPECT_GT(RowOfEntry(*term_, "SONG.MOD"), 0);
  EXPECT_FALSE(fs::exists(disk_.Host("MUSIC"))) << "nothing is made where the directory was";

  // F2 to the same directory: refused, and the field comes back.
  ChangeDirectory("H:\\MUSIC");
  Acknowledge(" Invalid directory H:\\MUSIC");
  ASSERT_TRUE(WaitFor("Directory : Enter new working directory."));
  term_->Send(kKeyAltD);
  term_->Send("H:\\START\r");
  ASSERT_TRUE(WaitFor(PathLine("H:\\START\\*.*")));
  ASSERT_TRUE(term_->WaitUntil([&] { return RowOfEntry(*term_, "B.MOD") > 0; }));
  EXPECT_TRUE(term_->Screen().Contains("Total: 4"));
  EXPECT_TRUE(term_->Screen().Contains("Tagged: 0"));
  ExpectConfigUntouched();
}

TEST_F(FaultsEndToEnd, DiskFullWhileSavingTheConfig) {
  PtyOptions options = Options();
  options.file_size_limit = 16;
  options.ignored_signals = {SIGXFSZ};
  Start(options);
  WaitForBrowser();
  term_->Send(kKeyF1);
  ASSERT_TRUE(WaitFor("Configure : Enter new command line"));
  ASSERT_TRUE(WaitFor(kOldOptions));
  term_->Send(kKeyAltD);
  term_->Send("-m -q\r");
  Acknowledge(" Config file could not be saved!");
  ASSERT_TRUE(WaitForGone("Configure :"));
  EXPECT_FALSE(term_->Screen().Contains("SUCCESSFULLY"));
  ExpectConfigUntouched();

  // The old options are still there to edit, and are what is played with.
  term_->Send(kKeyF1);
  ASSERT_TRUE(WaitFor("Configure : Enter new command line"));
  EXPECT_EQ(FieldText(), kOldOptions);
  term_->Send(kKeyEsc);
  ASSERT_TRUE(WaitForGone("Configure :"));
  term_->Send(kKeyEnter);
  ASSERT_TRUE(WaitFor("Commandline: H:\\START\\DMP " + kOldOptions + " A.MOD"));
  term_->Send("q");
  ASSERT_TRUE(WaitForGone("Commandline:"));
  ASSERT_TRUE(term_->WaitUntil([&] { return RowOfEntry(*term_, "A.MOD") > 0; }));
  ExpectConfigUntouched();
}

TEST_F(FaultsEndToEnd, DiskFullWhileRebuildingTheConfig) {
  fs::remove(disk_.Host("START/QUELT.CFG"));
  PtyOptions options = Options();
  options.file_size_limit = 16;
  options.ignored_signals = {SIGXFSZ};
  Start(options);
  ASSERT_TRUE(WaitFor("Rebuilding missing QUELT.CFG file..."));
  term_->Send(" ");
  Acknowledge(" Cannot create QUELT.CFG!");
  ASSERT_TRUE(WaitForGone("Rebuilding missing"));
  EXPECT_FALSE(fs::exists(disk_.Host("START/QUELT.CFG")));
  EXPECT_EQ(FilesStartingWith(disk_.Host("START"), ".quelt-"), std::vector<std::string>{});

  // The browser goes on.
  ASSERT_TRUE(term_->WaitUntil([&] { return RowOfEntry(*term_, "B.MOD") > 0; }));
  term_->Send(kKeyDown);
  term_->Send(" ");
  ASSERT_TRUE(WaitFor("Tagged: 1"));
}

}  // namespace
}  // namespace quelt
