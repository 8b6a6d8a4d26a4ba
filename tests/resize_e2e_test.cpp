// The terminal made smaller than 80x25 under QUELT and then larger again, in the
// browser and in a dialog: the size notice while it is too small, then the same
// screen as before, and the keys typed meanwhile act once it is big enough.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/pty_terminal.h"
#include "support/quelt_e2e.h"
#include "support/shell_fixture.h"

namespace quelt {
namespace {

using namespace testing;

const std::string kMainScreen = "Current working path is H:\\START\\*.*";

// Every cell of the 80x25 screen (glyph and colours) at an origin, but for the
// clock, which runs on.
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

Picture Take(const PtyTerminal& term, int origin_column = 1, int origin_row = 1) {
  Picture p;
  for (int row = 1; row <= 25; ++row) {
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

class ResizeEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    disk_.MakeDir("START");
    WriteHostFile(disk_.Host("START/QUELT.CFG"), ConfigRecord("-S22050"));
    for (const char* name : {"START/A.MOD", "START/B.MOD", "START/C.MOD"})
      disk_.MakeFile(name, 100);
    term_ = std::make_unique<PtyTerminal>(QueltOptions(disk_, "START"));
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
    ASSERT_TRUE(term_->WaitForText("needed 80x25, now " + std::to_string(columns) + "x" +
                                   std::to_string(rows)));
    EXPECT_FALSE(term_->Screen().Contains("QUELT")) << "nothing of the screen stays";
  }

  // Waits for the picture; on failure says where it differs.
  ::testing::AssertionResult WaitForPicture(const Picture& expected, int origin_column = 1,
                                            int origin_row = 1) {
    if (term_->WaitUntil([&] { return Take(*term_, origin_column, origin_row) == expected; }))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the screen differs: "
           << Difference(Take(*term_, origin_column, origin_row), expected);
  }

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
  Shrink(80, 24);  // still too small: the notice with the new size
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

}  // namespace
}  // namespace quelt
