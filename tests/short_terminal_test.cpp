// Every screen of the shell on a terminal one or two rows shorter than the
// screen (80x24, and tmux's 80x23 pane): each screen names the rows it can
// spare, and none of them holds text. The shell runs on the in-memory machine
// through the splash, the main screen, every dialog and notice, messages on row
// 25, F7 and the countdown; at every picture shown the rows named are checked,
// and the picture is drawn by the renderer on 80x23 and 80x24 terminals
// (libvterm), which must show every other row of it, in order.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "machine/console.h"
#include "machine/vga.h"
#include "shell/shell_loop.h"
#include "status/title_line.h"
#include "support/shell_fixture.h"
#include "support/test_machine.h"
#include "support/vterm_screen.h"
#include "terminal_render/terminal_renderer.h"

namespace quelt {
namespace {

using testing::RowText;
using testing::ScratchDisk;
using testing::ScriptExhausted;
using testing::TestMachine;
using testing::TextAt;
using testing::VtermScreen;
namespace key = testing::key;

// A cell that carries something to read: anything but a blank and the frame,
// shade and block characters of the panels (0xB0-0xDF). The title line is the
// one text a screen may spare: it names the program and nothing else.
bool IsText(uint8_t ch) {
  return ch != 0x00 && ch != 0x20 && ch != 0xFF && !(ch >= 0xB0 && ch <= 0xDF);
}

std::string ScreenText(int row) {
  std::string text = RowText(row);
  for (char& ch : text)
    // A full block is sent as a blank in its colour.
    if (ch == '\0' || static_cast<uint8_t>(ch) == 0xFF || static_cast<uint8_t>(ch) == 0xDB)
      ch = ' ';
  return text;
}

// Checks each picture the shell shows.
class ShortTerminals {
 public:
  ShortTerminals() {
    for (int rows : {24, 23}) {
      renderers_.push_back(
          std::make_unique<TerminalRenderer>(TerminalProfile{ColourMode::kTrueColour, false}));
      renderers_.back()->SetTerminalSize(80, rows);
      terminals_.push_back(std::make_unique<VtermScreen>(80, rows));
    }
  }

  void Check() {
    ++pictures_;
    const SpareRows spare = ScreenSpareRows;
    for (int row : {spare.first, spare.second}) {
      if (row < 1 || row > kScreenRows) {
        Fail("a screen without two spare rows");
        return;
      }
      if (row == 1 && TextAt(1, 1, kScreenColumns) == TitleLine()) continue;
      for (int column = 1; column <= kScreenColumns; ++column)
        if (IsText(ScreenMemory[CellOffset(column, row)])) {
          Fail("text on spare row " + std::to_string(row) + ": " + ScreenText(row));
          return;
        }
    }
    if (spare.first == spare.second) Fail("the same row named twice");
    for (size_t i = 0; i < renderers_.size(); ++i) {
      TerminalRenderer& r = *renderers_[i];
      VtermScreen& term = *terminals_[i];
      r.SetSpareRows({spare.first, spare.second});
      term.Feed(r.Render(ScreenMemory, Cursor, Dac, true));
      std::set<int> left_off = {spare.first};
      if (term.Rows() == 23) left_off.insert(spare.second);
      int terminal_row = 1;
      for (int row = 1; row <= kScreenRows; ++row) {
        if (left_off.count(row)) continue;
        if (term.RowText(terminal_row) != ScreenText(row)) {
          Fail("80x" + std::to_string(term.Rows()) + ": terminal row " +
               std::to_string(terminal_row) + " is not screen row " + std::to_string(row));
          return;
        }
        ++terminal_row;
      }
    }
  }
  int Pictures() const { return pictures_; }

 private:
  void Fail(const std::string& what) {
    // One failure a kind of fault is enough to see it.
    if (failures_.insert(what.substr(0, 40)).second) ADD_FAILURE() << what;
  }
  std::vector<std::unique_ptr<TerminalRenderer>> renderers_;
  std::vector<std::unique_ptr<VtermScreen>> terminals_;
  std::set<std::string> failures_;
  int pictures_ = 0;
};

bool Shows(const std::string& text) {
  for (int row = 1; row <= kScreenRows; ++row)
    if (RowText(row).find(text) != std::string::npos) return true;
  return false;
}

struct Step {
  const char* shows;  // what the screen shows when the shell waits for the keys
  std::vector<uint16_t> keys;
};

class EveryScreen : public ::testing::TestWithParam<bool> {};

TEST_P(EveryScreen, NoTextOnTheRowsAShorterTerminalLeavesOff) {
  ScratchDisk disk;
  disk.Enter("LIST");
  for (const char* name : {"A.MOD", "B.MOD"}) disk.MakeFile(std::string("LIST/") + name, 10);
  TestMachine machine;
  machine.SetDesqView(GetParam());
  machine.environment["COMSPEC"] = "H:\\LIST\\COMMAND.COM";
  // The player fails: its message comes on row 25 over the countdown.
  machine.child_result = [](const ChildRun& run) {
    ChildResult result;
    if (run.tail.rfind("/C ", 0) == 0) {
      result.status = 1;
      result.report = "cannot open the file";
    }
    return result;
  };
  // Started on a short terminal's first row: the screen's row 2 (row 1 is spare).
  MoveCursor(1, 2);
  ShortTerminals terminals;
  machine.on_present = [&](TestMachine&) { terminals.Check(); };
  bool f7_seen = false;
  machine.on_child = [&](const ChildRun& run) {
    if (run.tail.empty()) f7_seen = true;
    terminals.Check();  // F7's notice and prompt
  };
  const std::vector<Step> steps = {
      {"", {key::Enter}},  // the splash (and the DESQview notice before it)
      {"Rebuilding missing QUELT.CFG file...", {key::Enter}},
      {"Current working path is", {key::F1}},
      {"Configure : Enter new command line", {key::Char('X'), key::Enter}},
      {"Config file saved SUCCESSFULLY.", {key::Enter}},
      {"Current working path is", {key::F2}},
      {"Directory : Enter new working directory.",
       {key::AltD, key::Char('Q'), key::Char(':'), key::Enter}},
      {"Invalid directory", {key::Enter}},
      {"Directory : Enter new working directory.", {key::Esc}},
      {"Current working path is", {key::F3}},
      {"File mask : Enter new file mask.", {key::Esc}},
      {"Current working path is", {key::F6}},
      {"No tagged files!", {key::Enter}},
      {"Current working path is", {key::F4}},
      {"All files have been tagged.", {key::Enter}},
      {"Current working path is", {key::F6}},
      {"Kill tagged files", {key::Enter}},  // confirm each: asked file by file
      {"Kill file?", {key::Esc}},
      {"Kill file?", {key::Esc}},
      {"Current working path is", {key::F5}},
      {"All files have been untagged.", {key::Enter}},
      {"Current working path is", {key::F8}},
      {"Program info :", {key::Enter}},
      {"Current working path is", {key::F7}},
      {"Current working path is", {key::Enter}},
      {"Play failed (1): cannot open the file", {key::Enter}},
      {"Current working path is", {key::Esc}},
      {"Quit QUELT?", {key::Enter}},
  };
  size_t next = 0;
  machine.on_script_exhausted = [&](TestMachine& m) {
    if (next >= steps.size()) throw ScriptExhausted();
    const Step& step = steps[next++];
    if (*step.shows != '\0') {
      EXPECT_TRUE(Shows(step.shows)) << "step " << next << ": " << step.shows;
    }
    for (uint16_t word : step.keys) m.Type({word});
  };
  EXPECT_EQ(RunShell(), 0);
  EXPECT_EQ(next, steps.size());
  EXPECT_TRUE(f7_seen);
  EXPECT_GT(terminals.Pictures(), 0);
}

INSTANTIATE_TEST_SUITE_P(DesqView, EveryScreen, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param_info) {
                           return param_info.param ? "Present" : "Absent";
                         });

}  // namespace
}  // namespace quelt
