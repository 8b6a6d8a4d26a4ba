// QUELT as a new user meets it on the desktop: xterm at its default size (80x24)
// with its default TERM=xterm and no COLORTERM, an interactive job-control shell
// in it, and QUELT typed at the shell's prompt in a demo folder (the demo
// modules, and a stand-in DMP in QUELT's own folder). What the user sees is read back from xterm;
// what the terminal is left in is asked of xterm by terminal_probe, run at the same prompt before
// and after QUELT.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "machine/vga.h"
#include "shell/shell_loop.h"
#include "support/processes.h"
#include "support/pty_terminal.h"
#include "support/quelt_e2e.h"
#include "support/shell_fixture.h"
#include "support/xterm_harness.h"

namespace quelt {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::BuiltProgram;
using testing::ProbeAnswers;
using testing::ProcessIn;
using testing::Rgb8;
using testing::ScratchDisk;
using testing::VgaDirect;
using testing::XColour;
using testing::XScreen;
using testing::XtermOptions;
using testing::XtermSession;

constexpr const char* kPrompt = "demo> ";

// The WCAG contrast ratio of two colours (1 to 21).
double Contrast(Rgb8 a, Rgb8 b) {
  auto luminance = [](Rgb8 c) {
    auto linear = [](uint8_t v) {
      const double x = v / 255.0;
      return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
  };
  double la = luminance(a), lb = luminance(b);
  if (la < lb) std::swap(la, lb);
  return (la + 0.05) / (lb + 0.05);
}

// The rows the list panel's entries are on at 80x24 (screen rows 6-23 one up)
// and the column of an entry's tag mark.
constexpr int kFirstEntryRow = 5;
constexpr int kTagColumn = 10;
constexpr int kEntryColumn = 4;

// The row of the highlight bar among the first entries: the row whose entry's
// background differs from the list's own blue; 0 when there is none.
int BarRow(const XScreen& s, int entries) {
  for (int row = kFirstEntryRow; row < kFirstEntryRow + entries; ++row)
    if (s.Cell(kEntryColumn + 2, row).bg != VgaDirect(1)) return row;
  return 0;
}

// Every row of a screen, for a failure's message.
std::string Text(const XScreen& s) {
  std::string text;
  for (int row = 1; row <= s.Rows(); ++row) {
    text += '\n';
    text += s.RowText(row);
  }
  return text;
}

// The demo folder as `make run` sets it up (the demo modules), and an xterm with
// an interactive shell sitting in it. The folder is QUELT's own as well (the
// harness's QUELT_HOME), so that its DMP, a stand-in that writes down how it was
// run, is the player.
class XtermDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    disk_.MakeDir("DEMO");
    demo_ = fs::canonical(disk_.Host("DEMO"));
    const std::string make_demo = BuiltProgram("quelt-make-demo") + " " + demo_.string();
    ASSERT_EQ(std::system(make_demo.c_str()), 0) << make_demo;
    fs::create_symlink(BuiltProgram("record_dmp"), demo_ / "DMP");
  }

  XtermOptions Options(bool meta_sends_escape = false) {
    XtermOptions options;
    options.rows = 24;
    options.columns = 80;
    options.term = "xterm";
    options.meta_sends_escape = meta_sends_escape;
    options.cwd = demo_.string();
    options.command = {"/bin/bash", "--norc", "--noprofile", "-i"};
    options.env["HOME"] = disk_.Root().string();
    options.env["PS1"] = kPrompt;
    options.env["SHELL"] = "/bin/bash";
    options.env["HISTFILE"] = "/dev/null";
    options.env["RECORD_DMP_LOG"] = disk_.Host("dmp.log").string();
    // The programs as if installed: found on the PATH.
    const char* path = std::getenv("PATH");
    options.env["PATH"] = fs::path(BuiltProgram("quelt")).parent_path().string() + ":" +
                          (path != nullptr ? path : "/usr/bin:/bin");
    // xterm's own settings and nothing else: no colour hints, COMSPEC not set.
    options.unset_env = {"COLORTERM", "NO_COLOR", "QUELT_COLORS", "COMSPEC"};
    return options;
  }

  // The shell's prompt on the last non-blank row.
  static bool PromptShown(const XScreen& s) {
    for (int row = s.Rows(); row >= 1; --row) {
      std::string text = s.RowText(row);
      while (!text.empty() && text.back() == ' ') text.pop_back();
      if (text.empty()) continue;
      return text + " " == kPrompt;
    }
    return false;
  }

  // Types a command line at the prompt.
  bool Command(XtermSession& xterm, const std::string& line) {
    return xterm.Type(line) && xterm.Key("Return");
  }

  // Runs terminal_probe at the prompt and reads its answers.
  std::optional<ProbeAnswers> Probe(XtermSession& xterm, const std::string& name) {
    const fs::path file = disk_.Host(name);
    fs::remove(file);
    if (!xterm.WaitForScreen(PromptShown, 10s)) return std::nullopt;
    if (!Command(xterm, "terminal_probe ../" + name)) return std::nullopt;
    std::optional<ProbeAnswers> answers;
    xterm.WaitForScreen(
        [&](const XScreen& s) {
          answers = testing::ReadProbeAnswers(file);
          return answers && !answers->modes.empty() && PromptShown(s);
        },
        10s);
    return answers;
  }

  // The terminal as it was before QUELT: the same modes and palette, the
  // normal screen, the cursor shown.
  void ExpectGivenBack(const ProbeAnswers& before, const ProbeAnswers& after) {
    EXPECT_EQ(after.modes, before.modes);
    EXPECT_EQ(after.modes.at(1049), 2) << "normal screen";
    EXPECT_EQ(after.modes.at(25), 1) << "cursor visible";
    EXPECT_EQ(after.modes.at(1000), 2) << "no mouse reports";
    EXPECT_EQ(after.modes.at(2004), before.modes.at(2004)) << "bracketed paste as found";
    EXPECT_EQ(after.palette.size(), 16u);
    EXPECT_EQ(after.palette, before.palette);
  }

  // The splash in its full colours, and whether it shows at all.
  static bool SplashFadedIn(const XScreen& s) {
    static const testing::SplashProbe probe = testing::FindSplashProbe();
    const int row = probe.row - 1;
    return s.Cp437At(probe.column, row) == probe.glyph &&
           s.Cell(probe.column, row).fg == XColour::Direct(probe.colour);
  }
  static bool SplashShown(const XScreen& s) {
    static const testing::SplashProbe probe = testing::FindSplashProbe();
    return s.Cp437At(probe.column, probe.row - 1) == probe.glyph;
  }

  // From the faded-in splash to the browser: a key nothing acts on, typed until
  // the splash fades out (a key typed late falls into the fade-out, whose keys
  // are dropped); then the notice about the missing QUELT.CFG, which a new
  // user's first start shows, is answered.
  bool ReachBrowser(XtermSession& xterm) {
    if (!xterm.WaitForScreen(SplashFadedIn, 15s)) return false;
    const bool passed = testing::TypeUntilPastSplash(
        [&] { xterm.Key("F9"); },
        [&](std::chrono::milliseconds patience) {
          return xterm.WaitForScreen([](const XScreen& s) { return !SplashFadedIn(s); }, patience);
        },
        20, 1s);
    if (!passed || !xterm.WaitForText("Rebuilding missing QUELT.CFG file...", 10s)) return false;
    xterm.Key("Return");
    return xterm.WaitForScreen(
        [](const XScreen& s) {
          return !s.Contains("Rebuilding missing") && s.Contains("Current working path is");
        },
        10s);
  }

  // QUELT started at the prompt, up to the browser with its list.
  bool StartQuelt(XtermSession& xterm, XScreen* browser) {
    return Command(xterm, "quelt") && ReachBrowser(xterm) &&
           xterm.WaitForScreen(
               [](const XScreen& s) { return s.Contains("CANYON.XM") && s.Contains("Total: 4"); },
               10s, browser);
  }

  // The user's own screen is back: the command line typed before QUELT is on it.
  static bool ShowsProbeLine(const XScreen& s) {
    return s.Contains(std::string(kPrompt) + "terminal_probe ../before.txt");
  }

  ScratchDisk disk_;
  fs::path demo_;
};

// The whole visit in xterm's default settings: the probe, QUELT with its fades,
// the browser and every function key, Esc and Yes, the probe again.
TEST_F(XtermDesktop, ANewUsersVisitLeavesTheTerminalAsItWas) {
  START_OR_SKIP(xterm, Options());
  ASSERT_TRUE(xterm->WaitForScreen(PromptShown, 15s)) << "no shell prompt";
  std::optional<ProbeAnswers> before = Probe(*xterm, "before.txt");
  ASSERT_TRUE(before) << "no answers from the terminal";
  EXPECT_EQ(before->palette.size(), 16u);

  ASSERT_TRUE(Command(*xterm, "quelt"));
  // The splash fades in: dumps taken one after another show a cell of it in a
  // colour between black and its own.
  static const testing::SplashProbe probe = testing::FindSplashProbe();
  std::set<std::tuple<int, int, int>> between;
  int dumps = 0;
  for (bool faded_in = false; !faded_in && dumps < 400;) {
    std::optional<XScreen> s = xterm->Screen();
    ASSERT_TRUE(s) << "xterm wrote no screen";
    ++dumps;
    faded_in = SplashFadedIn(*s);
    const testing::XCell& cell = s->Cell(probe.column, probe.row - 1);
    if (SplashShown(*s) && cell.fg.kind == XColour::kDirect && cell.fg != VgaDirect(0) && !faded_in)
      between.insert({cell.fg.rgb.r, cell.fg.rgb.g, cell.fg.rgb.b});
  }
  EXPECT_GE(between.size(), 2u) << "the splash did not fade in (" << dumps << " dumps)";

  ASSERT_TRUE(ReachBrowser(*xterm)) << "no browser";
  XScreen s;
  ASSERT_TRUE(xterm->WaitForScreen(
      [](const XScreen& screen) {
        return screen.Contains("CANYON.XM") && screen.Contains("Total: 4");
      },
      10s, &s))
      << Text(s);

  // The browser at 80x24 in the VGA's colours: rows 2-25 of the screen, the
  // title row left off.
  EXPECT_FALSE(s.Contains("QUELT v")) << s.RowText(1);
  EXPECT_EQ(s.RowText(2).substr(4, 5), "#    ") << s.RowText(2);
  EXPECT_EQ(s.Cell(5, 2).fg, VgaDirect(7));
  EXPECT_EQ(s.Cell(5, 2).bg, VgaDirect(1));
  EXPECT_EQ(s.RowText(2).substr(63, 7), "Options");
  // The list panel: its lit top-left and dark bottom-right frame corners.
  EXPECT_EQ(s.Cp437At(2, 4), 0xD6) << s.RowText(4);
  EXPECT_EQ(s.Cell(2, 4).fg, VgaDirect(9));
  EXPECT_EQ(s.Cell(2, 4).bg, VgaDirect(1));
  EXPECT_EQ(s.Cp437At(53, 23), 0xBD) << s.RowText(23);
  EXPECT_EQ(s.Cell(53, 23).fg, VgaDirect(0));
  const std::string names[] = {"AURORA.MOD", "BLUENITE.S3M", "CANYON.XM", "DMP"};
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(s.RowText(kFirstEntryRow + i).substr(kEntryColumn + 7, names[i].size()), names[i])
        << Text(s);
  // The key legend and the status panel.
  EXPECT_NE(s.RowText(5).find("ESC Exit to DOS"), std::string::npos) << s.RowText(5);
  EXPECT_EQ(s.Cell(58, 5).fg, VgaDirect(14));
  EXPECT_EQ(s.RowText(19).substr(57, 9), "Total: 4 ") << s.RowText(19);
  EXPECT_EQ(s.RowText(20).substr(57, 10), "Tagged: 0 ") << s.RowText(20);
  // The path line on the last row.
  EXPECT_EQ(s.RowText(24).substr(0, 37), " Current working path is H:\\DEMO\\*.* ")
      << s.RowText(24);
  EXPECT_EQ(s.Cell(1, 24).bg, VgaDirect(3));

  // The highlight bar on the first entry, in the VGA's own bright white on light
  // grey: as readable as on the VGA (2.3:1), not the 1.3:1 of xterm's palette.
  ASSERT_EQ(BarRow(s, 4), kFirstEntryRow);
  const testing::XCell& bar = s.Cell(kEntryColumn + 7, kFirstEntryRow);
  ASSERT_EQ(bar.fg.kind, XColour::kDirect);
  ASSERT_EQ(bar.bg.kind, XColour::kDirect);
  EXPECT_EQ(bar.fg, VgaDirect(15));
  EXPECT_EQ(bar.bg, VgaDirect(7));
  EXPECT_GE(Contrast(bar.fg.rgb, bar.bg.rgb), 2.3)
      << "bar " << int(bar.fg.rgb.r) << "," << int(bar.fg.rgb.g) << "," << int(bar.fg.rgb.b)
      << " on " << int(bar.bg.rgb.r) << "," << int(bar.bg.rgb.g) << "," << int(bar.bg.rgb.b);

  // Up and Down move the bar, Space tags the entry under it.
  auto bar_on = [](int row) {
    return [row](const XScreen& screen) { return BarRow(screen, 4) == row; };
  };
  ASSERT_TRUE(xterm->Key("Down"));
  ASSERT_TRUE(xterm->WaitForScreen(bar_on(kFirstEntryRow + 1), 5s, &s)) << Text(s);
  ASSERT_TRUE(xterm->Key("Down"));
  ASSERT_TRUE(xterm->WaitForScreen(bar_on(kFirstEntryRow + 2), 5s, &s)) << Text(s);
  ASSERT_TRUE(xterm->Key("Up"));
  ASSERT_TRUE(xterm->WaitForScreen(bar_on(kFirstEntryRow + 1), 5s, &s)) << Text(s);
  ASSERT_TRUE(xterm->Key("space"));
  ASSERT_TRUE(xterm->WaitForScreen(
      [](const XScreen& screen) {
        return screen.RowText(20).substr(57, 10) == "Tagged: 1 " &&
               screen.Cp437At(kTagColumn, kFirstEntryRow + 1) == 0xFB;
      },
      5s, &s))
      << Text(s);
  EXPECT_EQ(BarRow(s, 4), kFirstEntryRow + 1) << "Space moved the bar";
  EXPECT_NE(s.Cp437At(kTagColumn, kFirstEntryRow), 0xFB);

  // Each function key opens its dialog or does its action; the key that closes
  // it gives the browser back as it was.
  struct Step {
    const char* key;
    const char* shows;  // what the dialog shows
    std::vector<std::string> answer;
    const char* then;  // what the browser shows afterwards
  };
  const Step steps[] = {
      {"F1",
       "F1 Configure : Enter new command line to execute DMP with.",
       {"Escape"},
       "Tagged: 1 "},
      {"F2", "F2 Directory : Enter new working directory.", {"Escape"}, "Tagged: 1 "},
      {"F3", "F3 File mask : Enter new file mask.", {"Escape"}, "Tagged: 1 "},
      {"F4", "F4 Tag all : All files have been tagged.", {"Return"}, "Tagged: 4 "},
      {"F5", "F5 Untag all : All files have been untagged.", {"Return"}, "Tagged: 0 "},
      {"F6", " No tagged files!", {"Return"}, "Tagged: 0 "},
      {"space", "Tagged: 1 ", {}, "Tagged: 1 "},
      {"F6", "Kill file?", {"Escape"}, "Tagged: 1 "},
      {"F7", "Type \"EXIT\" to return to QUELT!", {}, nullptr},
      {"F8", "F8 Program info :", {"Return"}, "Tagged: 1 "},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.key) + ": " + step.shows);
    ASSERT_TRUE(xterm->Key(step.key));
    if (step.then != nullptr) {
      ASSERT_TRUE(xterm->WaitForText(step.shows, 10s)) << Text(*xterm->Screen());
    }
    if (step.then == nullptr) {
      // The command interpreter F7 starts (the user's shell): its prompt under
      // the notice.
      XScreen child;
      ASSERT_TRUE(xterm->WaitForScreen(
          [](const XScreen& screen) { return screen.RowText(2) != std::string(80, ' '); }, 10s,
          &child))
          << Text(child);
      EXPECT_EQ(child.RowText(1).substr(0, 31), "Type \"EXIT\" to return to QUELT!");
      ASSERT_TRUE(Command(*xterm, "exit"));
    }
    if (!step.answer.empty()) {
      ASSERT_TRUE(xterm->Key(step.answer));
    }
    ASSERT_TRUE(xterm->WaitForScreen(
        [&](const XScreen& screen) {
          const bool closed = step.answer.empty() && step.then != nullptr;  // Space
          return (closed || !screen.Contains(step.shows)) &&
                 screen.Contains(" Current working path is") &&
                 screen.RowText(20).substr(57, 10) == (step.then ? step.then : "Tagged: 1 ") &&
                 screen.Contains("CANYON.XM");
        },
        10s, &s))
        << Text(s);
  }
  EXPECT_TRUE(fs::exists(demo_ / "AURORA.MOD")) << "F6 answered with Esc deleted the file";
  EXPECT_TRUE(fs::exists(demo_ / "QUELT.CFG"));

  // Esc and Yes: the shell's prompt on the normal screen, the terminal as it was.
  ASSERT_TRUE(xterm->Key("Escape"));
  ASSERT_TRUE(xterm->WaitForText("Quit QUELT?", 5s)) << Text(*xterm->Screen());
  ASSERT_TRUE(xterm->Key("Return"));
  ASSERT_TRUE(xterm->WaitForScreen(PromptShown, 15s, &s)) << Text(s);
  EXPECT_TRUE(s.Contains(BannerLine())) << Text(s);
  EXPECT_TRUE(ShowsProbeLine(s)) << Text(s);
  std::optional<ProbeAnswers> after = Probe(*xterm, "after.txt");
  ASSERT_TRUE(after) << "no answers from the terminal";
  ExpectGivenBack(*before, *after);
}

// With Alt sending ESC, Esc still closes the dialogs and answers the exit
// question on its own; then QUELT is ended from outside with SIGTERM, and the
// terminal is given back as on a quit.
TEST_F(XtermDesktop, EscWithMetaSendsEscapeThenSigtermFromOutside) {
  START_OR_SKIP(xterm, Options(/*meta_sends_escape=*/true));
  ASSERT_TRUE(xterm->WaitForScreen(PromptShown, 15s)) << "no shell prompt";
  std::optional<ProbeAnswers> before = Probe(*xterm, "before.txt");
  ASSERT_TRUE(before) << "no answers from the terminal";
  EXPECT_EQ(before->modes.at(1036), 1) << "metaSendsEscape";
  XScreen s;
  ASSERT_TRUE(StartQuelt(*xterm, &s)) << Text(s);

  for (const char* key : {"F1", "F2", "F3"}) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(xterm->Key(key));
    ASSERT_TRUE(xterm->WaitForText(" : Enter new ", 5s)) << Text(*xterm->Screen());
    ASSERT_TRUE(xterm->Key("Escape"));
    ASSERT_TRUE(xterm->WaitForScreen(
        [](const XScreen& screen) {
          return !screen.Contains(" : Enter new ") && screen.Contains("CANYON.XM");
        },
        5s, &s))
        << Text(s);
  }
  // Esc asks; Esc again keeps QUELT.
  ASSERT_TRUE(xterm->Key("Escape"));
  ASSERT_TRUE(xterm->WaitForText("Quit QUELT?", 5s)) << Text(*xterm->Screen());
  ASSERT_TRUE(xterm->Key("Escape"));
  ASSERT_TRUE(xterm->WaitForScreen(
      [](const XScreen& screen) {
        return !screen.Contains("Quit QUELT?") && screen.Contains("CANYON.XM");
      },
      5s, &s))
      << Text(s);

  const pid_t quelt = ProcessIn("quelt", demo_);
  ASSERT_GT(quelt, 0) << "QUELT's process not found";
  ASSERT_EQ(kill(quelt, SIGTERM), 0);
  ASSERT_TRUE(xterm->WaitForScreen(PromptShown, 15s, &s)) << Text(s);
  EXPECT_TRUE(ShowsProbeLine(s)) << Text(s);
  std::optional<ProbeAnswers> after = Probe(*xterm, "after.txt");
  ASSERT_TRUE(after) << "no answers from the terminal";
  ExpectGivenBack(*before, *after);
}

// Ctrl+Z at the browser: the shell's prompt comes back on the user's own screen
// with the terminal's own palette and its modes, and a command typed there runs;
// fg brings QUELT back with its whole screen repainted and its keys working.
TEST_F(XtermDesktop, CtrlZGivesTheShellBackAndFgTheWholeScreen) {
  START_OR_SKIP(xterm, Options());
  ASSERT_TRUE(xterm->WaitForScreen(PromptShown, 15s)) << "no shell prompt";
  std::optional<ProbeAnswers> before = Probe(*xterm, "before.txt");
  ASSERT_TRUE(before) << "no answers from the terminal";
  XScreen browser;
  ASSERT_TRUE(StartQuelt(*xterm, &browser)) << Text(browser);
  ASSERT_TRUE(xterm->Key("Down"));
  ASSERT_TRUE(xterm->WaitForScreen(
      [](const XScreen& screen) { return BarRow(screen, 4) == kFirstEntryRow + 1; }, 5s, &browser))
      << Text(browser);

  ASSERT_TRUE(xterm->Key("ctrl+z"));
  XScreen s;
  ASSERT_TRUE(xterm->WaitForScreen(
      [](const XScreen& screen) { return PromptShown(screen) && screen.Contains("Stopped"); }, 10s,
      &s))
      << Text(s);
  EXPECT_TRUE(ShowsProbeLine(s)) << Text(s);
  std::optional<ProbeAnswers> stopped = Probe(*xterm, "stopped.txt");
  ASSERT_TRUE(stopped) << "no answers from the terminal";
  ExpectGivenBack(*before, *stopped);
  // The terminal reads lines again: what is typed is echoed and the line runs.
  ASSERT_TRUE(Command(*xterm, "echo ok"));
  ASSERT_TRUE(xterm->WaitForScreen(
      [](const XScreen& screen) {
        for (int row = 2; row <= screen.Rows(); ++row)
          if (screen.RowText(row - 1).starts_with(std::string(kPrompt) + "echo ok ") &&
              screen.RowText(row) == std::string("ok") + std::string(78, ' '))
            return PromptShown(screen);
        return false;
      },
      10s, &s))
      << Text(s);

  // fg: every row as it was (the clock aside), the bar where it was.
  ASSERT_TRUE(Command(*xterm, "fg"));
  ASSERT_TRUE(xterm->WaitForScreen(
      [&](const XScreen& screen) {
        for (int row = 1; row <= screen.Rows(); ++row)
          if (row != 22 && screen.RowText(row) != browser.RowText(row)) return false;
        return BarRow(screen, 4) == kFirstEntryRow + 1;
      },
      10s, &s))
      << Text(s);
  EXPECT_EQ(s.Cell(2, 4).fg, VgaDirect(9)) << "QUELT's colours again";
  ASSERT_TRUE(xterm->Key("Down"));
  ASSERT_TRUE(xterm->WaitForScreen(
      [](const XScreen& screen) { return BarRow(screen, 4) == kFirstEntryRow + 2; }, 5s, &s))
      << Text(s);
  ASSERT_TRUE(xterm->Key("F8"));
  ASSERT_TRUE(xterm->WaitForText("F8 Program info :", 5s)) << Text(*xterm->Screen());
  ASSERT_TRUE(xterm->Key("Return"));
  ASSERT_TRUE(xterm->WaitForScreen(
      [](const XScreen& screen) { return !screen.Contains("F8 Program info :"); }, 5s, &s))
      << Text(s);
  ASSERT_TRUE(xterm->Key("Escape"));
  ASSERT_TRUE(xterm->WaitForText("Quit QUELT?", 5s)) << Text(*xterm->Screen());
  ASSERT_TRUE(xterm->Key("Return"));
  ASSERT_TRUE(xterm->WaitForScreen(PromptShown, 15s, &s)) << Text(s);
  std::optional<ProbeAnswers> after = Probe(*xterm, "after.txt");
  ASSERT_TRUE(after) << "no answers from the terminal";
  ExpectGivenBack(*before, *after);
}

}  // namespace
}  // namespace quelt
