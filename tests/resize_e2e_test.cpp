// The terminal made smaller than 80x23 under QUELT and then larger again, in the
// browser and in a dialog: the size notice while it is too small, then the same
// screen as before, and the keys typed meanwhile act once it is big enough. On
// an 80x24 terminal (started so, or resized to it) QUELT shows the main screen's
// rows 2-25, all but the title row: keys, dialogs, the message line and the
// cursor work there. On 80x23 each screen leaves off the two rows it can spare.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "shell/shell_loop.h"
#include "status/title_line.h"
#include "support/pty_terminal.h"
#include "support/quelt_e2e.h"
#include "support/shell_fixture.h"

namespace quelt {
namespace {

using namespace testing;

const std::string kMainScreen = "Current working path is H:\\START\\*.*";

// Every cell of the 80x25 screen (glyph and colours) from first_row on, at an
// origin (the terminal cell of screen cell 1,1), but for the clock, which runs on.
struct Picture {
  std::vector<int> glyphs;
  std::vector<Rgb8> fg, bg;
  bool cursor_visible = false;
  int cursor_column = 0, cursor_row = 0;
  bool operator==(const Picture&) const = default;
};

std::string Difference(const Picture& now, const Picture& expected) {
  if (now.cursor_visible != expected.cursor_visible ||
      now.cursor_column != expected.cursor_column || now.cursor_row != expected.cursor_row)
    return "the cursor at " + std::to_string(now.cursor_column) + "," +
           std::to_string(now.cursor_row) + (now.cursor_visible ? "" : " (hidden)") +
           " instead of " + std::to_string(expected.cursor_column) + "," +
           std::to_string(expected.cursor_row) + (expected.cursor_visible ? "" : " (hidden)");
  for (size_t i = 0; i < now.glyphs.size(); ++i) {
    if (now.glyphs[i] != expected.glyphs[i] || !(now.fg[i] == expected.fg[i]) ||
        !(now.bg[i] == expected.bg[i]))
      return "cell " + std::to_string(i) + " (glyph " + std::to_string(now.glyphs[i]) +
             " instead of " + std::to_string(expected.glyphs[i]) + ", or its colours)";
  }
  return "nowhere";
}

Picture Take(const PtyTerminal& term, int origin_column = 1, int origin_row = 1,
             int first_row = 1) {
  Picture p;
  for (int row = first_row; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      if (row == 23 && column >= 64) continue;  // the time
      const int c = origin_column + column - 1, r = origin_row + row - 1;
      const int glyph = term.Screen().Cp437At(c, r);
      p.glyphs.push_back(glyph);
      // A blank shows no foreground.
      p.fg.push_back(glyph == 0x20 ? Rgb8{} : term.Screen().FgAt(c, r));
      p.bg.push_back(term.Screen().BgAt(c, r));
    }
  }
  p.cursor_visible = term.Screen().CursorVisible();
  if (p.cursor_visible) {
    p.cursor_column = term.Screen().CursorColumn() - origin_column + 1;
    p.cursor_row = term.Screen().CursorRow() - origin_row + 1;
  }
  return p;
}

// On 80x24 the screen's rows 2-25 are the terminal's 1-24.
Picture TakeShort(const PtyTerminal& term) {
  return Take(term, 1, 0, 2);
}

// A picture taken on 80x25 without some of its rows: what a shorter terminal
// shows from its first row when it leaves those off.
Picture Without(const Picture& full, std::vector<int> rows_left_off) {
  Picture p;
  size_t at = 0;
  for (int row = 1; row <= 25; ++row) {
    const size_t cells = row == 23 ? 63 : 80;  // the time is not taken
    const bool kept =
        std::find(rows_left_off.begin(), rows_left_off.end(), row) == rows_left_off.end();
    for (size_t i = 0; i < cells && kept; ++i) {
      p.glyphs.push_back(full.glyphs[at + i]);
      p.fg.push_back(full.fg[at + i]);
      p.bg.push_back(full.bg[at + i]);
    }
    at += cells;
  }
  p.cursor_visible = full.cursor_visible;
  if (p.cursor_visible) {
    p.cursor_column = full.cursor_column;
    p.cursor_row = full.cursor_row;
    for (int row : rows_left_off) p.cursor_row -= row < full.cursor_row ? 1 : 0;
  }
  return p;
}

// What the terminal shows, every row from its first, but for the time's place on
// the row time_row.
Picture TakeRows(const PtyTerminal& term, int time_row) {
  Picture p;
  for (int row = 1; row <= term.Screen().Rows(); ++row) {
    for (int column = 1; column <= 80; ++column) {
      if (row == time_row && column >= 64) continue;
      const int glyph = term.Screen().Cp437At(column, row);
      p.glyphs.push_back(glyph);
      p.fg.push_back(glyph == 0x20 ? Rgb8{} : term.Screen().FgAt(column, row));
      p.bg.push_back(term.Screen().BgAt(column, row));
    }
  }
  p.cursor_visible = term.Screen().CursorVisible();
  if (p.cursor_visible) {
    p.cursor_column = term.Screen().CursorColumn();
    p.cursor_row = term.Screen().CursorRow();
  }
  return p;
}

class ResizeEndToEnd : public ::testing::Test {
 protected:
  explicit ResizeEndToEnd(int start_rows = 25) : start_rows_(start_rows) {}
  void SetUp() override {
    disk_.MakeDir("START");
    WriteHostFile(disk_.Host("START/QUELT.CFG"), ConfigRecord("-S22050"));
    for (const char* name : {"START/A.MOD", "START/B.MOD", "START/C.MOD"})
      disk_.MakeFile(name, 100);
    PtyOptions options = QueltOptions(disk_, "START");
    options.rows = start_rows_;
    term_ = std::make_unique<PtyTerminal>(options);
    ASSERT_TRUE(PassSplash(*term_, kMainScreen));
    ASSERT_TRUE(term_->WaitForText("C.MOD"));
    ASSERT_TRUE(term_->WaitForText("Total: 4"));
    // The pictures the tests take as references are of the whole main screen.
    ASSERT_TRUE(term_->WaitForQuiet());
  }
  void TearDown() override {
    if (!term_ || term_->Exited()) return;
    term_->Send(kKeyEsc);
    ASSERT_TRUE(term_->WaitForText("Quit QUELT?"));
    term_->Send(kKeyEnter);
    ASSERT_TRUE(term_->WaitForExit());
    ExpectTerminalGivenBack(*term_);
  }

  // Makes the terminal too small and waits for the notice in place of the screen.
  void Shrink(int columns, int rows) {
    term_->Resize(columns, rows);
    ASSERT_TRUE(term_->WaitForText("Please enlarge the terminal"));
    ASSERT_TRUE(term_->WaitForText("needed 80x23, now " + std::to_string(columns) + "x" +
                                   std::to_string(rows)));
    EXPECT_FALSE(term_->Screen().Contains("QUELT")) << "nothing of the screen stays";
  }

  // Waits for the picture; on failure says where it differs.
  ::testing::AssertionResult WaitForPicture(const Picture& expected, int origin_column = 1,
                                            int origin_row = 1, int first_row = 1) {
    auto take = [&] { return Take(*term_, origin_column, origin_row, first_row); };
    if (term_->WaitUntil([&] { return take() == expected; })) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the screen differs: " << Difference(take(), expected);
  }
  ::testing::AssertionResult WaitForShortPicture(const Picture& expected) {
    return WaitForPicture(expected, 1, 0, 2);
  }

  const int start_rows_;
  ScratchDisk disk_;
  std::unique_ptr<PtyTerminal> term_;
};

TEST_F(ResizeEndToEnd, InTheBrowser) {
  term_->Send(kKeyDown);
  ASSERT_TRUE(term_->WaitUntilSettled([&] {
    return term_->Screen().BgAt(12, 7) == DefaultTextColour(7);
  })) << "the bar on B.MOD";
  const Picture before = Take(*term_);

  Shrink(60, 20);
  term_->Resize(80, 25);
  ASSERT_TRUE(WaitForPicture(before));

  // Keys typed while the notice shows act once the screen is back: the bar goes
  // down to C.MOD and tags it.
  Shrink(79, 25);
  term_->Send(kKeyDown);
  term_->Send(" ");
  Shrink(80, 22);  // still too small: the notice with the new size
  term_->Resize(80, 25);
  ASSERT_TRUE(term_->WaitForText("Tagged: 1")) << "a key typed while too small was lost";
  ASSERT_TRUE(term_->WaitUntilSettled([&] { return term_->Screen().Cp437At(10, 8) == 0xFB; }));
  EXPECT_EQ(term_->Screen().Cp437At(10, 7), ' ');
  EXPECT_EQ(term_->Screen().Cp437At(10, 6), ' ');

  // Larger than needed: the same screen, centred.
  const Picture tagged = Take(*term_);
  term_->Resize(100, 31);
  EXPECT_TRUE(WaitForPicture(tagged, 11, 4));
  term_->Resize(80, 25);
  EXPECT_TRUE(WaitForPicture(tagged));
}

TEST_F(ResizeEndToEnd, InADialog) {
  term_->Send(kKeyF1);
  ASSERT_TRUE(term_->WaitForText("Configure : Enter new command line"));
  term_->Send(" -Q");
  ASSERT_TRUE(term_->WaitUntilSettled([&] { return term_->Screen().Contains("-S22050 -Q"); }));
  const Picture before = Take(*term_);

  Shrink(40, 12);
  term_->Resize(80, 25);
  ASSERT_TRUE(WaitForPicture(before));
  EXPECT_TRUE(term_->Screen().CursorVisible()) << "the field's cursor";

  // Typed into the field while the notice shows, and accepted.
  Shrink(80, 10);
  term_->Send("X\r");
  term_->Resize(80, 25);
  ASSERT_TRUE(term_->WaitForText("Config file saved SUCCESSFULLY."))
      << "a key typed while too small was lost: " << term_->Screen().RowText(20);
  EXPECT_EQ(disk_.ReadFile("START/QUELT.CFG"), ConfigRecord("-S22050 -QX"));
  term_->Send(" ");
  // The main screen painted whole in the dialog's place.
  ASSERT_TRUE(term_->WaitUntilSettled([&] { return !term_->Screen().Contains("Configure :"); }));
  EXPECT_TRUE(term_->Screen().Contains(kMainScreen));
}

// Down one row to 80x24 and back: rows 2-25 one row up, the keys act there, and
// the full screen with its title row comes back.
TEST_F(ResizeEndToEnd, OneRowShorterShowsAllButTheTitleRow) {
  const Picture full = Take(*term_);
  const Picture below_title = Take(*term_, 1, 1, 2);
  term_->Resize(80, 24);
  ASSERT_TRUE(WaitForShortPicture(below_title));
  EXPECT_FALSE(term_->Screen().Contains("Please enlarge"));
  EXPECT_TRUE(term_->Screen().RowText(24).find(kMainScreen) != std::string::npos)
      << "the path line on the last row: " << term_->Screen().RowText(24);

  // The bar moves down to B.MOD (screen row 7, terminal row 6) and back.
  term_->Send(kKeyDown);
  ASSERT_TRUE(term_->WaitUntil([&] { return term_->Screen().BgAt(12, 6) == DefaultTextColour(7); }))
      << "the bar on B.MOD";
  term_->Send(kKeyUp);
  ASSERT_TRUE(WaitForShortPicture(below_title));

  term_->Resize(80, 25);
  ASSERT_TRUE(WaitForPicture(full));
  term_->Resize(80, 24);
  ASSERT_TRUE(WaitForShortPicture(below_title));
  term_->Resize(80, 25);
  ASSERT_TRUE(WaitForPicture(full));
}

// Down two rows to 80x23 (tmux's pane in an 80x24 terminal): the main screen
// without its title and row 4 (the header panels' bottom frames, right above the
// list's and the legend's top frames); the configure dialog, which reaches up
// to row 3, without rows 1 and 2. The keys act there, and 80x25 comes back whole.
TEST_F(ResizeEndToEnd, TwoRowsShorterLeavesOffTheRowsEachScreenSpares) {
  const Picture full = Take(*term_);
  term_->Resize(80, 23);
  // Both screens leave off two rows above the time's: it is on the terminal's row 21.
  auto wait_for = [&](const Picture& expected) {
    return term_->WaitUntil([&] { return TakeRows(*term_, 21) == expected; });
  };
  ASSERT_TRUE(wait_for(Without(full, {1, 4})))
      << Difference(TakeRows(*term_, 21), Without(full, {1, 4}));
  EXPECT_FALSE(term_->Screen().Contains("Please enlarge"));
  EXPECT_EQ(term_->Screen().RowText(2).substr(4, 15), "#    \xFB Filename");
  // The bar moves down to B.MOD (screen row 7, terminal row 5).
  term_->Send(kKeyDown);
  ASSERT_TRUE(term_->WaitUntil([&] { return term_->Screen().BgAt(12, 5) == DefaultTextColour(7); }))
      << "the bar on B.MOD";
  term_->Send(kKeyUp);
  ASSERT_TRUE(wait_for(Without(full, {1, 4})));

  term_->Send(kKeyF1);
  ASSERT_TRUE(term_->WaitForText("Configure : Enter new command line"));
  term_->Resize(80, 25);
  // The whole dialog on 80x25, its field's cursor on row 20.
  ASSERT_TRUE(term_->WaitUntilSettled([&] {
    return term_->Screen().RowText(4).substr(7, 12) == "F1 Configure" &&
           term_->Screen().CursorVisible() && term_->Screen().CursorRow() == 20;
  }));
  const Picture dialog = Take(*term_);
  term_->Resize(80, 23);
  ASSERT_TRUE(wait_for(Without(dialog, {1, 2})))
      << Difference(TakeRows(*term_, 21), Without(dialog, {1, 2}));
  EXPECT_EQ(term_->Screen().RowText(2).substr(7, 12), "F1 Configure");
  term_->Send(kKeyEsc);
  ASSERT_TRUE(wait_for(Without(full, {1, 4})));
  term_->Resize(80, 25);
  ASSERT_TRUE(WaitForPicture(full));
}

// The countdown on 80x24 and 80x23 leaves off blank rows from the middle of its
// lower half: its title and panel stay at the top, and when the play fails and
// the message comes on row 25 (the terminal's last), nothing else moves.
TEST_F(ResizeEndToEnd, TheCountdownStaysPutWhenAMessageComes) {
  for (int rows : {24, 23}) {
    SCOPED_TRACE(rows);
    term_->Resize(80, rows);
    ASSERT_TRUE(term_->WaitUntil(
        [&] { return term_->Screen().RowText(rows).find(kMainScreen) != std::string::npos; }));
    term_->Send(kKeyEnter);
    // The whole countdown screen: its last line of text and, on the last row,
    // no path line.
    ASSERT_TRUE(term_->WaitUntilSettled([&] {
      return term_->Screen().RowText(7).find("ontinue with queue") != std::string::npos &&
             term_->Screen().RowText(rows) == std::string(80, ' ');
    }));
    EXPECT_EQ(term_->Screen().RowText(1).substr(0, 20), TitleLine().substr(0, 20));
    const Picture countdown = TakeRows(*term_, 0);
    term_->Send("c");  // at once: there is no DMP, the play fails
    ASSERT_TRUE(term_->WaitForText(" Play failed")) << term_->Screen().RowText(rows);
    EXPECT_EQ(term_->Screen().RowText(rows).substr(0, 12), " Play failed");
    Picture now = TakeRows(*term_, 0);
    // Every row but the message's as before, where it was.
    const size_t message_row = static_cast<size_t>(rows - 1) * 80;
    for (size_t i = 0; i < message_row; ++i) {
      ASSERT_EQ(now.glyphs[i], countdown.glyphs[i]) << "cell " << i;
      ASSERT_EQ(now.bg[i], countdown.bg[i]) << "cell " << i;
    }
    term_->Send(kKeyEnter);
    ASSERT_TRUE(term_->WaitForText("Current working path is"));
  }
  term_->Resize(80, 25);
}

// Started on an 80x24 terminal: the splash, the main screen, a dialog with its
// cursor, a message on row 25 with its blinking prompt, and the terminal given
// back at the end.
class ShortTerminalEndToEnd : public ResizeEndToEnd {
 protected:
  ShortTerminalEndToEnd() : ResizeEndToEnd(24) {}
};

TEST_F(ShortTerminalEndToEnd, DialogsMessagesAndTheCursorWork) {
  EXPECT_TRUE(term_->Screen().RowText(24).find(kMainScreen) != std::string::npos)
      << term_->Screen().RowText(24);
  const Picture main_screen = TakeShort(*term_);

  term_->Send(kKeyF2);
  ASSERT_TRUE(term_->WaitForText("Directory : Enter new working directory."));
  ASSERT_TRUE(term_->WaitUntilSettled([&] { return term_->Screen().CursorVisible(); }))
      << "the field's cursor";
  const int cursor_column = term_->Screen().CursorColumn();
  const int cursor_row = term_->Screen().CursorRow();
  const Picture dialog = TakeShort(*term_);
  // On 80x25 the same dialog, the cursor one row lower in the same place of the screen.
  term_->Resize(80, 25);
  ASSERT_TRUE(WaitForPicture(dialog, 1, 1, 2));
  EXPECT_TRUE(term_->Screen().CursorVisible());
  EXPECT_EQ(term_->Screen().CursorColumn(), cursor_column);
  EXPECT_EQ(term_->Screen().CursorRow(), cursor_row + 1);
  term_->Resize(80, 24);
  ASSERT_TRUE(WaitForShortPicture(dialog));
  EXPECT_EQ(term_->Screen().CursorRow(), cursor_row);

  // A refused directory: the message on row 25 (the terminal's 24), its prompt blinking.
  term_->Send(kKeyAltD);
  term_->Send("H:\\NOSUCH\r");
  const std::string message = " Invalid directory H:\\NOSUCH";
  ASSERT_TRUE(term_->WaitUntil([&] {
    return term_->Screen().RowText(24).substr(0, message.size()) == message;
  })) << term_->Screen().RowText(24);
  EXPECT_EQ(term_->Screen().RowText(24).substr(72, 7), "[ENTER]");
  auto prompt_shown = [&] { return term_->Screen().FgAt(74, 24) != term_->Screen().BgAt(74, 24); };
  EXPECT_TRUE(term_->WaitUntil([&] { return !prompt_shown(); })) << "the prompt blinks off";
  EXPECT_TRUE(term_->WaitUntil(prompt_shown)) << "and on";
  term_->Send(kKeyEnter);
  ASSERT_TRUE(term_->WaitUntil(
      [&] { return term_->Screen().RowText(24).substr(0, message.size()) != message; }));
  ASSERT_TRUE(term_->WaitForText("Directory : Enter new working directory."));
  term_->Send(kKeyEsc);
  ASSERT_TRUE(WaitForShortPicture(main_screen));
}

// At the size notice Esc or Ctrl+C ends QUELT at once with status 0 and the
// terminal given back (a user who cannot enlarge the terminal, in a fixed pane or
// a tiling layout, is not trapped behind the notice): the user's screen as it
// was, the banner under it, the prompt's line below. The key typed at the notice
// before it never acts (the dialog's field is not saved).
struct NoticeWay {
  const char* name;
  const char* key;
  bool in_dialog;
};

void PrintTo(const NoticeWay& way, std::ostream* os) {
  *os << way.name;
}

class SizeNotice : public ::testing::TestWithParam<NoticeWay> {};

TEST_P(SizeNotice, EscOrCtrlCEndsQueltAtOnceWithTheTerminalGivenBack) {
  const NoticeWay& way = GetParam();
  ScratchDisk disk;
  disk.MakeDir("START");
  WriteHostFile(disk.Host("START/QUELT.CFG"), ConfigRecord("-S22050"));
  disk.MakeFile("START/A.MOD", 100);
  PtyOptions options = QueltOptions(disk, "START");
  options.initial_screen = "$ quelt\r\n";
  PtyTerminal term(options);
  ASSERT_TRUE(PassSplash(term, kMainScreen));
  ASSERT_TRUE(term.WaitForText("A.MOD"));
  if (way.in_dialog) {
    term.Send(kKeyF1);
    ASSERT_TRUE(term.WaitForText("Configure : Enter new command line"));
  }
  term.Resize(60, 20);
  ASSERT_TRUE(term.WaitForText("Please enlarge the terminal"));
  term.Send(way.in_dialog ? "X\r" : " ");
  term.Send(way.key);
  ASSERT_TRUE(term.WaitForExit()) << "QUELT did not end";
  ASSERT_TRUE(WIFEXITED(term.WaitStatus()));
  EXPECT_EQ(WEXITSTATUS(term.WaitStatus()), 0);
  ExpectTerminalGivenBack(term);
  EXPECT_FALSE(term.Screen().Contains("Please enlarge"));
  EXPECT_EQ(term.Screen().RowText(1).substr(0, 8), "$ quelt ");
  const std::string banner = BannerLine().substr(0, 60);
  EXPECT_EQ(term.Screen().RowText(2).substr(0, banner.size()), banner);
  EXPECT_EQ(term.Screen().CursorColumn(), 1);
  EXPECT_EQ(term.Screen().CursorRow(), BannerLine().size() > 60 ? 4 : 3);
  EXPECT_EQ(disk.ReadFile("START/QUELT.CFG"), ConfigRecord("-S22050"));
}

INSTANTIATE_TEST_SUITE_P(Ways, SizeNotice,
                         ::testing::Values(NoticeWay{"EscInTheBrowser", kKeyEsc, false},
                                           NoticeWay{"CtrlCInTheBrowser", "\x03", false},
                                           NoticeWay{"EscInADialog", kKeyEsc, true}),
                         [](const ::testing::TestParamInfo<NoticeWay>& param) {
                           return std::string(param.param.name);
                         });

// Started on row 10 of an 80x24 terminal: the DOS screen that the end brings back
// has the banner where the terminal's cursor was, on the terminal's row 10 (the
// screen's row 11), and so has the normal screen after it.
TEST(ShortTerminalStart, TheBannerStaysOnTheRowOfTheCursor) {
  ScratchDisk disk;
  disk.MakeDir("START");
  WriteHostFile(disk.Host("START/QUELT.CFG"), ConfigRecord("-S22050"));
  disk.MakeFile("START/A.MOD", 100);
  PtyOptions options = QueltOptions(disk, "START");
  options.rows = 24;
  std::string lines;
  for (int i = 0; i < 9; ++i) lines += "\r\n";
  options.initial_screen = lines;
  PtyTerminal term(options);
  ASSERT_TRUE(PassSplash(term, kMainScreen));
  ASSERT_TRUE(term.WaitForText("A.MOD"));
  term.Send(kKeyEsc);
  ASSERT_TRUE(term.WaitForText("Quit QUELT?"));
  term.Send(kKeyEnter);
  auto banner_row = [&] {
    for (int row = 1; row <= 24; ++row) {
      if (term.Screen().RowText(row).substr(0, BannerLine().size()) == BannerLine()) return row;
    }
    return 0;
  };
  int shown_at = 0;
  ASSERT_TRUE(term.WaitUntil([&] {
    shown_at = banner_row();
    return shown_at > 0 || !term.Screen().AltScreen();
  }));
  EXPECT_TRUE(term.Screen().AltScreen()) << "the DOS screen was not shown before the end";
  EXPECT_EQ(shown_at, 10);
  ASSERT_TRUE(term.WaitForExit());
  ExpectTerminalGivenBack(term);
  EXPECT_EQ(banner_row(), 10) << "on the normal screen";
}

}  // namespace
}  // namespace quelt
