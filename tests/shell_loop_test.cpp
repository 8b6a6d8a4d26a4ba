/*
 * Drives the shell against an in-memory machine and a scratch disk, and checks what a user would
 * see between the splash and the exit. The shell blocks for keys, so most tests are lists of
 * steps: OnEachWait hooks the moment when the typed keys run out, and the step run there looks at
 * the screen, then types the keys that carry the shell to its next wait. Steps are tied to waits
 * by order alone, so an added notice or question in the shell shifts the steps after it. Once the
 * shell returns, the tests check what it leaves behind: screen, cursor, directory, files.
 */
#include "shell/shell_loop.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "machine/console.h"
#include "shell/main_screen.h"
#include "state/globals.h"
#include "status/title_line.h"
#include "support/shell_fixture.h"
#include "support/test_machine.h"
#include "tui/intro.h"

namespace quelt {
namespace {

using testing::AttrAt;
using testing::CharAt;
using testing::RowText;
using testing::ScratchDisk;
using testing::ScriptExhausted;
using testing::TestMachine;
using testing::TextAt;
namespace key = testing::key;

using Step = std::function<void(TestMachine&)>;

// Each time the shell waits for a key with none left, the next step runs and
// types what comes next; with no step left the wait throws ScriptExhausted.
void OnEachWait(TestMachine& machine, std::vector<Step> steps) {
  // The index lives behind a shared_ptr because the lambda is not mutable and std::function may
  // copy it: copies go on counting from the same place.
  auto next = std::make_shared<size_t>(0);
  machine.on_script_exhausted = [steps = std::move(steps), next](TestMachine& m) {
    if (*next >= steps.size()) throw ScriptExhausted();
    steps[(*next)++](m);
  };
}

bool ShowsSplash() {
  return std::memcmp(ScreenMemory, SplashImage.data(), kScreenBytes) == 0;
}

// The DOS screen of a cleared terminal with the banner on row, the rest blank.
void ExpectDosScreen(int banner_row) {
  const std::string banner = BannerLine();
  for (int row = 1; row <= 25; ++row) {
    // 80 - banner.size() is unsigned and would wrap for a banner over 80 characters; the Banner
    // test keeps it below 80.
    const std::string expected =
        row == banner_row ? banner + std::string(80 - banner.size(), ' ') : std::string(80, ' ');
    EXPECT_EQ(RowText(row), expected) << "row " << row;
    // ASSERT leaves the helper at the first wrong attribute, so a screen in the wrong colour gives
    // one failure instead of up to 2000.
    for (int column = 1; column <= 80; ++column)
      ASSERT_EQ(AttrAt(column, row), 0x07) << column << "," << row;
  }
}

// Row 25 is the path line for the given path and mask.
void ExpectPathLine(const std::string& path) {
  // Padding to the full 80 columns also catches the tail of a longer path left on the row.
  const std::string line = " Current working path is " + path;
  EXPECT_EQ(RowText(25), line + std::string(80 - line.size(), ' '));
}

class ShellLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    disk.Enter("LIST");
    for (const char* name : {"A.MOD", "B.MOD", "C.MOD"})
      disk.MakeFile(std::string("LIST/") + name, 10);
    // With a configuration file present no rebuild notice takes up a wait. It is listed too, so
    // the list has four entries.
    disk.MakeFile("LIST/QUELT.CFG", 61);
    ConfigDir = "H:\\LIST";  // the program's folder is the start directory (QUELT_HOME)
    PlayerDir = "H:\\LIST";
    // Default for a test that sets no steps: a wait for a key throws instead of hanging.
    machine.on_script_exhausted = [](TestMachine&) { throw ScriptExhausted(); };
  }

  ScratchDisk disk;
  TestMachine machine;
};

TEST(Banner, IsThirteenSpacesThenNameVersionAndCreditOnOneRow) {
  const std::string banner = BannerLine();
  // 13 spaces and the 6 characters of "QUELT " make the 19 compared.
  EXPECT_EQ(banner.substr(0, 19), std::string(13, ' ') + "QUELT ");
  EXPECT_NE(banner.find(std::string(kProgramVersion)), std::string::npos);
  EXPECT_NE(banner.find("by the QUELT developers"), std::string::npos);
  EXPECT_LT(banner.size(), 80u);
}

TEST_F(ShellLoopTest, ARunFromSplashToQuitGivesTheDosScreenBack) {
  MoveCursor(1, 10);
  // A stale count that the run must reset: the main screen is expected to show 0 tagged.
  TaggedCount = 9;
  bool splash_seen = false;
  OnEachWait(machine, {[&](TestMachine& m) {
                         splash_seen = ShowsSplash();
                         m.Type({key::Enter});
                         // Typed while the splash fades out and the main screen is drawn.
                         m.TypeAt(m.NowMs() + 300, key::Down);
                         // Neither timed key may act. Had they been kept, Down and Space would
                         // have tagged B.MOD, and the next step would find the bar on entry 2 and
                         // a count of 1.
                         m.TypeAt(m.NowMs() + 1700, key::Space);
                       },
                       [&](TestMachine& m) {
                         EXPECT_EQ(TextAt(1, 1, 80), TitleLine());
                         EXPECT_EQ(AttrAt(4, 6), 0x7F);  // the bar is still on entry 1
                         EXPECT_EQ(TextAt(4, 6, 17), " 1.     A.MOD    ");
                         EXPECT_EQ(TextAt(65, 20, 3), "4  ");
                         EXPECT_EQ(TextAt(66, 21, 3), "0  ");
                         EXPECT_EQ(TextAt(64, 22, 9), "12/22/26 ");
                         ExpectPathLine("H:\\LIST\\*.*");
                         // The same Down and Space, typed once the browser waits, do count: B.MOD
                         // is tagged before Esc brings up the question.
                         m.Type({key::Down, key::Space, key::Esc});
                       },
                       [&](TestMachine& m) {
                         EXPECT_EQ(TextAt(66, 21, 3), "1  ");
                         EXPECT_EQ(TextAt(30, 18, 12), "Quit QUELT? ");
                         m.Type({key::Enter});
                       }});
  EXPECT_EQ(RunShell(), 0);
  EXPECT_TRUE(splash_seen);
  ExpectDosScreen(10);
  EXPECT_EQ(CursorRow(), 10);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_TRUE(CursorVisible());
  EXPECT_EQ(Cursor.start, 13);
  EXPECT_EQ(Cursor.end, 14);
  EXPECT_EQ(StartDir, "H:\\LIST");
}

TEST_F(ShellLoopTest, StartedOnTheLastRowTheBannerScrollsTheDosScreen) {
  // There is no row below 25 for the cursor, so the screen moves up by one: the banner ends on row
  // 24 and the cursor on 25.
  MoveCursor(1, 25);
  OnEachWait(machine, {[](TestMachine& m) { m.Type({key::Space}); },
                       [](TestMachine& m) {
                         m.Type({key::Esc, key::Enter});
                       }});
  EXPECT_EQ(RunShell(), 0);
  ExpectDosScreen(24);
  EXPECT_EQ(CursorRow(), 25);
  EXPECT_EQ(CursorColumn(), 1);
}

TEST_F(ShellLoopTest, LeavingAfterAChangeOfDirectoryReturnsToTheStartDirectory) {
  disk.MakeFile("OTHER/SONG.XM", 5);
  OnEachWait(machine, {[](TestMachine& m) { m.Type({key::Enter}); },
                       [](TestMachine& m) { m.Type({key::F2}); },
                       [](TestMachine& m) {
                         // Alt+D empties the field first, so the typed path replaces what it held.
                         m.Type({key::AltD});
                         // No drive letter: the path is taken from the root of the current drive,
                         // H:.
                         m.TypeText("\\OTHER");
                         m.Type({key::Enter});
                       },
                       [](TestMachine& m) {
                         EXPECT_EQ(GetCurrentDir(), "H:\\OTHER");
                         ExpectPathLine("H:\\OTHER\\*.*");
                         EXPECT_EQ(TextAt(12, 6, 8), "SONG.XM ");
                         m.Type({key::Esc, key::Enter});
                       }});
  EXPECT_EQ(RunShell(), 0);
  EXPECT_EQ(GetCurrentDir(), "H:\\LIST");
  // The DOS directory and the directory of the host process are separate states, and both must be
  // back.
  EXPECT_EQ(std::filesystem::current_path(), disk.Host("LIST"));
}

TEST_F(ShellLoopTest, ARootStartDirectoryIsJoinedWithOneBackslashAndRestoredAtTheEnd) {
  disk.Enter("");  // the root of drive H:
  // The root is held without its backslash, so that joining a name gives H:\QUELT.CFG and not
  // H:\\QUELT.CFG.
  ConfigDir = PlayerDir = "H:";
  OnEachWait(machine, {[](TestMachine& m) { m.Type({key::Enter}); },
                       [](TestMachine& m) {
                         // QUELT.CFG is missing from H:\: the notice comes first.
                         EXPECT_EQ(TextAt(23, 17, 10), "Rebuilding");
                         m.Type({key::Enter});
                       },
                       [](TestMachine& m) {
                         ExpectPathLine("H:\\*.*");
                         m.Type({key::F2});
                       },
                       [](TestMachine& m) {
                         m.Type({key::AltD});
                         // Moves away on the same drive on purpose. In DOS a bare "H:" means the
                         // current directory of that drive, so going back with StartDir as it
                         // stands would stay in H:\LIST; the return needs "H:\".
                         m.TypeText("H:\\LIST");
                         m.Type({key::Enter});
                       },
                       [](TestMachine& m) {
                         EXPECT_EQ(GetCurrentDir(), "H:\\LIST");
                         m.Type({key::Esc, key::Enter});
                       }});
  EXPECT_EQ(RunShell(), 0);
  EXPECT_EQ(StartDir, "H:");
  EXPECT_EQ(disk.ReadFile("QUELT.CFG").size(), 61u);
  EXPECT_EQ(GetCurrentDir(), "H:\\");
  EXPECT_EQ(std::filesystem::current_path(), disk.Root());
}

TEST_F(ShellLoopTest, DeletedFilesAreRescannedWithEveryMarkCleared) {
  // ShellLoop is entered directly here, without RunShell and its splash, so the test draws the
  // screen itself.
  DrawMainScreen();
  OnEachWait(
      machine,
      {[](TestMachine& m) {
         // Space toggles the mark and leaves the bar in place: B.MOD is tagged once, C.MOD tagged,
         // untagged and tagged again, so F6 finds two files.
         m.Type({key::Down, key::Space, key::Down, key::Space, key::Space, key::Space, key::F6});
       },
       [](TestMachine& m) {
         EXPECT_EQ(TextAt(26, 18, 18), "Confirm each file?");
         m.Type({key::Right, key::Enter});  // no: delete them all
       },
       [](TestMachine& m) {
         EXPECT_EQ(TextAt(12, 6, 9), "A.MOD    ");
         // Entry n stands on row n + 5: QUELT.CFG was fourth on row 9 and moves up to row 7 as the
         // second.
         EXPECT_EQ(TextAt(12, 7, 9), "QUELT.CFG");
         EXPECT_EQ(CharAt(10, 6), ' ');
         // Row 7 carried the mark of B.MOD; a mark kept by position would now sit on QUELT.CFG,
         // and a later F6 would delete it.
         EXPECT_EQ(CharAt(10, 7), ' ');
         EXPECT_EQ(TextAt(65, 20, 3), "2  ");
         EXPECT_EQ(TextAt(66, 21, 3), "0  ");
         // The list shrank from four rows to two, so the rows below it must be blanked in the
         // panel's colour.
         EXPECT_EQ(TextAt(3, 8, 49), std::string(49, ' '));  // row of the old 3rd entry
         EXPECT_EQ(AttrAt(3, 8), 0x10);
         m.Type({key::Esc, key::Enter});
       }});
  ShellLoop();
  EXPECT_EQ(TaggedCount, 0);
  EXPECT_FALSE(std::filesystem::exists(disk.Host("LIST/B.MOD")));
  EXPECT_FALSE(std::filesystem::exists(disk.Host("LIST/C.MOD")));
  EXPECT_TRUE(std::filesystem::exists(disk.Host("LIST/A.MOD")));
}

}  // namespace
}  // namespace quelt
