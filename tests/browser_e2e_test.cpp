// The browser's page keys and find-as-you-type, end to end: QUELT in an 80x25
// pseudo-terminal with 200 files shows, after each key, the very screen the
// in-memory machine shows after the same keys, cell by cell (but for the date
// and the clock, which run on different clocks).
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "filelist/file_list.h"
#include "machine/console.h"
#include "shell/browser.h"
#include "shell/main_screen.h"
#include "state/globals.h"
#include "support/pty_terminal.h"
#include "support/quelt_e2e.h"
#include "support/shell_fixture.h"
#include "support/test_machine.h"

namespace quelt {
namespace {

using namespace std::chrono_literals;
using testing::PtyTerminal;
using testing::ScratchDisk;
using testing::ScriptExhausted;
using testing::TestMachine;
namespace key = testing::key;

using Screen = std::array<uint8_t, kScreenBytes>;

// One step: after a pause, the bytes a terminal sends for the keys, and the key
// words the in-memory machine types for them.
struct Step {
  const char* name;
  std::chrono::milliseconds pause;
  std::string bytes;
  std::vector<uint16_t> words;
};

std::vector<uint16_t> Words(std::string_view text) {
  std::vector<uint16_t> words;
  for (char c : text) words.push_back(key::Char(static_cast<uint8_t>(c)));
  return words;
}

// The date (row 22) and the clock (row 23) in the status panel.
bool ClockCell(int column, int row) {
  return (row == 22 || row == 23) && column >= 64 && column <= 72;
}

// The screen of the in-memory machine before the first step and after each:
// the main screen of H:\MUSIC, the list scanned and browsed with the steps' keys.
std::vector<Screen> InMemoryScreens(const ScratchDisk& disk, const std::vector<Step>& steps) {
  TestMachine machine;
  disk.Enter("MUSIC");
  DrawMainScreen();
  ConfigDir = "H:\\CFG";
  TaggedCount = 0;
  FileList list;
  ScanDirectory(list);
  std::vector<Screen> screens;
  machine.on_script_exhausted = [&](TestMachine& m) {
    Screen now;
    std::memcpy(now.data(), ScreenMemory, kScreenBytes);
    screens.push_back(now);
    if (screens.size() > steps.size()) throw ScriptExhausted();
    const Step& step = steps[screens.size() - 1];
    m.AdvanceMs(static_cast<uint64_t>(step.pause.count()));
    for (uint16_t word : step.words) m.Type({word});
  };
  EXPECT_THROW(Browse(list), ScriptExhausted);
  return screens;
}

TEST(BrowserEndToEnd, PageKeysAndTypedNamesShowTheScreenOfTheInMemoryMachine) {
  ScratchDisk disk;
  for (int i = 1; i <= kMaxEntries; ++i) {
    char name[24];
    std::snprintf(name, sizeof name, "MUSIC/FILE%03d.MOD", i);
    disk.MakeFile(name, static_cast<size_t>(100 * i));
  }
  disk.MakeDir("CFG");
  testing::WriteHostFile(disk.Host("CFG/QUELT.CFG"), testing::ConfigRecord(""));

  const std::vector<Step> steps = {
      {"PgDn", 0ms, testing::kKeyPgDn, {key::PgDn}},
      {"PgDn again", 0ms, testing::kKeyPgDn, {key::PgDn}},
      {"PgUp", 0ms, testing::kKeyPgUp, {key::PgUp}},
      {"End", 0ms, testing::kKeyEnd, {key::End}},
      {"PgUp from the end", 0ms, testing::kKeyPgUp, {key::PgUp}},
      {"Home", 0ms, testing::kKeyHome, {key::Home}},
      {"FILE150 typed", 0ms, "FILE150", Words("FILE150")},
      // After a pause an F starts a new name: the next one, FILE151.MOD.
      {"F after a pause", 1200ms, "F", Words("F")},
  };
  const std::vector<Screen> want = InMemoryScreens(disk, steps);
  ASSERT_EQ(want.size(), steps.size() + 1);
  // The in-memory machine put the bar where the steps should: on FILE150.MOD in
  // the bottom row after the name typed, on FILE151.MOD after the pause.
  auto bar_on = [](const Screen& screen, const std::string& name) {
    const size_t at = CellOffset(12, 23);
    for (size_t i = 0; i < name.size(); ++i)
      if (screen[at + 2 * i] != static_cast<uint8_t>(name[i])) return false;
    return screen[at + 1] == 0x7F;
  };
  EXPECT_TRUE(bar_on(want[steps.size() - 1], "FILE150.MOD"));
  EXPECT_TRUE(bar_on(want[steps.size()], "FILE151.MOD"));

  testing::PtyOptions options = testing::QueltOptions(disk, "MUSIC");
  options.env["QUELT_HOME"] = disk.Host("CFG").string();
  PtyTerminal term(options);
  ASSERT_TRUE(testing::PassSplash(term, "FILE001.MOD")) << "no browser";
  auto shows = [&](const Screen& screen) {
    return [&term, &screen] {
      return testing::DifferenceFromScreen(term.Screen(), screen.data(), ClockCell).empty();
    };
  };
  ASSERT_TRUE(term.WaitUntilSettled(shows(want[0])))
      << "at the start: "
      << testing::DifferenceFromScreen(term.Screen(), want[0].data(), ClockCell);
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    if (step.pause > 0ms) term.WaitUntil([] { return false; }, step.pause);
    term.Send(step.bytes);
    ASSERT_TRUE(term.WaitUntilSettled(shows(want[i + 1])))
        << step.name << ": "
        << testing::DifferenceFromScreen(term.Screen(), want[i + 1].data(), ClockCell);
  }
  testing::QuitQuelt(term);
  testing::ExpectTerminalGivenBack(term);
}

}  // namespace
}  // namespace quelt
