// What a key in the browser costs: the browser's own work for the key and the
// bytes the terminal renderer sends for the change it makes, on the in-memory
// machine with a list of 200 files and every frame rendered as the real machine
// renders it (24-bit colour, with and without left and right margins). The keys:
// a Down that moves the bar, a Down that scrolls the list, PgDn and PgUp (each
// from one end of the list to the other), End, Home, and a name typed at once
// (FILE150). Between the measured keys the bar is brought back where the next
// one starts (untimed, its bytes not counted). The counters: bytes a key, on
// average and at most. Beside them, what one repaint of the whole list window
// costs: its 18 lines drawn over a blank window.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "filelist/file_list.h"
#include "machine/console.h"
#include "machine/vga.h"
#include "shell/browse_wait_observer.h"
#include "shell/browser.h"
#include "shell/main_screen.h"
#include "state/globals.h"
#include "support/shell_fixture.h"
#include "support/test_machine.h"
#include "terminal_render/terminal_renderer.h"

namespace {

using namespace quelt;
using testing::TestMachine;
namespace key = testing::key;

constexpr int kFiles = 200;
constexpr int kWindowRows = 18;

// One key (or name) measured again and again: the keys, and when the bar must
// first be brought back (given the entry it is on) with which keys.
struct KeyCase {
  const char* name;
  std::vector<uint16_t> keys;
  bool (*needs_reset)(int entry);
  std::vector<uint16_t> reset;
};

std::vector<uint16_t> Then(std::vector<uint16_t> keys, int downs) {
  keys.insert(keys.end(), static_cast<size_t>(downs), key::Down);
  return keys;
}

const std::vector<KeyCase>& Cases() {
  static const std::vector<KeyCase> cases = {
      {"Down", {key::Down}, [](int e) { return e >= kWindowRows; }, {key::Home}},
      {"Down that scrolls",
       {key::Down},
       [](int e) { return e < kWindowRows || e == kFiles; },
       Then({key::Home}, kWindowRows - 1)},
      {"PgDn", {key::PgDn}, [](int e) { return e == kFiles; }, {key::Home}},
      {"PgUp", {key::PgUp}, [](int e) { return e == 1; }, {key::End}},
      {"End", {key::End}, [](int e) { return e == kFiles; }, {key::Home}},
      {"Home", {key::Home}, [](int e) { return e == 1; }, {key::End}},
      {"FILE150 typed",
       {key::Char('F'), key::Char('I'), key::Char('L'), key::Char('E'), key::Char('1'),
        key::Char('5'), key::Char('0')},
       [](int e) { return e != 1; },
       {key::Home}},
  };
  return cases;
}

int bar_entry = 1;
void WatchBar(const FileList&, uint8_t current_index, uint8_t) {
  bar_entry = current_index;
}

// The main screen of a folder of 200 files, scanned into list; the machine
// is current from here on.
void ShowFolder(const testing::ScratchDisk& disk, FileList& list) {
  disk.Enter("LIST");
  for (int i = 1; i <= kFiles; ++i) {
    char name[24];
    std::snprintf(name, sizeof name, "LIST/FILE%03d.MOD", i);
    disk.MakeFile(name, static_cast<size_t>(1000 * i));
  }
  disk.MakeFile("CFG/QUELT.CFG", 61);
  DrawMainScreen();
  ConfigDir = "H:\\CFG";
  ScanDirectory(list);
}

TerminalProfile Profile(const benchmark::State& state) {
  TerminalProfile profile(ColourMode::kTrueColour, false);
  profile.left_right_margins = state.range(1) != 0;
  return profile;
}

void BM_BrowserKey(benchmark::State& state) {
  const KeyCase& c = Cases()[static_cast<size_t>(state.range(0))];
  state.SetLabel(c.name);
  testing::ScratchDisk disk;
  TestMachine machine;
  FileList list;
  ShowFolder(disk, list);
  TerminalRenderer renderer(Profile(state));
  size_t last_frame = 0;
  machine.on_present = [&](TestMachine&) {
    last_frame = renderer.Render(ScreenMemory, Cursor, Dac, true).size();
  };
  OnBrowseWait = WatchBar;

  // Each wait for a key: the frame just rendered shows the key measured last (or
  // the keys that brought the bar back); then the next key is typed.
  bool measured_pending = false, resetting = false;
  size_t bytes = 0, most = 0, keys = 0;
  machine.on_script_exhausted = [&](TestMachine& m) {
    if (resetting) {
      resetting = false;
      state.ResumeTiming();
    } else {
      if (measured_pending) {
        bytes += last_frame;
        most = std::max(most, last_frame);
        ++keys;
      }
      if (!state.KeepRunning()) {
        m.Type({key::F2});
        return;
      }
      if (c.needs_reset(bar_entry)) {
        state.PauseTiming();
        resetting = true;
        measured_pending = false;
        for (uint16_t k : c.reset) m.Type({k});
        return;
      }
    }
    measured_pending = true;
    for (uint16_t k : c.keys) m.Type({k});
  };
  Browse(list);
  OnBrowseWait = nullptr;
  state.counters["bytes"] = keys ? static_cast<double>(bytes) / static_cast<double>(keys) : 0;
  state.counters["max_bytes"] = static_cast<double>(most);
}
BENCHMARK(BM_BrowserKey)
    ->ArgNames({"key", "margins"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {1, 0}});

void BM_WindowRepaint(benchmark::State& state) {
  testing::ScratchDisk disk;
  TestMachine machine;
  FileList list;
  ShowFolder(disk, list);
  machine.Type({key::F2});
  Browse(list);  // draws the window, the bar on the first entry
  std::vector<uint8_t> shown(ScreenMemory, ScreenMemory + kScreenBytes);
  std::vector<uint8_t> blank = shown;
  for (int row = kListTopRow; row < kListTopRow + kWindowRows; ++row) {
    for (int column = list.Column; column < list.Column + 48; ++column) {
      blank[CellOffset(column, row)] = ' ';
      blank[CellOffset(column, row) + 1] = list.NormalAttr;
    }
  }
  TerminalRenderer renderer(Profile(state));
  renderer.Render(shown.data(), Cursor, Dac, true);
  size_t bytes = 0, frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    renderer.Render(blank.data(), Cursor, Dac, true);
    state.ResumeTiming();
    bytes += renderer.Render(shown.data(), Cursor, Dac, true).size();
    ++frames;
  }
  state.SetLabel("the window drawn whole");
  state.counters["bytes"] = frames ? static_cast<double>(bytes) / static_cast<double>(frames) : 0;
}
BENCHMARK(BM_WindowRepaint)->ArgNames({"", "margins"})->Args({0, 1})->Args({0, 0});

}  // namespace

BENCHMARK_MAIN();
