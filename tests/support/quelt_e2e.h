// QUELT itself in a pseudo-terminal, for the end-to-end tests of faults: the keys
// a terminal sends (keys.h), getting past the splash without racing its fades, the
// terminal checked as given back, and the records the stand-in players leave.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "actions/config_file.h"
#include "machine/console.h"
#include "machine/vga.h"
#include "support/default_colours.h"
#include "support/keys.h"
#include "support/pass_splash.h"
#include "support/pty_terminal.h"
#include "support/shell_fixture.h"
#include "tui/intro.h"

namespace quelt::testing {

// QUELT started in directory (relative to the disk) with the disk's root as home
// (drive H:).
inline PtyOptions QueltOptions(const ScratchDisk& disk, const std::string& directory) {
  PtyOptions options;
  options.program = BuiltProgram("quelt");
  options.env["HOME"] = disk.Root().string();
  options.cwd = disk.Host(directory).string();
  return options;
}

// A cell of the splash drawn in a colour other than black, to tell from its
// colour how far the fades have come. It is below the title row, so an 80x24
// terminal shows it too.
struct SplashProbe {
  int column = 0, row = 0;
  uint8_t glyph = 0;
  Rgb8 colour;
};

inline SplashProbe FindSplashProbe() {
  for (int row = 2; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const size_t at = CellOffset(column, row);
      const uint8_t glyph = SplashImage[at];
      const int fg = SplashImage[at + 1] & 0x0F, bg = (SplashImage[at + 1] >> 4) & 0x07;
      if (glyph > 0x20 && glyph < 0x7F && fg != 0 && fg != bg)
        return SplashProbe{column, row, glyph, DefaultTextColour(fg)};
    }
  }
  return SplashProbe{};
}

// The terminal row that shows a row of the screen: on an 80x24 terminal the
// title row is left off and the rest move up by one; a larger terminal shows
// the screen in its middle.
inline int TerminalRowOf(const PtyTerminal& term, int screen_row) {
  const int rows = term.Screen().Rows();
  return rows >= kScreenRows ? screen_row + (rows - kScreenRows) / 2
                             : screen_row - (kScreenRows - rows);
}
inline int TerminalColumnOf(const PtyTerminal& term, int screen_column) {
  return screen_column + std::max(0, term.Screen().Columns() - kScreenColumns) / 2;
}

// The splash is on screen in its full colours: it waits (or is about to wait) for a key.
inline bool SplashFadedIn(const PtyTerminal& term) {
  static const SplashProbe probe = FindSplashProbe();
  const int row = TerminalRowOf(term, probe.row), column = TerminalColumnOf(term, probe.column);
  return term.Screen().Cp437At(column, row) == probe.glyph &&
         term.Screen().FgAt(column, row) == probe.colour;
}

inline bool SplashShown(const PtyTerminal& term) {
  static const SplashProbe probe = FindSplashProbe();
  return term.Screen().Cp437At(TerminalColumnOf(term, probe.column),
                               TerminalRowOf(term, probe.row)) == probe.glyph;
}

// Gets past the splash to the main screen. The splash drops the keys typed
// before it waits, so a key that nothing acts on is typed once it has faded in,
// and again while the fade-out does not begin; a key typed late falls into the
// fade-out, whose keys the shell drops, so none reaches the browser or a notice.
// The main screen shows before the browser reads keys: wait for a list entry
// before typing.
inline bool PassSplash(PtyTerminal& term, std::string_view main_screen_text) {
  if (!term.WaitUntil([&] { return SplashFadedIn(term); })) return false;
  return TypeUntilPastSplash([&] { term.Send(kKeyF9); },
                             [&](std::chrono::milliseconds patience) {
                               return term.WaitUntil([&] { return !SplashFadedIn(term); },
                                                     patience);
                             },
                             20, std::chrono::milliseconds(1000), /*splash_shown=*/true) &&
         term.WaitForText(main_screen_text);
}

// Row 25 begins with message and the ENTER prompt stands at column 73; a key
// takes the message away.
inline void AcknowledgeRow25(PtyTerminal& term, const std::string& message) {
  ASSERT_TRUE(term.WaitUntil([&] {
    return term.Screen().RowText(25).substr(0, message.size()) == message;
  })) << "row 25: "
      << term.Screen().RowText(25);
  EXPECT_EQ(term.Screen().RowText(25).substr(72, 7), "[ENTER]");
  term.Send(" ");
  ASSERT_TRUE(term.WaitUntil(
      [&] { return term.Screen().RowText(25).substr(0, message.size()) != message; }));
}

// Esc, then Enter on the exit question: QUELT ends with status 0.
inline void QuitQuelt(PtyTerminal& term) {
  term.Send(kKeyEsc);
  ASSERT_TRUE(term.WaitForText("Quit QUELT?"));
  term.Send(kKeyEnter);
  ASSERT_TRUE(term.WaitForExit());
  ASSERT_TRUE(WIFEXITED(term.WaitStatus()));
  EXPECT_EQ(WEXITSTATUS(term.WaitStatus()), 0);
}

// The terminal as it was before QUELT: settings, the normal screen with what it
// showed, a visible cursor of the default shape, default colours, and the input
// modes switched off again.
inline void ExpectTerminalGivenBack(const PtyTerminal& term) {
  EXPECT_TRUE(term.TermiosRestored());
  EXPECT_FALSE(term.Screen().AltScreen());
  EXPECT_TRUE(term.Screen().CursorVisible());
  EXPECT_EQ(term.Screen().CursorShape(), 1) << "the default (block) shape";
  EXPECT_TRUE(term.Screen().PenIsDefault());
  const std::string& out = term.Output();
  EXPECT_GT(out.rfind("\x1b[?1049l"), out.rfind("\x1b[?1049h")) << "normal screen again";
  EXPECT_GT(out.rfind("\x1b[?2004l"), out.rfind("\x1b[?2004h")) << "bracketed paste off";
  EXPECT_GT(out.rfind("\x1b[?7h"), out.rfind("\x1b[?7l")) << "automatic wrap on again";
  EXPECT_GT(out.rfind("\x1b[?1l"), out.rfind("\x1b[?1h")) << "normal cursor keys again";
  EXPECT_GT(out.rfind("\x1b>"), out.rfind("\x1b=")) << "numeric keypad again";
}

// Where the terminal, 80x25 in 24-bit colour with the default palette, does not
// show screen (a 4000-byte text screen): the first cell whose character or
// colours differ, or empty when every cell agrees. A blank, or a glyph in its own
// background, shows one colour, as does a full block, which is sent as a blank
// in its colour. The cells skip names are not compared.
inline std::string DifferenceFromScreen(const VtermScreen& shown, const uint8_t* screen,
                                        const std::function<bool(int, int)>& skip) {
  struct Look {
    int glyph;  // -1: a cell of one colour, bg
    Rgb8 fg, bg;
    bool operator==(const Look&) const = default;
  };
  auto look = [](int glyph, Rgb8 fg, Rgb8 bg) {
    if (glyph == 0x00 || glyph == 0x20 || glyph == 0xFF) return Look{-1, {}, bg};
    if (glyph == 0xDB) return Look{-1, {}, fg};
    if (fg == bg) return Look{-1, {}, bg};
    return Look{glyph, fg, bg};
  };
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      if (skip(column, row)) continue;
      const uint8_t ch = screen[CellOffset(column, row)],
                    attr = screen[CellOffset(column, row) + 1];
      const Look want = look(ch, DefaultTextColour(attr & 0x0F), DefaultTextColour(attr >> 4 & 7));
      const Look got =
          look(shown.Cp437At(column, row), shown.FgAt(column, row), shown.BgAt(column, row));
      if (want == got) continue;
      char text[120];
      std::snprintf(text, sizeof text, "cell %d,%d shows %d, wants code %02X in attribute %02X",
                    column, row, shown.Cp437At(column, row), ch, attr);
      return text;
    }
  }
  return {};
}

// A QUELT.CFG record holding options.
inline std::string ConfigRecord(std::string_view options) {
  uint8_t record[kConfigRecordSize];
  EncodeConfigRecord(options, record);
  return std::string(reinterpret_cast<const char*>(record), sizeof record);
}

inline void WriteHostFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The files of a directory whose names begin with prefix (the temporary files of
// an atomic create begin with ".quelt-").
inline std::vector<std::string> FilesStartingWith(const std::filesystem::path& dir,
                                                  std::string_view prefix) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0) found.push_back(name);
  }
  return found;
}

// One run of record_dmp: its working directory and arguments.
struct DmpRun {
  std::string cwd;
  std::vector<std::string> args;
};

inline std::string UnescapeRecord(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      ++i;
      out += value[i] == 'n' ? '\n' : value[i];
    } else {
      out += value[i];
    }
  }
  return out;
}

inline std::vector<DmpRun> ReadDmpRuns(const std::filesystem::path& log) {
  std::vector<DmpRun> runs;
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    if (line == "run")
      runs.emplace_back();
    else if (runs.empty())
      continue;
    else if (line.rfind("cwd ", 0) == 0)
      runs.back().cwd = UnescapeRecord(line.substr(4));
    else if (line.rfind("arg ", 0) == 0)
      runs.back().args.push_back(UnescapeRecord(line.substr(4)));
  }
  return runs;
}

// The screen row showing the list entry of a DOS name (the name starts at
// column 12), or 0.
inline int RowOfEntry(const PtyTerminal& term, const std::string& name) {
  for (int row = 6; row <= 23; ++row)
    if (term.Screen().RowText(row).substr(11, name.size() + 1) == name + " ") return row;
  return 0;
}

}  // namespace quelt::testing
