// Down past the bottom of a long list, end to end: the browser's list scrolls
// by a line each time and shows the right entries, in the same picture whether
// the terminal scrolls it inside margins (libvterm and a real xterm take them)
// or the cells are sent, which a terminal without margins gets.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/pty_terminal.h"
#include "support/quelt_e2e.h"
#include "support/shell_fixture.h"
#include "support/xterm_harness.h"

namespace quelt {
namespace {

using namespace std::chrono_literals;
using testing::BuiltProgram;
using testing::PtyOptions;
using testing::PtyTerminal;
using testing::ScratchDisk;
using testing::XScreen;
using testing::XtermOptions;
using testing::XtermSession;

// The list shows 18 entries on rows 6-23; 30 modules and the configuration.
constexpr int kFiles = 30;
constexpr int kListTop = 6, kListRows = 18;
constexpr int kDowns = 20;  // the bar to entry 21: three lines scrolled

std::string ModuleName(int n) {
  char name[16];
  std::snprintf(name, sizeof name, "T%02d.MOD", n);
  return name;
}

void MakeFiles(ScratchDisk& disk) {
  for (int n = 1; n <= kFiles; ++n) disk.MakeFile("MUSIC/" + ModuleName(n), 100 + n);
  disk.MakeFile("MUSIC/QUELT.CFG", 61);
}

// Row r of the list shows module first + (r - kListTop): every list row the
// right entry, each once.
template <typename Screen>
::testing::AssertionResult ListShowsFrom(const Screen& s, int first) {
  for (int i = 0; i < kListRows; ++i) {
    const std::string row = s.RowText(kListTop + i);
    const std::string want = ModuleName(first + i);
    if (row.find(want) == std::string::npos)
      return ::testing::AssertionFailure()
             << "row " << kListTop + i << " is \"" << row << "\", not " << want;
  }
  return ::testing::AssertionSuccess();
}

struct PtyRun {
  std::string output_after_scroll;
  std::vector<std::string> rows;
  std::vector<testing::Rgb8> backgrounds;
};

PtyRun ScrollInPty(ScratchDisk& disk, bool margins) {
  PtyRun run;
  PtyOptions options = testing::QueltOptions(disk, "MUSIC");
  options.answers.left_right_margins = margins;
  PtyTerminal term(options);
  EXPECT_TRUE(testing::PassSplash(term, ModuleName(1))) << "no browser";
  // QUELT.CFG sorts first: Down 17 times brings the bar to the bottom row.
  for (int k = 0; k < kListRows - 1; ++k) term.Send(testing::kKeyDown);
  EXPECT_TRUE(term.WaitUntil([&] { return term.Screen().Contains(ModuleName(17)); }));
  term.WaitUntil([] { return false; }, 300ms);
  const size_t mark = term.Output().size();
  for (int k = kListRows - 1; k < kDowns; ++k) term.Send(testing::kKeyDown);
  // Three lines scrolled: the list begins at the third module.
  EXPECT_TRUE(term.WaitUntil([&] { return ListShowsFrom(term.Screen(), 3); }, 10s))
      << ListShowsFrom(term.Screen(), 3);
  term.WaitUntil([] { return false; }, 300ms);  // everything drawn
  run.output_after_scroll = term.Output().substr(mark);
  for (int row = 1; row <= kScreenRows; ++row) {
    run.rows.push_back(term.Screen().RowText(row));
    for (int column = 1; column <= kScreenColumns; ++column)
      run.backgrounds.push_back(term.Screen().BgAt(column, row));
  }
  return run;
}

TEST(ScrollEndToEnd, DownPastTheBottomScrollsTheListInMarginsToTheSamePicture) {
  ScratchDisk disk;
  MakeFiles(disk);
  const PtyRun with = ScrollInPty(disk, true);
  const PtyRun without = ScrollInPty(disk, false);
  EXPECT_NE(with.output_after_scroll.find("\x1b[?69h"), std::string::npos)
      << "the terminal scrolled the list";
  EXPECT_EQ(without.output_after_scroll.find("\x1b[?69"), std::string::npos)
      << "no margins for a terminal without them";
  EXPECT_LT(with.output_after_scroll.size(), without.output_after_scroll.size());
  ASSERT_EQ(with.rows.size(), without.rows.size());
  // The clock beside the list may have turned between the two runs.
  for (size_t row = 0; row < with.rows.size(); ++row) {
    const size_t width = with.rows[row].find("Time:") != std::string::npos ? 53 : 80;
    EXPECT_EQ(with.rows[row].substr(0, width), without.rows[row].substr(0, width))
        << "row " << row + 1;
  }
  EXPECT_TRUE(with.backgrounds == without.backgrounds) << "the same colours, the bar included";
}

TEST(ScrollEndToEnd, XtermScrollsTheListInMarginsAndShowsTheRightRows) {
  ScratchDisk disk;
  MakeFiles(disk);
  XtermOptions options;
  options.cwd = disk.Host("MUSIC").string();
  options.env["HOME"] = disk.Root().string();
  options.env["COLORTERM"] = "truecolor";
  // xterm is asked for its left/right margin mode before QUELT and after it.
  const std::filesystem::path before_probe = disk.Host("probe-before.txt");
  const std::filesystem::path after_probe = disk.Host("probe-after.txt");
  const std::string probe = BuiltProgram("terminal_probe");
  options.command = {"/bin/sh", "-c",
                     "'" + probe + "' '" + before_probe.string() + "' 69; '" +
                         BuiltProgram("quelt") + "'; '" + probe + "' '" + after_probe.string() +
                         "' 69; exec sleep 600"};
  START_OR_SKIP(xterm, options);
  ASSERT_TRUE(testing::PassXtermSplash(*xterm)) << "no browser";
  XScreen before;
  ASSERT_TRUE(xterm->WaitForScreen(
      [](const XScreen& s) {
        return s.RowText(kListTop + 1).find(ModuleName(1)) != std::string::npos &&
               s.Contains(ModuleName(17));
      },
      10s, &before));
  for (int k = 0; k < kDowns; ++k) ASSERT_TRUE(xterm->Key("Down"));
  XScreen after;
  EXPECT_TRUE(
      xterm->WaitForScreen([](const XScreen& s) { return ListShowsFrom(s, 3); }, 10s, &after))
      << ListShowsFrom(after, 3);
  ASSERT_TRUE(xterm->WaitForScreen([](const XScreen&) { return true; }, 5s, &after));
  // The bar on the last list row; the row above it plain again.
  const int bar_row = kListTop + kListRows - 1;
  const size_t name = after.RowText(bar_row).find(ModuleName(20));
  ASSERT_NE(name, std::string::npos) << after.RowText(bar_row);
  const int column = static_cast<int>(name) + 1;
  EXPECT_NE(after.Cell(column, bar_row).bg, after.Cell(column, bar_row - 1).bg);
  EXPECT_EQ(after.Cell(column, bar_row - 1).bg, after.Cell(column, kListTop).bg);
  // Outside the list nothing moved: the rows above and below it, and the
  // frame and panel beside it.
  for (int row = 1; row <= kScreenRows; ++row) {
    if (row < kListTop || row >= kListTop + kListRows) {
      if (row == 25) continue;  // the status line may count the position
      if (after.RowText(row).find("Time:") != std::string::npos) continue;  // the clock
      EXPECT_EQ(after.RowText(row), before.RowText(row)) << "row " << row;
    } else {
      EXPECT_EQ(after.RowText(row).substr(0, 2), before.RowText(row).substr(0, 2)) << row;
      if (after.RowText(row).find("Time:") != std::string::npos) continue;  // the clock
      EXPECT_EQ(after.RowText(row).substr(52), before.RowText(row).substr(52)) << row;
    }
  }

  // xterm takes margins (so the list was scrolled in them), and QUELT left the
  // mode as it found it.
  ASSERT_TRUE(xterm->Key({"Escape", "Return"}, 1));
  std::optional<testing::ProbeAnswers> first, last;
  ASSERT_TRUE(xterm->WaitForScreen(
      [&](const XScreen&) {
        last = testing::ReadProbeAnswers(after_probe);
        return last && !last->modes.empty();
      },
      10s))
      << "QUELT did not end, or xterm did not answer";
  first = testing::ReadProbeAnswers(before_probe);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->modes[69], 2) << "xterm takes left and right margins, reset";
  EXPECT_EQ(last->modes[69], 2);
}

}  // namespace
}  // namespace quelt
