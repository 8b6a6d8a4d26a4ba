// The terminal made smaller than 80x24 under QUELT and then larger again, in the
// browser and in a dialog: the size notice while it is too small, then the same
// screen as before, and the keys typed meanwhile act once it is big enough. On
// an 80x24 terminal (started so, or resized to it) QUELT shows rows 2-25, all
// but the title row: keys, dialogs, the message line and the cursor work there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/shell_loop.h"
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
    ASSERT_TRUE(term_->WaitForText("needed 80x24, now " + std::to_string(columns) + "x" +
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
  ASSERT_TRUE(term_->WaitUntil([&] { return term_->Screen().BgAt(12, 7) == DefaultTextColour(7); }))
      << "the bar on B.MOD";
  const Picture before = Take(*term_);

  Shrink(60, 20);
  term_->Resize(80, 25);
  ASSERT_TRUE(WaitForPicture(before));

  // Keys typed while the notice shows act once the screen is back: the bar goes
  // down to C.MOD and tags it.
  Shrink(79, 25);
  term_->Send(kKeyDown);
  term_->Send(" ");
  Shrink(80, 23);  // still too small: the notice with the new size
  term_->Resize(80, 25);
  ASSERT_TRUE(term_->WaitForText("Tagged: 1")) << "a key typed while too small was lost";
  ASSERT_TRUE(term_->WaitUntil([&] { return term_->Screen().Cp437At(10, 8) == 0xFB; }));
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
  ASSERT_TRUE(term_->WaitForText("-S22050 -Q"));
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
  ASSERT_TRUE(term_->WaitUntil([&] { return !term_->Screen().Contains("Configure :"); }));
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
  term_->Send("\x1b[A");  // Up
  ASSERT_TRUE(WaitForShortPicture(below_title));

  term_->Resize(80, 25);
  ASSERT_TRUE(WaitForPicture(full));
  term_->Resize(80, 24);
  ASSERT_TRUE(WaitForShortPicture(below_title));
  term_->Resize(80, 25);
  ASSERT_TRUE(WaitForPicture(full));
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
  ASSERT_TRUE(term_->WaitUntil([&] { return term_->Screen().CursorVisible(); }))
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
