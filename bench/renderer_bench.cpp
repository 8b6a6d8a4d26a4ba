// What the terminal renderer sends: bytes for a full repaint of a busy screen
// (panels, box drawing, many colours, as the main screen) and for a two-line
// change (the highlight bar moving down one line), in each colour mode, and for
// a Down that scrolls the list by a line, with and without left/right margins.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "machine/console.h"
#include "machine/vga.h"
#include "terminal_render/terminal_renderer.h"

namespace {

using namespace quelt;

void Put(uint8_t* screen, int column, int row, uint8_t ch, uint8_t attr) {
  screen[CellOffset(column, row)] = ch;
  screen[CellOffset(column, row) + 1] = attr;
}

void Text(uint8_t* screen, int column, int row, uint8_t attr, const char* text) {
  for (; *text != 0 && column <= kScreenColumns; ++text, ++column) {
    Put(screen, column, row, static_cast<uint8_t>(*text), attr);
  }
}

void Box(uint8_t* screen, int x1, int y1, int x2, int y2, uint8_t attr) {
  for (int y = y1; y <= y2; ++y) {
    for (int x = x1; x <= x2; ++x) {
      uint8_t ch = ' ';
      if (y == y1 || y == y2) ch = 0xC4;
      if (x == x1 || x == x2) ch = 0xB3;
      if (y == y1 && x == x1) ch = 0xDA;
      if (y == y1 && x == x2) ch = 0xBF;
      if (y == y2 && x == x1) ch = 0xC0;
      if (y == y2 && x == x2) ch = 0xD9;
      Put(screen, x, y, ch, attr);
    }
  }
  // Shadow: the cells keep their characters, dark grey on black.
  for (int y = y1 + 1; y <= y2 + 1 && y <= kScreenRows; ++y) {
    for (int x = x2 + 1; x <= x2 + 2 && x <= kScreenColumns; ++x)
      screen[CellOffset(x, y) + 1] = 0x08;
  }
  for (int x = x1 + 2; x <= x2 + 2 && x <= kScreenColumns && y2 + 1 <= kScreenRows; ++x) {
    screen[CellOffset(x, y2 + 1) + 1] = 0x08;
  }
}

// A screen like the main screen with its list full: title, list panel with 18
// numbered lines of file names, sizes, dates and times, a legend panel, a status
// panel and the path line.
void BusyScreen(uint8_t* screen) {
  for (int i = 0; i < kScreenBytes; i += 2) {
    screen[i] = 0xB1;
    screen[i + 1] = 0x19;
  }
  for (int x = 1; x <= kScreenColumns; ++x) Put(screen, x, 1, ' ', 0x3F);
  Text(screen, 2, 1, 0x3F, "QUELT 1.0  -  module shell");
  Box(screen, 2, 2, 53, 24, 0x1F);
  Text(screen, 5, 3, 0x17, "#    \xFB Filename.Ext  Size     Date      Time");
  for (int r = 0; r < 18; ++r) {
    char line[64];
    std::snprintf(line, sizeof line, " %3d  %c %-12s %8d  %02d-%02d-%02d  %02d:%02d", r + 1,
                  r % 3 ? ' ' : 0xFB, "TUNE.MOD", 123456 + r * 777, 1 + r % 12, 1 + r, 94, r,
                  r * 3 % 60);
    Text(screen, 4, 6 + r, 0x1F, line);
    Put(screen, 10, 6 + r, r % 3 ? ' ' : 0xFB, 0x1E);
  }
  Box(screen, 56, 2, 78, 18, 0x1F);
  const char* legend[] = {"F1 Configure", "F2 Directory",   "F3 File mask",
                          "F4 Tag all",   "F5 Untag all",   "F6 Kill tagged",
                          "F7 DOS shell", "F8 Information", "Esc Exit"};
  for (int i = 0; i < 9; ++i) {
    Text(screen, 58, 4 + i, 0x1F, legend[i]);
    Text(screen, 58, 4 + i, 0x1E, i < 8 ? "F1" : "Esc");
  }
  Box(screen, 56, 19, 78, 24, 0x1F);
  Text(screen, 58, 20, 0x17, "Files:  200");
  Text(screen, 58, 21, 0x17, "Tagged: 6");
  Text(screen, 64, 22, 0x1F, "12/22/126");
  Text(screen, 64, 23, 0x1F, "10:00:00");
  for (int x = 1; x <= kScreenColumns; ++x) Put(screen, x, 25, ' ', 0x3F);
  Text(screen, 1, 25, 0x3F, " Current working path is C:\\MUSIC\\MODULES\\*.*");
}

void SetBar(uint8_t* screen, int row, uint8_t attr) {
  for (int x = 4; x <= 51; ++x) screen[CellOffset(x, row) + 1] = attr;
}

void BM_FullRepaintBusyScreen(benchmark::State& state) {
  TerminalRenderer renderer(TerminalProfile{static_cast<ColourMode>(state.range(0)), false});
  uint8_t screen[kScreenBytes];
  BusyScreen(screen);
  SetBar(screen, 6, 0x7F);
  CursorState cursor;
  cursor.start = cursor.end = 0x20;
  VgaDac dac;
  size_t bytes = 0;
  for (auto _ : state) {
    renderer.Invalidate();
    std::string out = renderer.Render(screen, cursor, dac, true);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_FullRepaintBusyScreen)->ArgName("mode")->Arg(0)->Arg(1)->Arg(2)->Arg(3);

void BM_TwoLineChange(benchmark::State& state) {
  TerminalRenderer renderer(TerminalProfile{static_cast<ColourMode>(state.range(0)), false});
  uint8_t screen[kScreenBytes];
  BusyScreen(screen);
  CursorState cursor;
  cursor.start = cursor.end = 0x20;
  VgaDac dac;
  int bar = 6;
  SetBar(screen, bar, 0x7F);
  renderer.Render(screen, cursor, dac, true);
  size_t total = 0, frames = 0;
  for (auto _ : state) {
    // The bar moves down one line (wrapping at the bottom of the list).
    SetBar(screen, bar, 0x1F);
    bar = bar == 23 ? 6 : bar + 1;
    SetBar(screen, bar, 0x7F);
    std::string out = renderer.Render(screen, cursor, dac, true);
    total += out.size();
    ++frames;
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = frames ? static_cast<double>(total) / static_cast<double>(frames) : 0;
}
BENCHMARK(BM_TwoLineChange)->ArgName("mode")->Arg(0)->Arg(1)->Arg(2)->Arg(3);

// The list's 18 lines from file first on, the bar on the last line: what a
// Down past the bottom of the list shows.
void ListFrom(uint8_t* screen, int first) {
  for (int r = 0; r < 18; ++r) {
    const int file = first + r;
    char line[64];
    std::snprintf(line, sizeof line, " %3d  %c TUNE%04d.MOD %8d  %02d-%02d-%02d  %02d:%02d",
                  file + 1, file % 3 ? ' ' : 0xFB, file, 123456 + file * 777, 1 + file % 12,
                  1 + file % 28, 94, file % 24, file * 3 % 60);
    Text(screen, 4, 6 + r, 0x1F, line);
    Put(screen, 10, 6 + r, file % 3 ? ' ' : 0xFB, 0x1E);
  }
  SetBar(screen, 23, 0x7F);
}

void BM_ScrollingDown(benchmark::State& state) {
  TerminalProfile profile(static_cast<ColourMode>(state.range(0)), false);
  profile.left_right_margins = state.range(1) != 0;
  TerminalRenderer renderer(profile);
  uint8_t screen[kScreenBytes];
  BusyScreen(screen);
  CursorState cursor;
  cursor.start = cursor.end = 0x20;
  VgaDac dac;
  int first = 0;
  ListFrom(screen, first);
  renderer.Render(screen, cursor, dac, true);
  size_t total = 0, frames = 0;
  for (auto _ : state) {
    first = (first + 1) % 1000;
    if (first == 0) {
      state.PauseTiming();
      ListFrom(screen, first);
      renderer.Render(screen, cursor, dac, true);
      state.ResumeTiming();
      continue;
    }
    SetBar(screen, 23, 0x1F);
    ListFrom(screen, first);
    std::string out = renderer.Render(screen, cursor, dac, true);
    total += out.size();
    ++frames;
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = frames ? static_cast<double>(total) / static_cast<double>(frames) : 0;
}
BENCHMARK(BM_ScrollingDown)
    ->ArgNames({"mode", "margins"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({2, 0})
    ->Args({2, 1});

void BM_UnchangedFrame(benchmark::State& state) {
  // What every wake-up of an idle wait costs: a frame where nothing changed.
  TerminalRenderer renderer(TerminalProfile{ColourMode::kTrueColour, false});
  uint8_t screen[kScreenBytes];
  BusyScreen(screen);
  CursorState cursor;
  cursor.start = cursor.end = 0x20;
  VgaDac dac;
  renderer.Render(screen, cursor, dac, true);
  size_t bytes = 0;
  for (auto _ : state) {
    std::string out = renderer.Render(screen, cursor, dac, true);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_UnchangedFrame);

void BM_FadeStep(benchmark::State& state) {
  // One step of a palette fade in truecolor (every cell's colour changes), or
  // with 16 colours in a settable palette (arg 1: only the palette changes).
  TerminalProfile profile(state.range(0) ? ColourMode::k16 : ColourMode::kTrueColour, false);
  profile.settable_palette = state.range(0) != 0;
  TerminalRenderer renderer(profile);
  uint8_t screen[kScreenBytes];
  BusyScreen(screen);
  CursorState cursor;
  cursor.start = cursor.end = 0x20;
  VgaDac dac;
  renderer.Render(screen, cursor, dac, true);
  size_t total = 0, frames = 0;
  int step = 0;
  for (auto _ : state) {
    step = (step + 1) % 64;
    for (int c = 0; c < 16; ++c) {
      int index = TextColourDacIndex(c);
      VgaDac fresh;
      Rgb6 base = fresh.Entry(index);
      auto scale = [&](uint8_t v) { return static_cast<uint8_t>(v * (63 - step) / 63); };
      dac.SetEntry(index, Rgb6{scale(base.r), scale(base.g), scale(base.b)});
    }
    std::string out = renderer.Render(screen, cursor, dac, true);
    total += out.size();
    ++frames;
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = frames ? static_cast<double>(total) / static_cast<double>(frames) : 0;
}
BENCHMARK(BM_FadeStep)->ArgName("palette")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
