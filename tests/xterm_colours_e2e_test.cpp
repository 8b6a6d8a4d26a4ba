// QUELT's colours and glyphs on a real terminal: xterm on a private X server,
// keys typed through the X server, what xterm shows read back from xterm (its
// print-immediate dump for indexed colours and attributes, its dump-html for
// the colours as drawn) and its palette asked by terminal_probe before QUELT,
// inside a child program and after QUELT.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "machine/vga.h"
#include "shell/shell_loop.h"
#include "support/processes.h"
#include "support/pty_terminal.h"
#include "support/shell_fixture.h"
#include "support/xterm_harness.h"
#include "terminal_render/colour_fallbacks.h"

namespace quelt {
namespace {

using namespace std::chrono_literals;
using testing::BuiltProgram;
using testing::DefaultTextColour;
using testing::ProbeAnswers;
using testing::Rgb8;
using testing::ScratchDisk;
using testing::ShellQuoted;
using testing::VgaDirect;
using testing::XColour;
using testing::XScreen;
using testing::XShownScreen;
using testing::XtermOptions;
using testing::XtermSession;

std::string Rows(const XScreen& s) {
  std::string text;
  for (int row = 1; row <= s.Rows(); ++row) text += "\n|" + s.RowText(row) + "|";
  return text;
}

// A shell script's text that runs the commands one after another.
std::string Script(const std::vector<std::vector<std::string>>& commands) {
  std::string script;
  for (const std::vector<std::string>& command : commands) {
    for (const std::string& word : command) script += ShellQuoted(word) + " ";
    script += "; ";
  }
  return script;
}

// QUELT in a directory of two modules, in an xterm; terminal_probe asks the
// terminal about its state before QUELT starts and after it has ended, and the
// command interpreter of F7 is a script that runs it too.
class XtermColours : public ::testing::Test {
 protected:
  void SetUp() override {
    disk_.MakeFile("MUSIC/A.MOD", 100);
    disk_.MakeFile("MUSIC/B.MOD", 200);
    disk_.MakeFile("MUSIC/QUELT.CFG", 61);
    std::ofstream script(comspec_);
    script << "#!/bin/sh\n" << Script({{BuiltProgram("terminal_probe"), child_.string()}}) << "\n";
    script.close();
    chmod(comspec_.c_str(), 0755);
  }

  // before_script runs in the terminal ahead of the first probe; after_script
  // after the last (before the wait that keeps the terminal open).
  XtermOptions Options(const std::string& before_script = "",
                       const std::string& after_script = "") {
    XtermOptions options;
    options.env["COMSPEC"] = comspec_.string();
    options.env["HOME"] = disk_.Root().string();
    options.cwd = disk_.Host("MUSIC").string();
    options.unset_env = {"COLORTERM", "NO_COLOR", "QUELT_COLORS"};
    const std::string probe = BuiltProgram("terminal_probe");
    // QUELT's process id is written down, for a signal.
    options.command = {"/bin/sh", "-c",
                       before_script +
                           Script({{probe, before_.string()},
                                   {"/bin/sh", "-c", "echo $$ >\"$0\"; exec \"$1\"",
                                    pid_file_.string(), BuiltProgram("quelt")},
                                   {probe, after_.string()}}) +
                           after_script + "exec sleep 600"};
    return options;
  }

  // The browser with both files listed; false when it did not show.
  bool Browser(XtermSession& xterm, XScreen* s) {
    return PassXtermSplash(xterm) && xterm.WaitForScreen(
                                         [](const XScreen& screen) {
                                           return screen.Contains(" 1.     A.MOD") &&
                                                  screen.Contains("Total: 3");
                                         },
                                         10s, s);
  }

  // Answers the exit question with Yes; true once the banner shows again.
  bool Quit(XtermSession& xterm) {
    return xterm.Key({"Escape", "Return"}, 1) &&
           xterm.WaitForScreen([](const XScreen& s) { return s.Contains(BannerLine()); });
  }

  // The answers of the probe in file, waited for.
  std::optional<ProbeAnswers> Answers(
      XtermSession& xterm, const std::filesystem::path& file,
      std::chrono::milliseconds deadline = testing::kXtermDeadline) {
    std::optional<ProbeAnswers> answers;
    xterm.WaitForScreen(
        [&](const XScreen&) {
          answers = testing::ReadProbeAnswers(file);
          return answers && answers->cursor_row > 0;
        },
        deadline);
    return answers;
  }

  // QUELT's process id, once it has started.
  pid_t QueltPid() {
    std::ifstream in(pid_file_);
    long pid = 0;
    return in >> pid ? static_cast<pid_t>(pid) : -1;
  }

  ScratchDisk disk_;
  std::filesystem::path pid_file_ = disk_.Host("quelt.pid");
  std::filesystem::path comspec_ = disk_.Host("probe-child.sh");
  std::filesystem::path before_ = disk_.Host("probe-before.txt");
  std::filesystem::path child_ = disk_.Host("probe-child.txt");
  std::filesystem::path after_ = disk_.Host("probe-after.txt");
};

// The highlight bar on A.MOD: row 6, the list's columns.
constexpr int kBarRow = 6;
constexpr int kBarColumn = 12;

// TERM=xterm and no COLORTERM: only the terminal's own answer (DECRQSS keeps
// the direct colour) can tell QUELT that it has 24-bit colours.
TEST_F(XtermColours, PlainXtermIsFoundToHaveDirectColours) {
  XtermOptions options = Options();
  options.term = "xterm";
  START_OR_SKIP(xterm, options);
  XScreen s;
  ASSERT_TRUE(Browser(*xterm, &s)) << Rows(s);
  // The blue panel, the title row's cyan, the bar's bright white on light grey:
  // the VGA's own colours, sent as direct colours.
  // The panel's outer block is a blank in the block's blue.
  EXPECT_EQ(s.Cell(1, 5).bg, VgaDirect(1)) << "the panel's outer block";
  EXPECT_EQ(s.Cell(1, 5).bg, XColour::Direct(Rgb8{0x00, 0x00, 0xAA}));
  EXPECT_EQ(s.Cell(2, 5).bg, VgaDirect(1));
  EXPECT_EQ(s.Cell(1, 1).bg, VgaDirect(3));
  const testing::XCell& bar = s.Cell(kBarColumn, kBarRow);
  EXPECT_EQ(s.RowText(kBarRow).substr(kBarColumn - 1, 5), "A.MOD") << Rows(s);
  EXPECT_EQ(bar.fg, VgaDirect(15));
  EXPECT_EQ(bar.bg, VgaDirect(7));
  EXPECT_EQ(s.Cell(kBarColumn, kBarRow + 1).fg, VgaDirect(15)) << "B.MOD, not highlighted";
  EXPECT_EQ(s.Cell(kBarColumn, kBarRow + 1).bg, VgaDirect(1));
  // What xterm draws: the same colours, whatever its palette.
  std::optional<XShownScreen> shown = xterm->ShownScreen();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->Bg(kBarColumn, kBarRow), DefaultTextColour(7));
  EXPECT_EQ(shown->Fg(kBarColumn, kBarRow), DefaultTextColour(15));
  EXPECT_EQ(shown->Bg(2, 5), DefaultTextColour(1));
  ASSERT_TRUE(Quit(*xterm));
  std::optional<ProbeAnswers> before = Answers(*xterm, before_), after = Answers(*xterm, after_);
  ASSERT_TRUE(before && after);
  EXPECT_EQ(after->palette, before->palette) << "the palette was not touched";
}

// The user's palette: two colours from xterm's resources and one set by a
// program before QUELT (as a colour scheme script does), so that neither xterm's
// built-in colours nor its resources alone are what QUELT must give back.
const std::vector<std::string> kUserPaletteResources = {"XTerm*color1: #8B1A1A",
                                                        "XTerm*color4: #1C3C7C"};
const std::string kUserPaletteScript = "printf '\\033]4;5;rgb:12/34/56\\033\\\\'; ";
const Rgb8 kUserColour5{0x12, 0x34, 0x56};

// Whether shown is a VGA colour on its way between black and its full value: a
// fade's step, neither end.
bool FadeStep(Rgb8 shown) {
  if (shown == Rgb8{0, 0, 0}) return false;
  for (int colour = 1; colour < 16; ++colour) {
    const Rgb8 full = DefaultTextColour(colour);
    if (shown == full) return false;
  }
  for (int colour = 1; colour < 16; ++colour) {
    const Rgb8 full = DefaultTextColour(colour);
    const int f[3] = {full.r, full.g, full.b}, c[3] = {shown.r, shown.g, shown.b};
    double ratio = -1;
    bool fits = true;
    for (int i = 0; i < 3 && fits; ++i) {
      if (f[i] == 0) {
        fits = c[i] == 0;
      } else if (c[i] > f[i]) {
        fits = false;
      } else {
        const double r = static_cast<double>(c[i]) / f[i];
        if (ratio >= 0 && std::abs(r - ratio) > 0.05) fits = false;
        ratio = r;
      }
    }
    if (fits && ratio > 0 && ratio < 1) return true;
  }
  return false;
}

// Every cell of the screen shows VGA colours at their full values.
bool AllFullVgaColours(const XShownScreen& s) {
  std::set<std::tuple<int, int, int>> vga;
  for (int colour = 0; colour < 16; ++colour) {
    const Rgb8 c = DefaultTextColour(colour);
    vga.insert({c.r, c.g, c.b});
  }
  bool lit = false;
  for (int row = 1; row <= s.Rows(); ++row) {
    for (int column = 1; column <= s.Columns(); ++column) {
      for (Rgb8 c : {s.Fg(column, row), s.Bg(column, row)}) {
        if (!vga.count({c.r, c.g, c.b})) return false;
        if (c != Rgb8{0, 0, 0}) lit = true;
      }
    }
  }
  return lit;
}

// QUELT_COLORS=16 on an xterm whose palette can be set: the VGA colours are
// loaded into it, the fades go through it, and the user's palette is back for a
// child program and at the end.
TEST_F(XtermColours, SettablePaletteHoldsTheVgaColoursAndTheUsersIsGivenBack) {
  XtermOptions options = Options(kUserPaletteScript);
  options.env["QUELT_COLORS"] = "16";
  options.resources = kUserPaletteResources;
  START_OR_SKIP(xterm, options);
  // The start: the screen fades out, the splash fades in; what xterm draws goes
  // through steps between black and the VGA colours.
  std::set<std::tuple<int, int, int>> steps;
  std::optional<XShownScreen> splash;
  const auto give_up = std::chrono::steady_clock::now() + 15s;
  while (std::chrono::steady_clock::now() < give_up) {
    std::optional<XShownScreen> shown = xterm->ShownScreen();
    if (!shown) continue;
    for (int row = 1; row <= shown->Rows(); ++row)
      for (int column = 1; column <= shown->Columns(); ++column)
        for (Rgb8 c : {shown->Fg(column, row), shown->Bg(column, row)})
          if (FadeStep(c)) steps.insert({c.r, c.g, c.b});
    if (!steps.empty() && AllFullVgaColours(*shown)) {
      splash = shown;
      break;
    }
  }
  EXPECT_GE(steps.size(), 3u) << "no fade seen";
  ASSERT_TRUE(splash) << "the splash did not reach the VGA colours";

  XScreen s;
  ASSERT_TRUE(Browser(*xterm, &s)) << Rows(s);
  std::optional<ProbeAnswers> before = Answers(*xterm, before_);
  ASSERT_TRUE(before);
  ASSERT_EQ(before->palette.size(), 16u);
  EXPECT_EQ(before->palette[5], kUserColour5) << "the user's palette as found";
  EXPECT_EQ(before->palette[4], (Rgb8{0x1C, 0x3C, 0x7C}));
  // The cells name ANSI colours (the blue panel is colour 4, the bar bright
  // white on light grey) and xterm draws them in the VGA colours.
  EXPECT_EQ(s.Cell(2, 5).bg, XColour::Indexed(4)) << Rows(s);
  EXPECT_EQ(s.Cell(kBarColumn, kBarRow).fg, XColour::Indexed(15));
  EXPECT_EQ(s.Cell(kBarColumn, kBarRow).bg, XColour::Indexed(7));
  std::optional<XShownScreen> shown;
  ASSERT_TRUE(xterm->WaitForScreen(
      [&](const XScreen&) {
        shown = xterm->ShownScreen();
        return shown && shown->Bg(2, 5) == DefaultTextColour(1);
      },
      5s))
      << "the panel is not VGA blue";
  EXPECT_EQ(shown->Fg(kBarColumn, kBarRow), DefaultTextColour(15));
  EXPECT_EQ(shown->Bg(kBarColumn, kBarRow), DefaultTextColour(7));
  EXPECT_EQ(shown->Bg(1, 1), DefaultTextColour(3));

  // F7: the child finds the user's palette; back in QUELT the VGA's is loaded again.
  ASSERT_TRUE(xterm->Key("F7"));
  std::optional<ProbeAnswers> child = Answers(*xterm, child_);
  ASSERT_TRUE(child) << "the child did not run";
  EXPECT_EQ(child->palette, before->palette) << "the child sees the user's palette";
  ASSERT_TRUE(xterm->WaitForText("Current working path is", 10s));
  ASSERT_TRUE(xterm->WaitForScreen(
      [&](const XScreen&) {
        shown = xterm->ShownScreen();
        return shown && shown->Bg(2, 5) == DefaultTextColour(1) &&
               shown->Bg(kBarColumn, kBarRow) == DefaultTextColour(7);
      },
      5s))
      << "the VGA colours are not back after the child";

  // Esc, Yes: the palette as it was found.
  ASSERT_TRUE(Quit(*xterm));
  std::optional<ProbeAnswers> after = Answers(*xterm, after_);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->palette, before->palette);
}

// SIGTERM in the middle of a fade: the user's palette is back.
TEST_F(XtermColours, SignalDuringAFadeGivesTheUsersPaletteBack) {
  XtermOptions options = Options(kUserPaletteScript);
  options.env["QUELT_COLORS"] = "16";
  options.resources = kUserPaletteResources;
  START_OR_SKIP(xterm, options);
  // Caught while the splash fades in.
  bool fading = false;
  const auto give_up = std::chrono::steady_clock::now() + 15s;
  while (!fading && std::chrono::steady_clock::now() < give_up) {
    std::optional<XShownScreen> shown = xterm->ShownScreen();
    for (int row = 1; shown && row <= shown->Rows() && !fading; ++row)
      for (int column = 1; column <= shown->Columns() && !fading; ++column)
        fading = FadeStep(shown->Bg(column, row));
  }
  ASSERT_TRUE(fading) << "no fade seen";
  const pid_t pid = QueltPid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  std::optional<ProbeAnswers> before = Answers(*xterm, before_);
  std::optional<ProbeAnswers> after = Answers(*xterm, after_);
  ASSERT_TRUE(before && after);
  EXPECT_EQ(before->palette[5], kUserColour5);
  EXPECT_EQ(after->palette, before->palette);
}

// An xterm whose palette cannot be set: nothing is changed in it, and the bar
// is drawn in the readable pair of its fixed colours.
TEST_F(XtermColours, FixedPaletteIsLeftAloneAndTheBarStaysReadable) {
  XtermOptions options = Options();
  options.env["QUELT_COLORS"] = "16";
  options.allow_color_ops = false;
  options.resources = kUserPaletteResources;
  START_OR_SKIP(xterm, options);
  XScreen s;
  ASSERT_TRUE(Browser(*xterm, &s)) << Rows(s);
  // Bright white on light grey becomes bright white on dark grey (97;100),
  // bright white on cyan black on cyan; the blue panel stays colour 4.
  EXPECT_EQ(s.Cell(kBarColumn, kBarRow).fg, XColour::Indexed(15)) << Rows(s);
  EXPECT_EQ(s.Cell(kBarColumn, kBarRow).bg, XColour::Indexed(8));
  EXPECT_EQ(s.Cell(kBarColumn, kBarRow + 1).fg, XColour::Indexed(15));
  EXPECT_EQ(s.Cell(kBarColumn, kBarRow + 1).bg, XColour::Indexed(4));
  EXPECT_EQ(s.Cell(3, 25).fg, XColour::Indexed(0)) << "the path line";
  EXPECT_EQ(s.Cell(3, 25).bg, XColour::Indexed(6));
  // xterm draws them in its own palette, the user's colour 4 included.
  std::optional<XShownScreen> shown = xterm->ShownScreen();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->Bg(kBarColumn, kBarRow), (Rgb8{0x7F, 0x7F, 0x7F}));
  EXPECT_EQ(shown->Fg(kBarColumn, kBarRow), (Rgb8{0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(shown->Bg(kBarColumn, kBarRow + 1), (Rgb8{0x1C, 0x3C, 0x7C}));
  EXPECT_GE(ContrastRatio(AnsiRgb{0xFF, 0xFF, 0xFF}, AnsiRgb{0x7F, 0x7F, 0x7F}), 3.0);
  ASSERT_TRUE(Quit(*xterm));
  std::optional<ProbeAnswers> after = Answers(*xterm, after_);
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->palette.empty()) << "xterm answers no palette question here";
}

// NO_COLOR: no colour anywhere; the bar, the title row and the chosen answer
// in reverse video, bright text bold.
TEST_F(XtermColours, NoColorShowsReverseVideoAndBold) {
  XtermOptions options = Options();
  options.env["NO_COLOR"] = "1";
  START_OR_SKIP(xterm, options);
  XScreen s;
  ASSERT_TRUE(Browser(*xterm, &s)) << Rows(s);
  ASSERT_TRUE(xterm->Key("Escape"));
  XScreen question;
  ASSERT_TRUE(xterm->WaitForScreen([](const XScreen& q) { return q.Contains("Quit QUELT?"); }, 5s,
                                   &question))
      << Rows(question);
  for (const XScreen* screen : {&s, &question}) {
    for (int row = 1; row <= 25; ++row)
      for (int column = 1; column <= 80; ++column)
        ASSERT_TRUE(screen->Cell(column, row).fg == XColour::Default() &&
                    screen->Cell(column, row).bg == XColour::Default())
            << "a colour at " << column << "," << row;
    EXPECT_TRUE(screen->Cell(kBarColumn, kBarRow).inverse) << "the bar";
    EXPECT_TRUE(screen->Cell(kBarColumn + 30, kBarRow).inverse) << "the bar's blanks";
    EXPECT_FALSE(screen->Cell(kBarColumn, kBarRow).bold) << "no bold in reverse video";
    EXPECT_TRUE(screen->Cell(2, 1).inverse) << "the title row";
  }
  EXPECT_FALSE(s.Cell(kBarColumn, kBarRow + 1).inverse);
  EXPECT_TRUE(s.Cell(kBarColumn, kBarRow + 1).bold) << "B.MOD: bright white on blue";
  // The question on blue: its text bright; the chosen answer reversed.
  const std::string row = question.RowText(18);
  const size_t quit = row.find("Quit QUELT?"), yes = row.find("Yes"), no = row.find("No ");
  ASSERT_TRUE(quit != std::string::npos && yes != std::string::npos && no != std::string::npos)
      << Rows(question);
  EXPECT_TRUE(question.Cell(static_cast<int>(quit) + 1, 18).bold);
  EXPECT_FALSE(question.Cell(static_cast<int>(quit) + 1, 18).inverse);
  EXPECT_TRUE(question.Cell(static_cast<int>(yes) + 1, 18).inverse) << "Yes, the chosen answer";
  EXPECT_TRUE(question.Cell(static_cast<int>(yes), 18).inverse) << "its blank before";
  EXPECT_FALSE(question.Cell(static_cast<int>(no) + 1, 18).inverse);
  ASSERT_TRUE(xterm->Key("Return"));
  ASSERT_TRUE(xterm->WaitForScreen([](const XScreen& e) { return e.Contains(BannerLine()); }));
}

// The characters xterm shows for the DEC line-drawing set (the subset of it the
// glyphs use) besides printable ASCII.
bool AsciiOrLineDrawing(char32_t ch) {
  static const std::set<char32_t> line_drawing = {
      0x2500, 0x2502, 0x250C, 0x2510, 0x2514, 0x2518, 0x251C, 0x2524, 0x252C, 0x2534,
      0x253C, 0x2592, 0x25C6, 0x00B0, 0x00B1, 0x2264, 0x2265, 0x03C0, 0x00A3, 0x00B7};
  return (ch >= 0x20 && ch < 0x7F) || line_drawing.count(ch) > 0;
}

// A terminal that is not UTF-8 (xterm in ISO 8859-1): frames and shades in the
// line-drawing set, full blocks as blanks in their colour, the rest in the
// locale's own characters or plain ASCII, never a byte xterm shows as a stray
// Latin-1 letter ("â" of a UTF-8 sequence, a C1 code) or a replacement
// character; after the end the terminal is back in its own character set.
void ExpectNonUtf8Drawing(XtermSession& xterm, bool latin1,
                          const std::function<bool(XtermSession&, XScreen*)>& browser) {
  auto allowed = [latin1](char32_t ch) {
    if (AsciiOrLineDrawing(ch)) return true;
    return latin1 && ch >= 0xA0 && ch <= 0xFF && ch != 0xE2;
  };
  auto check = [&](const XScreen& screen, const char* what) {
    for (int row = 1; row <= 25; ++row)
      for (int column = 1; column <= 80; ++column) {
        const char32_t ch = screen.Cell(column, row).ch;
        ASSERT_TRUE(allowed(ch)) << what << ": U+" << std::hex << static_cast<int>(ch) << std::dec
                                 << " at " << column << "," << row << Rows(screen);
      }
  };
  // The splash, once drawn (the screen before it holds one line).
  XScreen splash;
  ASSERT_TRUE(xterm.WaitForScreen(
      [](const XScreen& screen) {
        int drawn = 0;
        for (int row = 1; row <= 25; ++row)
          for (int column = 1; column <= 80; ++column) drawn += screen.Cell(column, row).ch != U' ';
        return drawn > 200;
      },
      10s, &splash));
  check(splash, "the splash");
  // Its dots: the middle dot, in Latin-1 its own character, else the set's.
  EXPECT_EQ(splash.Cell(33, 16).ch, U'\u00B7') << Rows(splash);
  XScreen s;
  ASSERT_TRUE(browser(xterm, &s)) << Rows(s);
  check(s, "the browser");
  // The list panel: its outer full block a blank in blue (the colours found
  // through the terminal's answer: direct), its double frame in single lines.
  EXPECT_EQ(s.Cell(1, 5).ch, U' ');
  EXPECT_EQ(s.Cell(1, 5).bg, VgaDirect(1));
  EXPECT_EQ(s.Cell(2, 5).ch, U'\u250C') << Rows(s);
  EXPECT_EQ(s.Cell(3, 5).ch, U'\u2500');
  EXPECT_EQ(s.Cell(2, 6).ch, U'\u2502');
  EXPECT_EQ(s.Cell(53, 24).ch, U'\u2518');
  EXPECT_NE(s.RowText(6).find("ESC Exit to DOS      "), std::string::npos) << s.RowText(6);
  EXPECT_TRUE(s.Contains(" 1.     A.MOD"));
  ASSERT_TRUE(xterm.Key("Escape"));
  XScreen question;
  ASSERT_TRUE(xterm.WaitForScreen([](const XScreen& q) { return q.Contains("Quit QUELT?"); }, 5s,
                                  &question));
  check(question, "the exit question");
  EXPECT_EQ(question.Cell(30, 20).ch, U'\u2592') << "its shadow" << Rows(question);
  ASSERT_TRUE(xterm.Key("Return"));
  XScreen end;
  ASSERT_TRUE(
      xterm.WaitForScreen([](const XScreen& e) { return e.Contains("lqkx-done"); }, 10s, &end))
      << "the shell's letters not shown as letters" << Rows(end);
  check(end, "after the end");
}

TEST_F(XtermColours, NonUtf8XtermDrawsLineGraphicsAndIsGivenBackInAscii) {
  // After QUELT the shell writes letters that the line-drawing set would show
  // as lines.
  XtermOptions options = Options("", "echo lqkx-done; ");
  options.term = "xterm";
  options.encoding = "ISO-8859-1";
  options.locale = "C";
  START_OR_SKIP(xterm, options);
  ExpectNonUtf8Drawing(*xterm, false, [&](XtermSession& x, XScreen* s) { return Browser(x, s); });
}

// The same in a Latin-1 locale (made for the test in a private directory):
// the glyphs Latin-1 has go out as its own characters.
TEST_F(XtermColours, Latin1XtermDrawsLineGraphicsAndLatin1Characters) {
  const std::filesystem::path locales = disk_.Host("locales");
  std::filesystem::create_directories(locales);
  const std::string make_locale = "localedef -i en_US -f ISO-8859-1 " +
                                  ShellQuoted((locales / "en_US.ISO-8859-1").string()) +
                                  " >/dev/null 2>&1";
  if (std::system(make_locale.c_str()) != 0)
    GTEST_SKIP() << "cannot make a Latin-1 locale (localedef and the Debian package locales)";
  XtermOptions options = Options("", "echo lqkx-done; ");
  options.term = "xterm";
  options.encoding = "ISO-8859-1";
  options.locale = "en_US.ISO-8859-1";
  options.env["LOCPATH"] = locales.string();
  START_OR_SKIP(xterm, options);
  ExpectNonUtf8Drawing(*xterm, true, [&](XtermSession& x, XScreen* s) { return Browser(x, s); });
}

}  // namespace
}  // namespace quelt
