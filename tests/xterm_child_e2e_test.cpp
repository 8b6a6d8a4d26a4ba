// F7 in a real xterm whose size or colours are not the screen's: the user's
// shell, started from QUELT's browser, gets the terminal as the user set it up.
// Its prompt starts at column 1 of the terminal under QUELT's notice, every cell
// is in the terminal's own colours (a white background stays white), and a
// command typed longer than a row wraps at the terminal's edge with nothing lost.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/quelt_e2e.h"
#include "support/shell_fixture.h"
#include "support/xterm_harness.h"

namespace quelt {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::ScratchDisk;
using testing::XColour;
using testing::XScreen;
using testing::XtermOptions;

constexpr const char* kNotice = "Type \"EXIT\" to return to QUELT!";

std::string Padded(std::string text, int width) {
  text.resize(static_cast<size_t>(width), ' ');
  return text;
}

std::string Text(const XScreen& s) {
  std::string text;
  for (int row = 1; row <= s.Rows(); ++row) {
    text += '\n';
    text += s.RowText(row);
  }
  return text;
}

// The first cell that is not in the terminal's default colours, or "".
std::string ColouredCell(const XScreen& s) {
  for (int row = 1; row <= s.Rows(); ++row)
    for (int column = 1; column <= s.Columns(); ++column)
      if (s.Cell(column, row).fg != XColour::Default() ||
          s.Cell(column, row).bg != XColour::Default() || s.Cell(column, row).inverse)
        return std::to_string(column) + "," + std::to_string(row);
  return "";
}

struct XtermSetup {
  const char* name;
  int columns, rows;
  const char* background;  // xterm's colours, as its resources name them
  const char* foreground;
  testing::Rgb8 shown_background;
};

void PrintTo(const XtermSetup& setup, std::ostream* os) {
  *os << setup.name;
}

class XtermChild : public ::testing::TestWithParam<XtermSetup> {};

TEST_P(XtermChild, F7PromptAtColumnOneInTheTerminalsColoursAndALongCommandWraps) {
  const XtermSetup& setup = GetParam();
  ScratchDisk disk;
  disk.MakeDir("START");
  disk.MakeFile("START/A.MOD", 100);
  testing::WriteHostFile(disk.Host("START/QUELT.CFG"), testing::ConfigRecord(""));
  std::ofstream(disk.Host(".bashrc")) << "PS1='$ '\n";
  XtermOptions options;
  options.columns = setup.columns;
  options.rows = setup.rows;
  options.cwd = disk.Host("START").string();
  options.command = {testing::BuiltProgram("quelt")};
  options.env["HOME"] = disk.Root().string();
  options.env["SHELL"] = "/bin/bash";
  options.env["HISTFILE"] = "/dev/null";
  options.unset_env = {"COMSPEC", "COLORTERM", "QUELT_COLORS", "NO_COLOR"};
  options.resources = {std::string("XTerm*background: ") + setup.background,
                       std::string("XTerm*foreground: ") + setup.foreground};
  START_OR_SKIP(xterm, options);
  ASSERT_TRUE(testing::PassXtermSplash(*xterm)) << "no browser";
  ASSERT_TRUE(xterm->WaitForText("A.MOD"));
  ASSERT_TRUE(xterm->Key("F7"));
  XScreen s;
  ASSERT_TRUE(xterm->WaitForScreen(
      [](const XScreen& screen) { return screen.RowText(2).substr(0, 2) == "$ "; }, 10s, &s))
      << Text(s);
  EXPECT_EQ(s.RowText(1), Padded(kNotice, setup.columns));
  EXPECT_EQ(s.RowText(2), Padded("$ ", setup.columns));
  for (int row = 3; row <= setup.rows; ++row)
    EXPECT_EQ(s.RowText(row), std::string(static_cast<size_t>(setup.columns), ' ')) << row;
  EXPECT_EQ(ColouredCell(s), "") << "a cell not in the terminal's colours";
  std::optional<testing::XShownScreen> shown = xterm->ShownScreen();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->Bg(1, 2), setup.shown_background);
  EXPECT_EQ(shown->Bg(setup.columns, setup.rows), setup.shown_background);

  const std::string word(static_cast<size_t>(setup.columns) + 30, 'q');
  ASSERT_TRUE(xterm->Type("echo " + word));
  const std::string line = "$ echo " + word;
  const size_t width = static_cast<size_t>(setup.columns);
  ASSERT_TRUE(xterm->WaitForScreen(
      [&](const XScreen& screen) {
        return screen.RowText(3) == Padded(line.substr(width), setup.columns);
      },
      10s, &s))
      << Text(s);
  EXPECT_EQ(s.RowText(2), line.substr(0, width));
  ASSERT_TRUE(xterm->Key("Return"));
  ASSERT_TRUE(xterm->WaitForScreen(
      [&](const XScreen& screen) {
        return screen.RowText(4) == word.substr(0, width) &&
               screen.RowText(5) == Padded(word.substr(width), setup.columns) &&
               screen.RowText(6).substr(0, 2) == "$ ";
      },
      10s, &s))
      << Text(s);
  EXPECT_EQ(ColouredCell(s), "") << "a cell not in the terminal's colours";

  ASSERT_TRUE(xterm->Type("exit"));
  ASSERT_TRUE(xterm->Key("Return"));
  ASSERT_TRUE(xterm->WaitForText("Current working path is", 10s));
  ASSERT_TRUE(xterm->WaitForText("A.MOD", 10s));
}

INSTANTIATE_TEST_SUITE_P(
    Setups, XtermChild,
    ::testing::Values(
        // Larger than the screen, which QUELT shows centred.
        XtermSetup{"Larger110x28", 110, 28, "#203040", "grey", {0x20, 0x30, 0x40}},
        // xterm's own scheme, black on white, given explicitly.
        XtermSetup{"WhiteBackground", 80, 24, "white", "black", {255, 255, 255}}),
    [](const ::testing::TestParamInfo<XtermSetup>& param_info) {
      return std::string(param_info.param.name);
    });

}  // namespace
}  // namespace quelt
