// What a child program finds on the terminal: the terminal as its user set it
// up (its own colours, cleared, the cursor at its column 1), with the console
// text the shell wrote for the child above the cursor, on any terminal size.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/restrict_warning.h"
#include "machine/console.h"
#include "support/pty_terminal.h"
#include "support/quelt_e2e.h"
#include "support/shell_fixture.h"
#include "support/vterm_screen.h"
#include "terminal_link/console_handover.h"

namespace quelt {
namespace {

namespace fs = std::filesystem;
using testing::PtyOptions;
using testing::PtyTerminal;
using testing::ScratchDisk;
using testing::VtermScreen;

constexpr const char* kNotice = "Type \"EXIT\" to return to QUELT!";

struct Screen {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kScreenBytes);
  explicit Screen(uint8_t attr) {
    for (int i = 0; i < kScreenColumns * kScreenRows; ++i) {
      bytes[i * 2] = ' ';
      bytes[i * 2 + 1] = attr;
    }
  }
  void Write(int column, int row, std::string_view text, uint8_t attr = 0x07) {
    for (size_t i = 0; i < text.size(); ++i) {
      size_t at = CellOffset(column + static_cast<int>(i), row);
      bytes[at] = static_cast<uint8_t>(text[i]);
      bytes[at + 1] = attr;
    }
  }
};

// Every cell of the terminal in its default colours.
void ExpectDefaultColours(const VtermScreen& term) {
  for (int row = 1; row <= term.Rows(); ++row)
    for (int column = 1; column <= term.Columns(); ++column)
      if (!term.BgDefaultAt(column, row) || !term.FgDefaultAt(column, row)) {
        ADD_FAILURE() << "cell " << column << "," << row << " is not in the terminal's colours";
        return;
      }
}

std::string Padded(std::string text, int columns) {
  text.resize(static_cast<size_t>(columns), ' ');
  return text;
}

// Lines "rN" for N from first to last.
std::vector<std::string> Numbered(int first, int last) {
  std::vector<std::string> lines;
  QUELT_RESTRICT_FALSE_POSITIVE_BEGIN
  for (int n = first; n <= last; ++n) lines.push_back("r" + std::to_string(n));
  QUELT_RESTRICT_FALSE_POSITIVE_END
  return lines;
}

struct HandoverCase {
  const char* name;
  int columns, rows;
  // The screen: console text (attribute 0x07) written on rows 1.., the cursor,
  // and one cell of another colour when coloured.
  std::vector<std::string> lines;
  int cursor_column, cursor_row;
  bool coloured;
  // What the terminal shows from its row 1 (blank below), and where its cursor stands.
  std::vector<std::string> shown;
  int shown_column, shown_row;
};

TEST(ConsoleHandover, TheTerminalInItsOwnColoursWithTheConsoleTextFromColumnOne) {
  const HandoverCase cases[] = {
      {"F7 notice, 80x25", 80, 25, {kNotice}, 1, 2, false, {kNotice}, 1, 2},
      // A larger terminal: column 1 of the terminal, not the centred screen's.
      {"F7 notice, 110x28", 110, 28, {kNotice}, 1, 2, false, {kNotice}, 1, 2},
      {"F7 notice, 80x23", 80, 23, {kNotice}, 1, 2, false, {kNotice}, 1, 2},
      // Text left of the cursor on its row stays; blank rows between stay blank.
      {"prompt after lines",
       100,
       30,
       {"one", "", "C:\\>"},
       5,
       3,
       false,
       {"one", "", "C:\\>"},
       5,
       3},
      // Rows down to a cursor below the terminal's last row: the top ones go.
      {"cursor below a short terminal", 80, 23, Numbered(1, 24), 1, 25, false, Numbered(3, 24), 1,
       23},
      // A picture in other colours (the countdown before the player) is not
      // the child's: the cleared terminal, the cursor in its first cell.
      {"coloured picture", 100, 30, {"Filename: A.MOD"}, 28, 6, true, {}, 1, 1},
  };
  for (const HandoverCase& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen(0x07);
    for (size_t i = 0; i < c.lines.size(); ++i)
      screen.Write(1, static_cast<int>(i) + 1, c.lines[i]);
    if (c.coloured) screen.Write(1, 1, " ", 0x3F);
    CursorState cursor;
    cursor.column = static_cast<uint8_t>(c.cursor_column);
    cursor.row = static_cast<uint8_t>(c.cursor_row);
    VtermScreen term(c.columns, c.rows);
    // What the shell's picture left: blue cells everywhere, a pen in colour.
    std::string picture = "\x1b[44;97m\x1b[2J";
    for (int row = 1; row <= c.rows; ++row) picture += "\x1b[" + std::to_string(row) + ";1Hxxxx";
    term.Feed(picture + "\x1b[5;20H");
    term.Feed(ConsoleHandover(screen.bytes.data(), cursor, c.rows, GlyphEncoding{}));
    for (int row = 1; row <= c.rows; ++row) {
      const size_t i = static_cast<size_t>(row - 1);
      EXPECT_EQ(term.RowText(row), Padded(i < c.shown.size() ? c.shown[i] : "", c.columns)) << row;
    }
    ExpectDefaultColours(term);
    EXPECT_TRUE(term.PenIsDefault());
    EXPECT_EQ(term.CursorColumn(), c.shown_column);
    EXPECT_EQ(term.CursorRow(), c.shown_row);
  }
}

// What a terminal without an alternate screen is left showing at the end: the
// console the outro brought back, its rows down to the cursor whole (the banner
// where the cursor stands at column 1 stays) on the rows the renderer showed
// them on (a terminal one row short leaves off the DOS screen's row 1, a larger
// one shows the screen in its middle), from column 1 in the terminal's colours,
// and the cursor at column 1 under the last row with text, where the user's
// shell shows its prompt.
TEST(ConsoleFarewell, TheConsoleInTheTerminalsColoursAndThePromptsLineUnderIt) {
  const std::string banner = "             QUELT";
  const HandoverCase cases[] = {
      {"banner on the cursor's row", 80, 25, {"", "", banner}, 1, 3, false, {"", "", banner}, 1, 4},
      {"banner above the cursor", 80, 25, {"", banner}, 1, 3, false, {"", banner}, 1, 3},
      {"one row short", 80, 24, {"", "", banner}, 1, 3, false, {"", banner}, 1, 3},
      {"a larger terminal", 110, 29, {banner}, 1, 1, false, {"", "", banner}, 1, 4},
      // The banner on the terminal's last row: the rows go up by one, as a line
      // end there scrolls them.
      {"banner on the last row", 80, 25, Numbered(1, 25), 20, 25, false, Numbered(2, 25), 1, 25},
      {"nothing but blanks", 80, 25, {}, 1, 7, false, {}, 1, 7},
  };
  for (const HandoverCase& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen(0x07);
    for (size_t i = 0; i < c.lines.size(); ++i)
      screen.Write(1, static_cast<int>(i) + 1, c.lines[i]);
    CursorState cursor;
    cursor.column = static_cast<uint8_t>(c.cursor_column);
    cursor.row = static_cast<uint8_t>(c.cursor_row);
    TerminalRenderer renderer(TerminalProfile{});
    renderer.SetTerminalSize(c.columns, c.rows);
    renderer.SetSpareRows({1, 25});
    VtermScreen term(c.columns, c.rows);
    term.Feed("\x1b[40;37m\x1b[2Jthe picture\x1b[5;20H");
    term.Feed(
        ConsoleFarewell(screen.bytes.data(), cursor, renderer.Viewport(), c.rows, GlyphEncoding{}));
    for (int row = 1; row <= c.rows; ++row) {
      const size_t i = static_cast<size_t>(row - 1);
      EXPECT_EQ(term.RowText(row), Padded(i < c.shown.size() ? c.shown[i] : "", c.columns)) << row;
    }
    ExpectDefaultColours(term);
    EXPECT_EQ(term.CursorColumn(), c.shown_column);
    EXPECT_EQ(term.CursorRow(), c.shown_row);
  }
  // Any other picture is no console to leave.
  Screen coloured(0x07);
  coloured.Write(1, 1, "Filename: A.MOD", 0x1F);
  const TerminalRenderer renderer(TerminalProfile{});
  EXPECT_EQ(ConsoleFarewell(coloured.bytes.data(), CursorState{}, renderer.Viewport(), 25,
                            GlyphEncoding{}),
            "");
}

struct TerminalSize {
  int columns, rows;
};
void PrintTo(const TerminalSize& size, std::ostream* os) {
  *os << size.columns << "x" << size.rows;
}

class ChildTerminalSizes : public ::testing::TestWithParam<TerminalSize> {};

// F7 on a real terminal session: the user's shell (bash) starts under the
// notice at column 1 in the terminal's colours, on a terminal larger than the
// screen as on the short ones, and a command typed longer than the terminal's
// width wraps at its edge with every character shown.
TEST_P(ChildTerminalSizes, F7ShellPromptAtColumnOneAndALongCommandWraps) {
  const TerminalSize size = GetParam();
  ScratchDisk disk;
  disk.MakeDir("START");
  disk.MakeFile("START/A.MOD", 100);
  testing::WriteHostFile(disk.Host("START/QUELT.CFG"), testing::ConfigRecord(""));
  std::ofstream(disk.Host(".bashrc")) << "PS1='$ '\n";
  PtyOptions options = testing::QueltOptions(disk, "START");
  options.unset_env = {"COMSPEC"};  // QUELT's own interpreter runs the user's shell
  options.env["SHELL"] = "/bin/bash";
  options.columns = size.columns;
  options.rows = size.rows;
  PtyTerminal term(options);
  ASSERT_TRUE(testing::PassSplash(term, "A.MOD"));
  term.Send(testing::kKeyF7);
  ASSERT_TRUE(term.WaitUntil([&] { return term.Screen().RowText(2).substr(0, 2) == "$ "; }))
      << term.Screen().RowText(1) << "\n"
      << term.Screen().RowText(2);
  EXPECT_EQ(term.Screen().RowText(1), Padded(kNotice, size.columns));
  EXPECT_EQ(term.Screen().CursorColumn(), 3);
  EXPECT_EQ(term.Screen().CursorRow(), 2);
  ExpectDefaultColours(term.Screen());

  const std::string word(static_cast<size_t>(size.columns) + 30, 'q');
  const std::string command = "echo " + word;
  term.Send(command);
  const std::string line = "$ " + command;
  const size_t width = static_cast<size_t>(size.columns);
  ASSERT_TRUE(term.WaitUntil([&] {
    return term.Screen().RowText(3) == Padded(line.substr(width), size.columns);
  })) << term.Screen().RowText(2)
      << "\n"
      << term.Screen().RowText(3);
  EXPECT_EQ(term.Screen().RowText(2), line.substr(0, width));
  EXPECT_EQ(term.Screen().CursorRow(), 3);
  EXPECT_EQ(term.Screen().CursorColumn(), static_cast<int>(line.size() - width) + 1);
  term.Send("\r");
  ASSERT_TRUE(term.WaitUntil([&] { return term.Screen().RowText(4) == word.substr(0, width); }))
      << term.Screen().RowText(4);
  ExpectDefaultColours(term.Screen());
  term.Send("exit\r");
  ASSERT_TRUE(term.WaitForText("Current working path is"));
  ASSERT_TRUE(term.WaitForText("A.MOD"));
  term.Send("\x1b");
  ASSERT_TRUE(term.WaitForText("Quit QUELT?"));
  term.Send("\r");
  ASSERT_TRUE(term.WaitForExit());
}

INSTANTIATE_TEST_SUITE_P(Sizes, ChildTerminalSizes,
                         ::testing::Values(TerminalSize{110, 28}, TerminalSize{80, 25},
                                           TerminalSize{80, 24}),
                         [](const ::testing::TestParamInfo<TerminalSize>& param_info) {
                           return std::to_string(param_info.param.columns) + "x" +
                                  std::to_string(param_info.param.rows);
                         });

// The player started from the countdown finds the terminal cleared in its own
// colours, the cursor in its first cell, nothing of the countdown left.
TEST(ChildTerminal, PlayerStartsOnTheClearedTerminal) {
  ScratchDisk disk;
  disk.MakeDir("START");
  disk.MakeFile("START/A.MOD", 100);
  testing::WriteHostFile(disk.Host("START/QUELT.CFG"), testing::ConfigRecord(""));
  fs::create_symlink(testing::BuiltProgram("sleep_dmp"), disk.Host("START/DMP"));
  PtyOptions options = testing::QueltOptions(disk, "START");
  options.unset_env = {"COMSPEC"};
  options.env["SLEEP_DMP_LOG"] = disk.Host("player.log").string();
  options.columns = 100;
  options.rows = 30;
  PtyTerminal term(options);
  ASSERT_TRUE(testing::PassSplash(term, "A.MOD"));
  term.Send("\r");
  ASSERT_TRUE(term.WaitForText("Program will resume in"));
  term.Send("c");
  ASSERT_TRUE(term.WaitForText("sleep_dmp playing"));
  // The player's line starts with a line end: on row 2, from column 1.
  EXPECT_EQ(term.Screen().RowText(2), Padded("sleep_dmp playing", 100));
  EXPECT_FALSE(term.Screen().Contains("Filename:"));
  ExpectDefaultColours(term.Screen());
  term.Send("q");
  ASSERT_TRUE(term.WaitForText("Current working path is"));
  term.Send("\x1b");
  ASSERT_TRUE(term.WaitForText("Quit QUELT?"));
  term.Send("\r");
  ASSERT_TRUE(term.WaitForExit());
}

}  // namespace
}  // namespace quelt
