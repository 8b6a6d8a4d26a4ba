// F7, Esc and F8 of the browser: the command interpreter run, the exit
// confirmation and the program information box.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "actions/actions.h"
#include "dos/dos.h"
#include "machine/console.h"
#include "machine/machine.h"
#include "state/globals.h"
#include "support/actions_fixture.h"
#include "support/shell_fixture.h"
#include "support/test_machine.h"
#include "tui/screen_primitives.h"

namespace quelt {
namespace {

namespace key = testing::key;
using testing::AttrAt;
using testing::CellsChanged;
using testing::CharAt;
using testing::CopyScreen;
using testing::ExpectBlank;
using testing::ExpectCell;
using testing::ExpectMarkup;
using testing::ExpectPanel;
using testing::ExpectText;
using testing::FillPattern;
using testing::RowText;
using testing::ScratchDisk;
using testing::Script;
using testing::TestMachine;

// --- ConfirmExit ------------------------------------------------------------------

void ExpectExitDialog() {
  ExpectPanel(20, 15, 59, 19);
  ExpectMarkup(23, 16, "||1EESC ||17Exit to DOS :");
  ExpectText(30, 18, "Quit QUELT? ", 0x1F);
  ExpectText(42, 18, " Yes ", 0x3F);
  ExpectText(47, 18, " No ", 0x1F);
  ExpectBlank(51, 18, 6);
}

TEST(ConfirmExit, EnterQuitsAndLeavesTheDialogOnTheScreen) {
  TestMachine machine;
  FillPattern();
  Script script(machine);
  script.Then(ExpectExitDialog, {key::Enter});
  EXPECT_EQ(ConfirmExit(), 1);
  EXPECT_TRUE(script.Done());
  ExpectExitDialog();
}

// Esc, or the second choice taken with Enter: the browser's screen comes back
// unchanged in every cell.
class ConfirmExitDeclined : public ::testing::TestWithParam<std::vector<uint16_t>> {};

TEST_P(ConfirmExitDeclined, GivesTheScreenBack) {
  TestMachine machine;
  FillPattern();
  const auto before = CopyScreen();
  Script script(machine);
  script.Then(ExpectExitDialog, GetParam());
  EXPECT_EQ(ConfirmExit(), 0);
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(CellsChanged(before), 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, ConfirmExitDeclined,
                         ::testing::Values(std::vector<uint16_t>{key::Esc},
                                           std::vector<uint16_t>{key::Right, key::Enter},
                                           std::vector<uint16_t>{key::Right, key::Esc},
                                           std::vector<uint16_t>{key::Left, key::Enter}));

TEST(ConfirmExit, EnterTypedAheadAnswersAtOnce) {
  TestMachine machine;
  machine.Type({key::Enter});
  EXPECT_EQ(ConfirmExit(), 1);
}

// --- ProgramInfo --------------------------------------------------------------------

TEST(ProgramInfo, ShowsTheBoxUntilAKeyAndConsumesIt) {
  TestMachine machine;
  FillPattern();
  const auto before = CopyScreen();
  machine.Type({key::Char('a')});  // typed before F8's box: dropped, not an answer
  Script script(machine);
  script.Then(
      [] {
        ExpectPanel(15, 11, 65, 20);
        ExpectMarkup(18, 12, "||1EF8 ||17Program info :");
        const std::string name =
            "||1DQ||1Fuelt ||1DM||1Fodule ||1DS||1Fhell v" + std::string(kProgramVersion);
        ExpectMarkup(22, 14, name);
        ExpectMarkup(36, 16, "||1Fcoded by");
        ExpectMarkup(24, 17, "||1FThe QUELT developers, 2026");
        ExpectMarkup(36, 19, "||17[||1EAny Key||17]");
        // Nothing else inside the box, and the name line stays inside it.
        ExpectBlank(17, 13, 47);
        ExpectBlank(17, 15, 47);
        ExpectBlank(17, 18, 47);
        EXPECT_EQ(CharAt(64, 14), 0xBA);
      },
      {key::F1});
  ProgramInfo();
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(CellsChanged(before), 0);  // the clock did not run during the wait
  EXPECT_FALSE(KeyWaiting());          // the extended key was consumed whole
}

// --- DropToDos ----------------------------------------------------------------------

class DropToDosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    disk_.MakeDir("MUSIC");
    disk_.Enter("START");
    StartDir = GetCurrentDir();
    ASSERT_EQ(StartDir, "H:\\START");
    ASSERT_EQ(ChangeDir("H:\\MUSIC"), kDosOk);
    WorkDir = GetCurrentDir();
    machine_.environment["COMSPEC"] = "H:\\START\\COMMAND.COM";
    SetCursorShape(0, 0);
    FillPattern();
  }

  TestMachine machine_;
  ScratchDisk disk_;
};

TEST_F(DropToDosTest, RunsTheInterpreterInStartDirAndComesBackToWorkDir) {
  const auto before = CopyScreen();
  machine_.on_child = [](const ChildRun&) {
    EXPECT_EQ(RowText(1), "Type \"EXIT\" to return to QUELT!" + std::string(49, ' '));
    EXPECT_EQ(AttrAt(1, 1), 0x07);
    EXPECT_EQ(RowText(2), std::string(80, ' '));
    EXPECT_EQ(AttrAt(80, 25), 0x07);
    EXPECT_EQ(Cursor.column, 1);
    EXPECT_EQ(Cursor.row, 2);
    EXPECT_TRUE(CursorVisible());
    EXPECT_EQ(Cursor.start, 13);
    EXPECT_EQ(Cursor.end, 14);
    // The user moves elsewhere inside the interpreter.
    ChangeDir("C:\\");
  };
  DropToDos();
  ASSERT_EQ(machine_.children.size(), 1u);
  EXPECT_EQ(machine_.children[0].program, "H:\\START\\COMMAND.COM");
  EXPECT_EQ(machine_.children[0].tail, "");
  EXPECT_EQ(machine_.children[0].directory, "H:\\START");
  EXPECT_TRUE(machine_.children[0].for_user) << "the interpreter is the user's, not a player";
  EXPECT_EQ(GetCurrentDir(), "H:\\MUSIC");
  EXPECT_FALSE(CursorVisible());
  EXPECT_EQ(CellsChanged(before), 0);
}

// An interpreter that could not be started is told on row 25, over the
// browser's screen, with the reason the machine gave and the COMSPEC that named
// it; after a key (the clock runs meanwhile) the screen is the browser's again.
TEST_F(DropToDosTest, AnInterpreterThatCannotStartIsToldOnRow25) {
  struct Case {
    const char* comspec;
    const char* reason;
    std::string text;   // in 0x4F
    std::string value;  // in 0x4E
  };
  const Case cases[] = {
      {"C:\\NOPE", "File not found", " Cannot start COMSPEC (File not found): ", "C:\\NOPE"},
      {"C:\\CAF\xC3\xA9\x01", "", " Cannot start COMSPEC: ", "C:\\CAF\x82?"},
      {"", "", " Cannot start COMSPEC: ", "it names no program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comspec);
    FillPattern();
    machine_.environment["COMSPEC"] = c.comspec;
    machine_.child_result = [&](const ChildRun&) { return ChildResult{-1, c.reason}; };
    const auto before = CopyScreen();
    Script script(machine_);
    script.Then(
        [&] {
          ExpectText(1, 25, c.text, 0x4F);
          ExpectText(1 + static_cast<int>(c.text.size()), 25, c.value, 0x4E);
          ExpectMarkup(73, 25, "||47[||CFENTER||47]");
          EXPECT_EQ(CharAt(1, 1), 'A') << "the browser's screen is back above the message";
        },
        {key::Enter});
    DropToDos();
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(GetCurrentDir(), "H:\\MUSIC");
    EXPECT_FALSE(CursorVisible());
    EXPECT_EQ(CellsChanged(before), 0);
  }
}

// An interpreter that ran, whatever its status, is not reported.
TEST_F(DropToDosTest, AnInterpreterThatRanIsNotReported) {
  machine_.child_result = [](const ChildRun&) { return ChildResult{127, ""}; };
  const auto before = CopyScreen();
  DropToDos();
  EXPECT_EQ(machine_.children.size(), 1u);
  EXPECT_EQ(CellsChanged(before), 0);
}

// With StartDir gone the interpreter runs in WorkDir, even though the failed
// change has selected StartDir's drive.
TEST_F(DropToDosTest, StartDirGoneRunsTheInterpreterInWorkDir) {
  ASSERT_EQ(ChangeDir("C:\\"), kDosOk);
  WorkDir = "C:";
  std::filesystem::remove_all(disk_.Host("START"));
  DropToDos();
  ASSERT_EQ(machine_.children.size(), 1u);
  EXPECT_EQ(machine_.children[0].directory, "C:\\");
  EXPECT_EQ(GetCurrentDir(), "C:\\");
}

TEST_F(DropToDosTest, WorkDirGoneIsReportedOnRow25) {
  const auto before = CopyScreen();
  machine_.on_child = [this](const ChildRun&) { std::filesystem::remove_all(disk_.Host("MUSIC")); };
  Script script(machine_);
  script.Then(
      [] {
        ExpectText(1, 25, " Cannot return to ", 0x4F);
        ExpectText(19, 25, "H:\\MUSIC", 0x4E);
        ExpectCell(72, 25, ' ', 0x4F);
        ExpectMarkup(73, 25, "||47[||CFENTER||47]");
        ExpectCell(80, 25, ' ', 0x4F);
        // The browser's screen is back above the message.
        EXPECT_EQ(CharAt(1, 1), 'A');
      },
      {key::Enter});
  DropToDos();
  EXPECT_TRUE(script.Done());
  EXPECT_NE(GetCurrentDir(), "H:\\MUSIC");
  EXPECT_EQ(CellsChanged(before), 0);
}

// A root kept as "H:" is the root of H:, also after the interpreter ran in a
// subdirectory of the same drive (selecting the drive alone would stay there).
TEST_F(DropToDosTest, RootWorkDirOnStartDirsDriveIsMadeCurrentAgain) {
  ASSERT_EQ(ChangeDir("H:\\"), kDosOk);
  WorkDir = "H:";
  DropToDos();
  ASSERT_EQ(machine_.children.size(), 1u);
  EXPECT_EQ(machine_.children[0].directory, "H:\\START");
  EXPECT_EQ(GetCurrentDir(), "H:\\");
}

}  // namespace
}  // namespace quelt
