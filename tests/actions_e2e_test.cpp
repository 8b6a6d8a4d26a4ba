// The actions on a real terminal: the shell is started in a pseudo-terminal on
// a scratch disk, driven with the keys a terminal sends, and the files are
// checked afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "support/pty_terminal.h"
#include "support/quelt_e2e.h"
#include "support/scratch_dir.h"
#include "support/shell_fixture.h"

namespace quelt {
namespace {

namespace fs = std::filesystem;
using testing::kKeyAltD;
using testing::kKeyDown;
using testing::kKeyEsc;
using testing::kKeyF1;
using testing::kKeyF2;
using testing::kKeyF3;
using testing::kKeyF4;
using testing::kKeyF5;
using testing::kKeyF6;
using testing::kKeyF7;
using testing::kKeyF9;
using testing::kKeyRight;
using testing::PtyOptions;
using testing::PtyTerminal;
using testing::ScratchDisk;

// The home directory is drive H:. The shell starts in START, which holds
// QUELT.CFG and three files; MUSIC holds two more and a text file.
class ActionsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    disk_.MakeDir("START");
    disk_.MakeDir("MUSIC");
    WriteFile("START/QUELT.CFG", std::string(61, '\0'));
    for (const char* name :
         {"START/A.MOD", "START/B.MOD", "START/NOTES.TXT", "MUSIC/SONG.MOD", "MUSIC/TUNE.S3M"})
      disk_.MakeFile(name, 100);
  }
  void TearDown() override {
    if (term_ && !term_->Exited()) Quit();
  }

  void WriteFile(const std::string& relative, const std::string& bytes) {
    std::ofstream out(disk_.Host(relative), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  // Starts the shell in directory and gets past the splash to the browser, which
  // shows the path line and the file first_file; env is set over the test's
  // settings, and unset_env is removed from them.
  void Start(const std::map<std::string, std::string>& env = {},
             const std::vector<std::string>& unset_env = {}, const std::string& directory = "START",
             const std::string& path_line = "Current working path is H:\\START\\*.*",
             const std::string& first_file = "A.MOD") {
    PtyOptions options;
    options.program = testing::BuiltProgram("quelt");
    options.cwd = disk_.Host(directory).string();
    options.env["HOME"] = disk_.Root().string();
    options.env["COMSPEC"] = testing::BuiltProgram("record_child");
    options.env["QUELT_RECORD_FILE"] = disk_.Host("record.txt").string();
    for (const auto& [name, value] : env) options.env[name] = value;
    for (const std::string& name : unset_env) options.env.erase(name);
    options.unset_env = unset_env;
    term_ = std::make_unique<PtyTerminal>(options);
    ASSERT_TRUE(testing::PassSplash(*term_, "Current working path is")) << term_->Output().size();
    ASSERT_TRUE(WaitFor(path_line)) << term_->Output().size();
    ASSERT_TRUE(WaitFor(first_file));
  }

  bool WaitFor(std::string_view text) { return term_->WaitForText(text); }
  // F2, and in its emptied field the text, then Enter.
  void TypeInF2(std::string_view text) {
    term_->Send(kKeyF2);
    ASSERT_TRUE(WaitForWhole("Directory : Enter new working directory."));
    term_->Send(kKeyAltD);
    term_->Send(std::string(text) + "\r");
  }
  // Until the text shows and the screen has settled, so that the rest of the
  // screen can be read: the text alone may show while the program still paints.
  bool WaitForWhole(std::string_view text) {
    return term_->WaitUntilSettled([&] { return term_->Screen().Contains(text); });
  }
  bool WaitForGone(std::string_view text) {
    return term_->WaitUntil([&] { return !term_->Screen().Contains(text); });
  }
  bool Shows(std::string_view text) const { return term_->Screen().Contains(text); }
  std::string Row(int row) const { return term_->Screen().RowText(row); }

  void Quit() {
    term_->Send(kKeyEsc);
    ASSERT_TRUE(WaitFor("Quit QUELT?"));
    term_->Send("\r");
    ASSERT_TRUE(term_->WaitForExit());
  }

  ScratchDisk disk_;
  std::unique_ptr<PtyTerminal> term_;
};

TEST_F(ActionsEndToEnd, F1SavesTheOptionsInCapitals) {
  Start();
  term_->Send(kKeyF1);
  ASSERT_TRUE(WaitFor("Configure : Enter new command line to execute DMP with."));
  term_->Send("-l -s44100\r");
  ASSERT_TRUE(WaitFor("Config file saved SUCCESSFULLY."));
  const std::string saved = disk_.ReadFile("START/QUELT.CFG");
  ASSERT_EQ(saved.size(), 61u);
  EXPECT_EQ(saved[0], 10);
  EXPECT_EQ(saved.substr(1, 10), "-L -S44100");
  term_->Send("\r");
  ASSERT_TRUE(WaitForGone("SUCCESSFULLY"));
  ASSERT_TRUE(WaitForGone("Configure :"));
  term_->Send(kKeyF1);
  ASSERT_TRUE(WaitForWhole("Configure :"));
  EXPECT_EQ(Row(20).substr(8, 10), "-L -S44100");
  term_->Send(kKeyEsc);
  ASSERT_TRUE(WaitForGone("Configure :"));
  Quit();
  EXPECT_EQ(disk_.ReadFile("START/QUELT.CFG"), saved);
}

TEST_F(ActionsEndToEnd, F2ToAnotherDirectoryAndBack) {
  Start();
  TypeInF2("\\music");
  ASSERT_TRUE(WaitFor("Current working path is H:\\MUSIC\\*.*"));
  ASSERT_TRUE(WaitForWhole("SONG.MOD"));
  EXPECT_FALSE(Shows("A.MOD"));
  TypeInF2("..\\START");
  ASSERT_TRUE(WaitFor("Current working path is H:\\START\\*.*"));
  ASSERT_TRUE(WaitForWhole("NOTES.TXT"));
  EXPECT_FALSE(Shows("SONG.MOD"));
  Quit();
}

// F2 takes a Linux path, absolute or from the home directory, as the DOS path
// of its directory, and a DOS path as before; Tab completes a directory name
// in the field, and cycles through several.
TEST_F(ActionsEndToEnd, F2TakesLinuxPathsAndCompletesWithTab) {
  disk_.MakeFile("mods/TRACK.MOD", 100);
  // A folder outside the home directory (drive C:), with a name of its own.
  const fs::path outside = testing::MakeScratchDir("t");
  ASSERT_FALSE(outside.empty());
  std::ofstream(outside / "Outside.xm") << "x";
  if (outside.string().size() > 40)
    GTEST_SKIP() << outside << " is longer than F2's field of 40 characters";
  const std::string last = UpperAscii(outside.filename().string());
  Start();

  TypeInF2(outside.string());
  ASSERT_TRUE(WaitForWhole("OUTSIDE.XM"));
  EXPECT_EQ(Row(25).substr(0, 27), " Current working path is C:") << Row(25);
  EXPECT_NE(Row(25).find("\\" + last + "\\*.*"), std::string::npos) << Row(25);
  EXPECT_FALSE(Shows("A.MOD"));

  TypeInF2("~/mods");
  ASSERT_TRUE(WaitFor("Current working path is H:\\MODS\\*.*"));
  ASSERT_TRUE(WaitForWhole("TRACK.MOD"));

  TypeInF2("H:\\START");
  ASSERT_TRUE(WaitFor("Current working path is H:\\START\\*.*"));
  ASSERT_TRUE(WaitForWhole("NOTES.TXT"));

  // The field from column 19: the text, then light shades to column 58.
  const auto field_shows = [&](const std::string& text) {
    return term_->WaitUntilSettled(
        [&] { return Row(18).substr(18, 40) == text + std::string(40 - text.size(), '\xB0'); });
  };
  term_->Send(kKeyF2);
  ASSERT_TRUE(WaitForWhole("Directory : Enter new working directory."));
  term_->Send(std::string(kKeyAltD) + "H:\\MO");
  ASSERT_TRUE(field_shows("H:\\MO")) << Row(18);
  term_->Send("\t");
  ASSERT_TRUE(field_shows("H:\\MODS\\")) << Row(18);
  EXPECT_EQ(term_->Screen().CursorColumn(), 19 + 8);
  term_->Send(std::string(kKeyAltD) + "H:\\M\t");
  ASSERT_TRUE(field_shows("H:\\M")) << Row(18);
  term_->Send("\t");
  ASSERT_TRUE(field_shows("H:\\MODS\\")) << Row(18);
  term_->Send("\t");
  ASSERT_TRUE(field_shows("H:\\MUSIC\\")) << Row(18);
  term_->Send("\t");
  ASSERT_TRUE(field_shows("H:\\MODS\\")) << Row(18);
  term_->Send("\t\r");
  ASSERT_TRUE(WaitFor("Current working path is H:\\MUSIC\\*.*"));
  ASSERT_TRUE(WaitForWhole("SONG.MOD"));
  Quit();
  fs::remove_all(outside);
}

// Started in a directory whose DOS path (54 characters) is longer than F2's
// field of 40: the field shows the end of the path and its cursor, the panel's
// frame and shadow stay, Backspace visibly removes characters, and Enter goes
// to the directory the field shows.
TEST_F(ActionsEndToEnd, F2ScrollsALongDirectoryInsideItsField) {
  disk_.MakeFile("MUSIC/COLLECTN/AMIGA/TRACKERS/PROTRACK/ARCHIVE/MODS/DEEP.MOD", 100);
  disk_.MakeFile("MUSIC/COLLECTN/AMIGA/TRACKERS/OTHER/Y.MOD", 100);
  WriteFile("MUSIC/COLLECTN/AMIGA/TRACKERS/PROTRACK/ARCHIVE/MODS/QUELT.CFG", std::string(61, '\0'));
  const std::string deep = "H:\\MUSIC\\COLLECTN\\AMIGA\\TRACKERS\\PROTRACK\\ARCHIVE\\MODS";
  ASSERT_EQ(deep.size(), 54u);
  Start({}, {}, "MUSIC/COLLECTN/AMIGA/TRACKERS/PROTRACK/ARCHIVE/MODS",
        "Current working path is " + deep.substr(0, 52) + "...", "DEEP.MOD");
  // Columns 59-66 (inside the panel, its frame, its shadow) look as on row 17;
  // a blank's foreground, which does not show, may differ.
  const auto frame_kept = [&] {
    for (int c = 59; c <= 66; ++c) {
      const testing::CellLook above = term_->Screen().LookAt(c, 17);
      const testing::CellLook here = term_->Screen().LookAt(c, 18);
      if (above.bg != here.bg || (above.glyph != U' ' && above.fg != here.fg)) return false;
      if (above.glyph != here.glyph) return false;
    }
    return true;
  };
  const std::string kept = deep.substr(0, 32);  // H:\MUSIC\COLLECTN\AMIGA\TRACKERS
  term_->Send(kKeyF2);
  ASSERT_TRUE(WaitForWhole("Directory : Enter new working directory."));
  EXPECT_EQ(Row(18).substr(18, 40), deep.substr(15) + "\xB0");
  EXPECT_TRUE(frame_kept()) << Row(18);
  EXPECT_EQ(term_->Screen().CursorColumn(), 58);
  EXPECT_EQ(term_->Screen().CursorRow(), 18);
  for (int i = 0; i < 22; ++i) term_->Send("\x7f");
  ASSERT_TRUE(term_->WaitUntilSettled([&] {
    return Row(18).substr(18, 40) == kept + std::string(8, '\xB0');
  })) << Row(18);
  EXPECT_TRUE(frame_kept()) << Row(18);
  EXPECT_EQ(term_->Screen().CursorColumn(), 19 + 32);
  term_->Send("\\OTHER");
  ASSERT_TRUE(WaitForWhole(kept + "\\OTHER"));
  EXPECT_TRUE(frame_kept()) << Row(18);
  term_->Send("\r");
  ASSERT_TRUE(WaitFor("Current working path is " + kept + "\\OTHER\\*.*"));
  ASSERT_TRUE(WaitForWhole("Y.MOD"));
  Quit();
}

// The listed directory removed behind QUELT's back: Esc in F2 leaves the dialog
// (every time), row 25 says the directory cannot be returned to, and the list
// is empty; another directory can then be typed as ever.
TEST_F(ActionsEndToEnd, EscLeavesF2WhenTheListedDirectoryIsGone) {
  Start();
  TypeInF2("\\music");
  ASSERT_TRUE(WaitForWhole("SONG.MOD"));
  fs::remove_all(disk_.Host("MUSIC"));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    term_->Send(kKeyF2);
    ASSERT_TRUE(WaitForWhole("Directory : Enter new working directory."));
    term_->Send(kKeyEsc);
    ASSERT_TRUE(WaitFor(" Cannot return to H:\\MUSIC"));
    term_->Send("\r");
    ASSERT_TRUE(WaitForGone("Directory :"));
    ASSERT_TRUE(WaitForWhole("Current working path is H:\\MUSIC\\*.*"));
    EXPECT_FALSE(Shows("SONG.MOD"));
    EXPECT_TRUE(Shows("Total: 0 "));
  }
  TypeInF2("\\start");
  ASSERT_TRUE(WaitFor("Current working path is H:\\START\\*.*"));
  ASSERT_TRUE(WaitForWhole("A.MOD"));
  Quit();
}

// A paste of two lines into the directory field: the first line is the new
// directory, the rest of the paste is dropped (its second line end must not play
// the highlighted file). A paste into the browser does nothing at all.
TEST_F(ActionsEndToEnd, APasteStaysInTheField) {
  Start();
  term_->Send(kKeyF2);
  ASSERT_TRUE(WaitFor("Directory : Enter new working directory."));
  term_->Send(kKeyAltD);
  term_->Send("\x1b[200~\\music\r\n\x1b[B\r\n\x1b[201~");
  ASSERT_TRUE(WaitFor("Current working path is H:\\MUSIC\\*.*"));
  ASSERT_TRUE(WaitFor("SONG.MOD"));
  EXPECT_FALSE(term_->WaitForText("Program will resume", std::chrono::milliseconds(1500)))
      << "the paste played a file";
  term_->Send("\x1b[200~ \r\x1b[201~");
  EXPECT_FALSE(term_->WaitForText("Program will resume", std::chrono::milliseconds(1000)));
  EXPECT_FALSE(Shows("Tagged: 1"));
  EXPECT_FALSE(fs::exists(disk_.Host("record.txt")));
  Quit();
}

// The terminal's answers that come long after the start (a slow link), or
// unasked, are never keys: the cursor report of row 1, column 1 has the form of
// F3, and an OSC or DCS answer begins with the ESC that asks to quit.
TEST_F(ActionsEndToEnd, LateTerminalAnswersOpenNoDialog) {
  Start();
  for (const char* answer :
       {"\x1b[1;1R", "\x1b]4;1;rgb:cdcd/0000/0000\x1b\\", "\x1b]4;2;rgb:00/cd/00\a",
        "\x1bP1$r0;48:2::171:205:239m\x1b\\", "\x1b[?69;2$y", "\x1b[?64;1;2c"})
    term_->Send(answer);
  term_->Send(kKeyF4);
  ASSERT_TRUE(WaitForWhole("Tag all : All files have been tagged."));
  EXPECT_FALSE(Shows("File mask : Enter new file mask."));
  EXPECT_FALSE(Shows("Quit QUELT?"));
  term_->Send("x");
  ASSERT_TRUE(WaitForGone("have been tagged"));
  Quit();
}

// Esc and a digit typed together (Alt+digit) reach the function keys in
// terminals that keep one of them (F1) for themselves.
TEST_F(ActionsEndToEnd, EscAndADigitActAsTheFunctionKeys) {
  Start();
  term_->Send(
      "\x1b"
      "1");
  ASSERT_TRUE(WaitFor("Configure : Enter new command line to execute DMP with."));
  term_->Send(kKeyEsc);
  ASSERT_TRUE(WaitForGone("Configure : Enter new command line"));
  term_->Send(
      "\x1b"
      "4");
  ASSERT_TRUE(WaitFor("Tag all : All files have been tagged."));
  term_->Send("x");
  ASSERT_TRUE(WaitForGone("have been tagged"));
  Quit();
}

// Nothing of QUELT is left on the user's screen by a terminal that prints what
// it does not know (the final byte of an unknown question, CAN as a glyph):
// before the alternate screen only the cursor position is asked, no CAN byte is
// sent on F7's way out and back or at the end, and after the alternate screen
// is left only the farewell line comes.
TEST_F(ActionsEndToEnd, NoQuestionOrControlByteReachesTheUsersScreen) {
  Start();
  term_->Send(kKeyF7);
  ASSERT_TRUE(term_->WaitUntil([&] { return fs::exists(disk_.Host("record.txt")); }));
  ASSERT_TRUE(WaitFor("A.MOD"));
  Quit();
  const std::string& out = term_->Output();
  const size_t taken = out.find("\x1b[?1049h");
  ASSERT_NE(taken, std::string::npos);
  // Before it, besides the echo of keys typed before QUELT took the terminal
  // (shown as ^[ by the line discipline), only the cursor position question.
  const std::string before = out.substr(0, taken);
  EXPECT_TRUE(before.ends_with("\x1b[6n")) << ::testing::PrintToString(before);
  EXPECT_EQ(before.find('\x1b'), before.size() - 4) << ::testing::PrintToString(before);
  EXPECT_EQ(out.find('\x18'), std::string::npos);
  const size_t left = out.rfind("\x1b[?1049l");
  ASSERT_NE(left, std::string::npos);
  const std::string after = out.substr(left + 8);
  EXPECT_EQ(after.find('\x1b'), std::string::npos) << ::testing::PrintToString(after);
}

TEST_F(ActionsEndToEnd, F3ToAMask) {
  Start();
  term_->Send(kKeyF3);
  ASSERT_TRUE(WaitFor("File mask : Enter new file mask."));
  term_->Send(kKeyAltD);
  term_->Send("*.mod\r");
  ASSERT_TRUE(WaitFor("Current working path is H:\\START\\*.MOD"));
  ASSERT_TRUE(WaitForGone("NOTES.TXT"));
  ASSERT_TRUE(term_->WaitForQuiet()) << "the new listing painted whole";
  EXPECT_TRUE(Shows("A.MOD"));
  EXPECT_TRUE(Shows("B.MOD"));
  EXPECT_FALSE(Shows("QUELT.CFG"));
  Quit();
}

TEST_F(ActionsEndToEnd, F4TagsAllAndF5UntagsAll) {
  Start();
  term_->Send(kKeyF4);
  ASSERT_TRUE(WaitFor("Tag all : All files have been tagged."));
  term_->Send("x");
  ASSERT_TRUE(WaitForGone("have been tagged"));
  ASSERT_TRUE(WaitForWhole("Tagged: 4"));
  for (int row = 6; row <= 9; ++row) EXPECT_EQ(static_cast<uint8_t>(Row(row)[9]), 0xFB) << row;
  term_->Send(kKeyF5);
  ASSERT_TRUE(WaitFor("Untag all : All files have been untagged."));
  term_->Send("x");
  ASSERT_TRUE(WaitForGone("have been untagged"));
  ASSERT_TRUE(WaitForWhole("Tagged: 0"));
  for (int row = 6; row <= 9; ++row) EXPECT_EQ(Row(row)[9], ' ') << row;
  Quit();
}

TEST_F(ActionsEndToEnd, F6DeletesTheTaggedFilesAndOnlyThose) {
  Start();
  // Entries: A.MOD, B.MOD, NOTES.TXT, QUELT.CFG. Tag the first and the third.
  term_->Send(" ");
  ASSERT_TRUE(WaitFor("Tagged: 1"));
  term_->Send(kKeyDown);
  term_->Send(kKeyDown);
  term_->Send(" ");
  ASSERT_TRUE(WaitFor("Tagged: 2"));
  term_->Send(kKeyF6);
  ASSERT_TRUE(WaitFor("Confirm each file?"));
  term_->Send(kKeyRight);
  term_->Send("\r");
  ASSERT_TRUE(WaitForGone("NOTES.TXT"));
  ASSERT_TRUE(WaitFor("Tagged: 0"));
  EXPECT_FALSE(fs::exists(disk_.Host("START/A.MOD")));
  EXPECT_TRUE(fs::exists(disk_.Host("START/B.MOD")));
  EXPECT_FALSE(fs::exists(disk_.Host("START/NOTES.TXT")));
  EXPECT_TRUE(fs::exists(disk_.Host("START/QUELT.CFG")));
  EXPECT_TRUE(fs::exists(disk_.Host("MUSIC/SONG.MOD")));
  Quit();
}

TEST_F(ActionsEndToEnd, F7RunsTheInterpreterAndReturnsToTheSameListing) {
  Start();
  term_->Send(kKeyF2);
  ASSERT_TRUE(WaitFor("Directory :"));
  term_->Send(kKeyAltD);
  term_->Send("H:\\MUSIC\r");
  ASSERT_TRUE(WaitFor("Current working path is H:\\MUSIC\\*.*"));
  ASSERT_TRUE(WaitForWhole("SONG.MOD"));
  std::vector<std::string> before;
  for (int row = 1; row <= 21; ++row) before.push_back(Row(row));
  term_->Send(kKeyF7);
  ASSERT_TRUE(term_->WaitUntil([&] { return fs::exists(disk_.Host("record.txt")); }));
  // The child had the terminal cleared; the whole listing comes back (its
  // repaint may arrive in more than one read).
  auto listing_back = [&] {
    for (int row = 1; row <= 21; ++row)
      if (Row(row) != before[static_cast<size_t>(row - 1)]) return false;
    return true;
  };
  term_->WaitUntilSettled(listing_back);
  for (int row = 1; row <= 21; ++row) EXPECT_EQ(Row(row), before[static_cast<size_t>(row - 1)]);
  EXPECT_TRUE(Shows("Current working path is H:\\MUSIC\\*.*"));
  const std::string record = disk_.ReadFile("record.txt");
  EXPECT_NE(record.find("argc=1\n"), std::string::npos) << record;
  EXPECT_NE(record.find("cwd=" + fs::canonical(disk_.Host("START")).string() + "\n"),
            std::string::npos)
      << record;
  // Back in MUSIC: a kill there deletes the file of MUSIC.
  term_->Send(" ");
  ASSERT_TRUE(WaitFor("Tagged: 1"));
  term_->Send(kKeyF6);
  ASSERT_TRUE(WaitFor("Kill file?"));
  term_->Send("\r");
  ASSERT_TRUE(WaitForGone("SONG.MOD"));
  EXPECT_FALSE(fs::exists(disk_.Host("MUSIC/SONG.MOD")));
  Quit();
}

// A COMSPEC that names no program that can start: F7 says so on row 25, with the
// reason and the setting, and the browser goes on after a key.
struct ComspecCase {
  const char* name;
  std::string comspec;
  std::string message;  // row 25 up to the prompt, its blanks cut
};

void PrintTo(const ComspecCase& c, std::ostream* os) {
  *os << c.name;
}

class ComspecThatCannotStart : public ActionsEndToEnd,
                               public ::testing::WithParamInterface<ComspecCase> {};

TEST_P(ComspecThatCannotStart, F7SaysWhy) {
  const ComspecCase& c = GetParam();
  WriteFile("TXT", "no program");
  Start({{"COMSPEC", c.comspec}});
  term_->Send(kKeyF7);
  ASSERT_TRUE(WaitForWhole("Cannot start COMSPEC")) << Row(25);
  std::string row = Row(25).substr(0, 72);
  row.erase(row.find_last_not_of(' ') + 1);
  EXPECT_EQ(row, c.message);
  EXPECT_EQ(Row(25).substr(72, 7), "[ENTER]");
  term_->Send("x");
  ASSERT_TRUE(WaitFor("Current working path is H:\\START\\*.*"));
  EXPECT_TRUE(Shows("A.MOD"));
  Quit();
}

INSTANTIATE_TEST_SUITE_P(
    ActionsEndToEnd, ComspecThatCannotStart,
    ::testing::Values(
        ComspecCase{"NoSuchFile", "C:\\NOPE", " Cannot start COMSPEC (File not found): C:\\NOPE"},
        ComspecCase{"AControlInTheName", "%%\x01zz",
                    " Cannot start COMSPEC (File not found): %%?zz"},
        ComspecCase{"NotAProgram", "H:\\TXT", " Cannot start COMSPEC (Permission denied): H:\\TXT"},
        ComspecCase{"Empty", "", " Cannot start COMSPEC: it names no program"}),
    [](const ::testing::TestParamInfo<ComspecCase>& param) {
      return std::string(param.param.name);
    });

// What QUELT hands its own programs stays with them: the player a play starts
// through the bundled interpreter gets the screen and the profile QUELT decided,
// while the shell of F7, and so every program the user starts there, gets none
// of QUELT's private variables (the user's own QUELT_HOME stays).
TEST_F(ActionsEndToEnd, F7sShellGetsNoneOfQueltsPrivateVariables) {
  const fs::path player_env = disk_.Host("player.env"), shell_env = disk_.Host("shell.env");
  WriteFile("START/DMP", "#!/bin/sh\nenv >" + player_env.string() + "\n");
  fs::permissions(disk_.Host("START/DMP"), fs::perms::owner_all);
  Start({{"SHELL", "/bin/sh"}, {"PS1", "F7> "}}, {"COMSPEC", "ENV"});
  term_->Send("\r");  // plays A.MOD with the stand-in player
  ASSERT_TRUE(WaitFor("Filename: A.MOD"));
  term_->Send("c");
  ASSERT_TRUE(term_->WaitUntil([&] { return fs::exists(player_env); }));
  ASSERT_TRUE(WaitFor("Current working path is H:\\START\\*.*"));
  term_->Send(kKeyF7);
  ASSERT_TRUE(WaitFor("F7> "));
  term_->Send("env >" + shell_env.string() + "; EXIT\r");
  ASSERT_TRUE(WaitFor("Current working path is H:\\START\\*.*"));
  const auto variables = [](const std::string& listing) {
    std::vector<std::string> names;
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);)
      if (line.starts_with("QUELT_")) names.push_back(line.substr(0, line.find('=')));
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> player = variables(disk_.ReadFile("player.env"));
  for (const char* name : {"QUELT_ALTERNATE_SCREEN", "QUELT_TERMINAL_PROFILE"})
    EXPECT_NE(std::find(player.begin(), player.end(), name), player.end()) << name;
  EXPECT_EQ(variables(disk_.ReadFile("shell.env")),
            (std::vector<std::string>{"QUELT_HOME", "QUELT_RECORD_FILE"}));
  Quit();
}

// Without QUELT_HOME, a configuration folder that cannot be made (a file stands
// where it would be) is told as a failed write is: the notice, then row 25
// saying QUELT.CFG cannot be created; F1 says it cannot be read and its save
// fails the same way; nothing is
// written into the folder QUELT was started in, and the file stays as it was.
TEST_F(ActionsEndToEnd, AConfigFolderThatCannotBeMadeIsToldOnRow25) {
  WriteFile("XDG", "a file");
  fs::remove(disk_.Host("START/QUELT.CFG"));
  PtyOptions options;
  options.program = testing::BuiltProgram("quelt");
  options.cwd = disk_.Host("START").string();
  options.env["HOME"] = disk_.Root().string();
  options.env["XDG_CONFIG_HOME"] = disk_.Host("XDG").string();
  options.unset_env = {"QUELT_HOME"};
  term_ = std::make_unique<PtyTerminal>(options);
  ASSERT_TRUE(testing::PassSplash(*term_, "Current working path is H:\\START\\*.*"));
  ASSERT_TRUE(WaitFor("Rebuilding missing QUELT.CFG file..."));
  term_->Send("x");
  ASSERT_TRUE(WaitForWhole(" Cannot create QUELT.CFG!")) << Row(25);
  term_->Send("x");
  ASSERT_TRUE(WaitForGone("Rebuilding"));
  ASSERT_TRUE(WaitFor("Current working path is H:\\START\\*.*"));
  term_->Send(kKeyF1);
  ASSERT_TRUE(WaitForWhole(" Config file could not be read!")) << Row(25);
  term_->Send("x");
  ASSERT_TRUE(WaitFor("Configure :"));
  term_->Send("-M\r");
  ASSERT_TRUE(WaitFor(" Config file could not be saved!")) << Row(25);
  term_->Send("\r");
  ASSERT_TRUE(WaitForGone("Configure :"));
  EXPECT_FALSE(fs::exists(disk_.Host("START/QUELT.CFG")));
  EXPECT_EQ(disk_.ReadFile("XDG"), "a file");
  Quit();
}

}  // namespace
}  // namespace quelt
