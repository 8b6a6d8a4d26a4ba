// QUELT itself in a pseudo-terminal: from the splash through the browser to the
// exit question, and the terminal given back as it was found.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>

#include "machine/console.h"
#include "shell/shell_loop.h"
#include "support/pty_terminal.h"
#include "support/quelt_e2e.h"
#include "support/shell_fixture.h"
#include "tui/intro.h"

namespace quelt {
namespace {

using testing::BuiltProgram;
using testing::kKeyDown;
using testing::kKeyEnter;
using testing::PtyOptions;
using testing::PtyTerminal;
using testing::ScratchDisk;
using namespace std::chrono_literals;

std::string SplashRow(int row) {
  std::string text;
  for (int column = 1; column <= 80; ++column)
    text += static_cast<char>(SplashImage[CellOffset(column, row)]);
  return text;
}

PtyOptions QueltIn(const ScratchDisk& disk, const std::string& directory) {
  PtyOptions options;
  options.program = BuiltProgram("quelt");
  options.env["HOME"] = disk.Root().string();
  options.cwd = disk.Host(directory).string();
  return options;
}

TEST(ShellEndToEnd, BrowsesTagsQuitsAndGivesTheTerminalBack) {
  ScratchDisk disk;
  disk.MakeFile("MUSIC/A.MOD", 100);
  disk.MakeFile("MUSIC/B.MOD", 200);
  disk.MakeFile("MUSIC/QUELT.CFG", 61);
  PtyOptions options = QueltIn(disk, "MUSIC");
  options.initial_screen = "$ ls\r\nA.MOD  B.MOD  QUELT.CFG\r\n$ quelt\r\n";
  PtyTerminal term(options);

  ASSERT_TRUE(term.WaitUntil([&] { return term.Screen().RowText(13) == SplashRow(13); }))
      << "no splash";
  ASSERT_TRUE(term.Screen().AltScreen());
  ASSERT_TRUE(testing::PassSplash(term, "Current working path is H:\\MUSIC\\*.*"));
  // A frame may arrive in pieces: wait for all of the list and the count.
  EXPECT_TRUE(term.WaitUntil([&] {
    return term.Screen().Contains(" 1.     A.MOD") && term.Screen().Contains(" 2.     B.MOD") &&
           term.Screen().Contains("Total: 3");
  })) << term.Screen().RowText(6);

  term.Send(kKeyDown);
  term.Send(" ");
  ASSERT_TRUE(term.WaitUntil([&] { return term.Screen().Cp437At(10, 7) == 0xFB; })) << "no tag";
  ASSERT_TRUE(term.WaitForText("Tagged: 1"));
  EXPECT_EQ(term.Screen().Cp437At(10, 6), ' ');

  testing::QuitQuelt(term);

  // The normal screen as it was, the banner under it and the cursor below that.
  const auto& screen = term.Screen();
  EXPECT_FALSE(screen.AltScreen());
  EXPECT_EQ(screen.RowText(1).substr(0, 4), "$ ls");
  EXPECT_EQ(screen.RowText(2).substr(0, 25), "A.MOD  B.MOD  QUELT.CFG  ");
  EXPECT_EQ(screen.RowText(3).substr(0, 8), "$ quelt ");
  const std::string banner = BannerLine();
  EXPECT_EQ(screen.RowText(4).substr(0, banner.size()), banner);
  EXPECT_EQ(screen.CursorRow(), 5);
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_TRUE(screen.CursorVisible());
  EXPECT_TRUE(term.TermiosRestored());
  // The tag was not a file change: both files are still there.
  EXPECT_EQ(disk.ReadFile("MUSIC/B.MOD").size(), 200u);
}

// A terminal sends Alt+P as ESC P, which also starts a device control string;
// once the terminal has answered QUELT's questions none is owed, so Alt+P in a
// field, then text at a typist's pace (each key within the wait for an answer),
// types the text, and the Esc after it is Esc.
TEST(ShellEndToEnd, TextTypedAfterAltPReachesTheField) {
  ScratchDisk disk;
  disk.MakeFile("MUSIC/A.MOD", 100);
  disk.MakeFile("MUSIC/ABXYZ.MOD", 100);
  disk.MakeFile("MUSIC/QUELT.CFG", 61);
  PtyTerminal term(QueltIn(disk, "MUSIC"));
  ASSERT_TRUE(testing::PassSplash(term, "Current working path is H:\\MUSIC\\*.*"));
  ASSERT_TRUE(term.WaitUntil([&] { return testing::RowOfEntry(term, "A.MOD") > 0; }));
  term.Send(testing::kKeyF3);
  ASSERT_TRUE(term.WaitForText("File mask : Enter new file mask."));
  term.Send(testing::kKeyAltD);
  term.Send(testing::kKeyAltP);
  for (const char* key : {"a", "b", "c", "\x7f", "*", ".", "*"}) {
    std::this_thread::sleep_for(250ms);
    term.Send(key);
  }
  ASSERT_TRUE(term.WaitUntil([&] { return term.Screen().Contains("ab*.*"); }))
      << term.Screen().RowText(18);
  term.Send(kKeyEnter);
  ASSERT_TRUE(term.WaitForText("Current working path is H:\\MUSIC\\AB*.*"));
  ASSERT_TRUE(term.WaitUntil([&] { return testing::RowOfEntry(term, "ABXYZ.MOD") > 0; }));
  testing::QuitQuelt(term);  // the first Esc after Alt+P is Esc
  testing::ExpectTerminalGivenBack(term);
}

TEST(ShellEndToEnd, RefusesAStartDirectoryLongerThanSixtyCharacters) {
  ScratchDisk disk;
  // H:\ and six components of eight letters: 2 + 6 * 9 = 56 characters fit ...
  const std::string fits = "AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE/FFFFFFFF";
  // ... one more makes 65.
  const std::string too_long = fits + "/GGGGGGGG";
  disk.MakeDir(too_long);
  PtyTerminal term(QueltIn(disk, too_long));
  ASSERT_TRUE(term.WaitForExit());
  ASSERT_TRUE(WIFEXITED(term.WaitStatus()));
  EXPECT_EQ(WEXITSTATUS(term.WaitStatus()), 1);
  const std::string& out = term.Output();
  EXPECT_NE(out.find("H:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\GGGGGGGG"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("longer than 60"), std::string::npos) << out;
  // One line, and the terminal was never taken over.
  EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
  EXPECT_EQ(out.find("\x1b["), std::string::npos) << out;
  EXPECT_FALSE(term.Screen().AltScreen());
  EXPECT_TRUE(term.TermiosRestored());
}

// Started in a directory that was removed while the caller sat in it, QUELT has
// no start directory for QUELT.CFG and DMP: it says so on one line and ends,
// writing nothing anywhere else.
TEST(ShellEndToEnd, RefusesAStartDirectoryThatNoLongerExists) {
  ScratchDisk disk;
  disk.MakeDir("GONE");
  disk.MakeFile("MUSIC/A.MOD", 10);
  PtyOptions options = QueltIn(disk, "GONE");
  options.args = {"-c", "rmdir \"$1\" && exec \"$0\"", options.program, options.cwd};
  options.program = "/bin/sh";
  PtyTerminal term(options);
  ASSERT_TRUE(term.WaitForExit());
  ASSERT_TRUE(WIFEXITED(term.WaitStatus()));
  EXPECT_EQ(WEXITSTATUS(term.WaitStatus()), 1);
  const std::string& out = term.Output();
  EXPECT_NE(out.find("no longer exists"), std::string::npos) << out;
  EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
  EXPECT_EQ(out.find("\x1b["), std::string::npos) << out;
  EXPECT_FALSE(term.Screen().AltScreen());
  EXPECT_TRUE(term.TermiosRestored());
  EXPECT_FALSE(std::filesystem::exists(disk.Host("QUELT.CFG")));
  EXPECT_FALSE(std::filesystem::exists(disk.Host("GONE")));
}

// `quelt DIR` lists DIR; QUELT.CFG is written (the missing file rebuilt) and
// read in the directory QUELT was started from, and the player looked for there.
// Leaving, the shell is back in the start directory.
TEST(ShellEndToEnd, ADirectoryArgumentIsListedAndTheStartDirectoryKeepsTheConfig) {
  ScratchDisk disk;
  disk.MakeDir("START");
  disk.MakeFile("MODS/A.MOD", 10);
  std::filesystem::create_symlink(BuiltProgram("record_dmp"), disk.Host("START/DMP"));
  PtyOptions options = QueltIn(disk, "START");
  options.args = {"../MODS/"};
  options.env["RECORD_DMP_LOG"] = disk.Host("dmp.log").string();
  options.unset_env = {"COMSPEC"};
  PtyTerminal term(options);
  ASSERT_TRUE(PassSplash(term, "Current working path is H:\\MODS\\*.*"));
  ASSERT_TRUE(term.WaitForText("Rebuilding missing QUELT.CFG file..."));
  term.Send("x");
  ASSERT_TRUE(term.WaitUntil([&] { return !term.Screen().Contains("Rebuilding"); }));
  ASSERT_TRUE(term.WaitForText("A.MOD"));
  EXPECT_TRUE(std::filesystem::exists(disk.Host("START/QUELT.CFG")));
  EXPECT_FALSE(std::filesystem::exists(disk.Host("MODS/QUELT.CFG")));
  term.Send("\r");
  ASSERT_TRUE(term.WaitForText("Commandline: H:\\START\\DMP  A.MOD"));
  term.Send("c");
  ASSERT_TRUE(term.WaitForText("Current working path is H:\\MODS\\*.*"));
  EXPECT_TRUE(term.WaitUntil([&] { return std::filesystem::exists(disk.Host("dmp.log")); }));
  term.Send("\x1b");
  ASSERT_TRUE(term.WaitForText("Quit QUELT?"));
  term.Send("\r");
  ASSERT_TRUE(term.WaitForExit());
  EXPECT_EQ(WEXITSTATUS(term.WaitStatus()), 0);
  EXPECT_FALSE(std::filesystem::exists(disk.Host("MODS/QUELT.CFG")));
}

}  // namespace
}  // namespace quelt
