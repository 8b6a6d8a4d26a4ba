// QUELT in terminals other than xterm, under the tests' private X server, seen
// the way their users see them: screenshots of the window. Each test skips,
// saying why, when its terminal cannot start here.
//
// zutty draws the final byte of a question it does not know and the CAN control
// as glyphs: after QUELT, with F7 and a Ctrl+Z and fg on the way, the shell's
// screen must be exactly what a stand-in that writes nothing of its own leaves
// there (the same command line, the job's messages and QUELT's banner), pixel
// for pixel in the same terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/shell_loop.h"
#include "support/pty_terminal.h"
#include "support/quelt_e2e.h"
#include "support/shell_fixture.h"
#include "support/xterm_harness.h"

namespace quelt {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::Rgb8;
using testing::ScratchDisk;
using testing::XImage;
using testing::XWindowOptions;
using testing::XWindowTerminal;

#define START_TERMINAL_OR_SKIP(session, options)                                                  \
  std::string why_not_started;                                                                    \
  std::unique_ptr<XWindowTerminal> session = XWindowTerminal::Start((options), &why_not_started); \
  if (!session) GTEST_SKIP() << "no " << (options).terminal[0] << ": " << why_not_started

// Where a terminal's cells are in its window: a border, then cells of one size.
struct CellGeometry {
  int border, columns, rows;
  int CellWidth(const XImage& image) const { return (image.width - 2 * border) / columns; }
  int CellHeight(const XImage& image) const { return (image.height - 2 * border) / rows; }
};

// A row of cells (the bottom one unless given) is one colour across most of
// its width, neither the terminal's background nor the black around QUELT's
// screen: QUELT's path line, which only the browser shows.
bool ShowsPathLine(const XImage& image, const CellGeometry& g, Rgb8 background, int row = 0) {
  if (row == 0) row = g.rows;
  const int y = g.border + (row - 1) * g.CellHeight(image) + g.CellHeight(image) / 2;
  const Rgb8 middle = image.At(image.width / 2, y);
  if (middle == background || middle == (Rgb8{0, 0, 0})) return false;
  int same = 0;
  for (int x = 0; x < image.width; ++x) same += image.At(x, y) == middle;
  return same * 10 >= image.width * 6;
}

// The pixels where two pictures of one window differ, as a bounding box.
struct Difference {
  int count = 0, left = 0, top = 0, right = -1, bottom = -1;
};
Difference Compare(const XImage& a, const XImage& b) {
  Difference d;
  if (a.width != b.width || a.height != b.height) {
    d.count = -1;
    return d;
  }
  d.left = a.width;
  d.top = a.height;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (!(a.At(x, y) == b.At(x, y))) {
        ++d.count;
        d.left = std::min(d.left, x);
        d.right = std::max(d.right, x);
        d.top = std::min(d.top, y);
        d.bottom = std::max(d.bottom, y);
      }
  return d;
}

class RealTerminals : public ::testing::Test {
 protected:
  void SetUp() override {
    disk_.MakeDir("START");
    disk_.MakeDir("FAKE");
    disk_.MakeFile("START/A.MOD", 100);
    testing::WriteHostFile(disk_.Host("START/QUELT.CFG"), testing::ConfigRecord(""));
    // The stand-in for QUELT: waits with echo off (QUELT's raw mode echoes no
    // ^Z), writing nothing, until a Ctrl+Z stops it and fg continues it; then it
    // writes the banner, as QUELT does at its end.
    const fs::path fake = disk_.Host("FAKE/quelt");
    std::ofstream(fake) << "#!/bin/bash\nstty -echo\ntrap \"stty echo; printf '%s\\n' '"
                        << BannerLine() << "'; exit\" CONT\nwhile :; do sleep 0.1; done\n";
    chmod(fake.c_str(), 0755);
    // F7's command interpreter runs the user's bash, which reads this.
    std::ofstream(disk_.Host(".bashrc")) << "PS1='$ '\n";
  }

  // A shell in the terminal, its prompts counted in a file (each prompt, also
  // the command interpreter's of F7, adds a line). PATH starts with bin.
  XWindowOptions Shell(std::vector<std::string> terminal, const fs::path& bin) {
    XWindowOptions options;
    options.terminal = std::move(terminal);
    options.cwd = disk_.Host("START").string();
    options.command = {"/bin/bash", "--norc", "--noprofile", "-i"};
    options.env["HOME"] = disk_.Root().string();
    options.env["PS1"] = "$ ";
    options.env["PROMPT_COMMAND"] = "echo >>" + disk_.Host("prompts").string();
    options.env["SHELL"] = "/bin/bash";
    options.env["HISTFILE"] = "/dev/null";
    const char* path = std::getenv("PATH");
    options.env["PATH"] = bin.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin");
    options.unset_env = {"COMSPEC", "COLORTERM", "QUELT_COLORS", "NO_COLOR"};
    return options;
  }

  int Prompts() const {
    std::ifstream in(disk_.Host("prompts"));
    int lines = 0;
    std::string line;
    while (std::getline(in, line)) ++lines;
    return lines;
  }
  bool WaitForPrompts(int count) const {
    const auto give_up = std::chrono::steady_clock::now() + 15s;
    while (Prompts() < count) {
      if (std::chrono::steady_clock::now() >= give_up) return false;
      std::this_thread::sleep_for(20ms);
    }
    std::this_thread::sleep_for(300ms);  // the prompt itself, drawn after the command
    return true;
  }
  // Until the browser's path line shows; with pass_splash a key nothing acts on
  // is typed meanwhile, to get past the splash.
  static bool WaitForBrowser(XWindowTerminal& term, const CellGeometry& g, Rgb8 background,
                             bool pass_splash, int path_row = 0) {
    auto shows_path_line = [&](std::chrono::milliseconds patience) {
      const auto give_up = std::chrono::steady_clock::now() + patience;
      for (;;) {
        std::optional<XImage> shot = term.Screenshot();
        if (shot && ShowsPathLine(*shot, g, background, path_row)) return true;
        if (std::chrono::steady_clock::now() >= give_up) return false;
        std::this_thread::sleep_for(250ms);
      }
    };
    if (!pass_splash) return shows_path_line(15s);
    return testing::TypeUntilPastSplash([&] { term.Key("F9"); }, shows_path_line, 30, 500ms);
  }

  // A screenshot once the window has settled: two taken one after the other are
  // the same, so the terminal is not still painting what the program wrote.
  static std::optional<XImage> SettledScreenshot(XWindowTerminal& term) {
    std::optional<XImage> last = term.Screenshot();
    for (int attempt = 0; attempt < 60 && last; ++attempt) {
      std::this_thread::sleep_for(150ms);
      std::optional<XImage> now = term.Screenshot();
      if (now && now->width == last->width && now->height == last->height &&
          now->pixels == last->pixels)
        return now;
      last = now;
    }
    return std::nullopt;
  }

  ScratchDisk disk_;
};

TEST_F(RealTerminals, ZuttyKeepsNothingOfQueltOnTheShellsScreen) {
  const std::vector<std::string> zutty = {"zutty", "-geometry", "80x24", "-e"};
  const CellGeometry g{2, 80, 24};
  const Rgb8 black{0, 0, 0};  // zutty's default background
  const fs::path built = fs::path(testing::BuiltProgram("quelt")).parent_path();
  std::optional<XImage> after_quelt;
  {
    START_TERMINAL_OR_SKIP(term, Shell(zutty, built));
    ASSERT_TRUE(WaitForPrompts(1)) << "no shell prompt";
    ASSERT_TRUE(term->Type("quelt"));
    ASSERT_TRUE(term->Key("Return"));
    ASSERT_TRUE(WaitForBrowser(*term, g, black, true)) << "no browser";
    // F7: the command interpreter's prompt, then back.
    ASSERT_TRUE(term->Key("F7"));
    ASSERT_TRUE(WaitForPrompts(2)) << "F7's shell gave no prompt";
    ASSERT_TRUE(term->Type("exit"));
    ASSERT_TRUE(term->Key("Return"));
    ASSERT_TRUE(WaitForBrowser(*term, g, black, false)) << "no browser after F7";
    // Ctrl+Z: the user's shell; fg: QUELT again.
    ASSERT_TRUE(term->Key("ctrl+z"));
    ASSERT_TRUE(WaitForPrompts(3)) << "Ctrl+Z gave no prompt";
    ASSERT_TRUE(term->Type("fg"));
    ASSERT_TRUE(term->Key("Return"));
    ASSERT_TRUE(WaitForBrowser(*term, g, black, false)) << "no browser after fg";
    // Esc, Enter: quit.
    ASSERT_TRUE(term->Key("Escape"));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(term->Key("Return"));
    ASSERT_TRUE(WaitForPrompts(4)) << "QUELT did not end";
    after_quelt = SettledScreenshot(*term);
    ASSERT_TRUE(after_quelt);
  }

  // The same session with the stand-in: the same lines, nothing else.
  fs::remove(disk_.Host("prompts"));
  START_TERMINAL_OR_SKIP(term, Shell(zutty, disk_.Host("FAKE")));
  ASSERT_TRUE(WaitForPrompts(1));
  ASSERT_TRUE(term->Type("quelt"));
  ASSERT_TRUE(term->Key("Return"));
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(term->Key("ctrl+z"));
  ASSERT_TRUE(WaitForPrompts(2));
  ASSERT_TRUE(term->Type("fg"));
  ASSERT_TRUE(term->Key("Return"));
  ASSERT_TRUE(WaitForPrompts(3));
  std::optional<XImage> expected = SettledScreenshot(*term);
  ASSERT_TRUE(expected);

  // Alike but for the cursor's cell (it may blink).
  const Difference d = Compare(*after_quelt, *expected);
  ASSERT_GE(d.count, 0) << "the windows differ in size";
  EXPECT_TRUE(d.count == 0 || (d.right - d.left < g.CellWidth(*expected) &&
                               d.bottom - d.top < g.CellHeight(*expected)))
      << d.count << " pixels differ, from " << d.left << "," << d.top << " to " << d.right << ","
      << d.bottom << " (a cell is " << g.CellWidth(*expected) << "x" << g.CellHeight(*expected)
      << ")";
}

// The browser's blue panels in st and mlterm, whose fonts do not fill a cell
// with the full block: a screenshot of the blue between the list panel and the
// key legend (columns 54-55 of screen rows 6-22, cells of the panels' frames,
// every pixel of them) holds its blue and nothing else, no black line under the
// rows of cells nor a grid between them.
class PanelsInTerminals : public RealTerminals,
                          public ::testing::WithParamInterface<const char*> {};

TEST_P(PanelsInTerminals, BluePanelsHaveNoLinesOrGrid) {
  XWindowOptions options = Shell({GetParam(), "-e"}, {});
  options.command = {testing::BuiltProgram("quelt")};
  START_TERMINAL_OR_SKIP(term, options);
  const CellGeometry g{2, 80, 24};
  ASSERT_TRUE(WaitForBrowser(*term, g, Rgb8{0, 0, 0}, true)) << "no browser";
  // The path line can show before the terminal has painted the panels, and a
  // terminal whose own background is light (mlterm's) passes for a path line
  // before QUELT has drawn anything, so the splash may still be up: the picture
  // is taken once it has settled with the panel's middle in its blue, F9 (which
  // the browser ignores) typed meanwhile to get past the splash.
  std::optional<XImage> shot;
  int left = 0, right = 0, top = 0, bottom = 0;
  Rgb8 blue{};
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  bool keys_typed = true;
  auto settled_in_blue = [&](std::chrono::milliseconds patience) {
    std::this_thread::sleep_for(patience);
    shot = SettledScreenshot(*term);
    if (!shot) return true;  // told below
    const int cw = g.CellWidth(*shot), ch = g.CellHeight(*shot);
    // On 80x24 screen row r is the terminal's row r - 1.
    left = g.border + 53 * cw, right = g.border + 55 * cw;
    top = g.border + 4 * ch, bottom = g.border + 21 * ch;
    blue = shot->At((left + right) / 2, (top + bottom) / 2);
    return blue.b > 2 * std::max(blue.r, blue.g) || std::chrono::steady_clock::now() >= give_up;
  };
  testing::TypeUntilPastSplash([&] { keys_typed = term->Key("F9") && keys_typed; }, settled_in_blue,
                               1000, 200ms);
  ASSERT_TRUE(keys_typed);
  ASSERT_TRUE(shot) << "the window did not settle";
  int other = 0, rows_with_other = 0;
  for (int y = top; y < bottom; ++y) {
    int in_row = 0;
    for (int x = left; x < right; ++x) in_row += !(shot->At(x, y) == blue);
    other += in_row;
    rows_with_other += in_row > 0;
  }
  EXPECT_GT(blue.b, 2 * std::max(blue.r, blue.g)) << "the panel is not blue";
  EXPECT_EQ(other, 0) << other << " of " << (right - left) * (bottom - top)
                      << " pixels are not the panel's blue, on " << rows_with_other << " of "
                      << bottom - top << " pixel rows";
}

INSTANTIATE_TEST_SUITE_P(Terminals, PanelsInTerminals, ::testing::Values("stterm", "mlterm"),
                         [](const ::testing::TestParamInfo<const char*>& param_info) {
                           return std::string(param_info.param);
                         });

// F7 in alacritty larger than the screen (100x30, where QUELT's screen stands
// 10 columns in): the command interpreter's prompt starts at column 1 of the
// terminal, which shows nothing but its own background, and a command typed
// longer than a row takes the rows it needs from there. Where the cursor is,
// terminal_probe asks alacritty before each prompt.
TEST_F(RealTerminals, AlacrittyF7PromptAtColumnOneInItsOwnColours) {
  const std::vector<std::string> alacritty = {
      "alacritty", "-o", "window.dimensions.columns=100", "-o", "window.dimensions.lines=30", "-e"};
  const CellGeometry g{0, 100, 30};
  const fs::path built = fs::path(testing::BuiltProgram("quelt")).parent_path();
  XWindowOptions options = Shell(alacritty, built);
  const fs::path probe = disk_.Host("cursor.txt");
  options.env["PROMPT_COMMAND"] +=
      "; " + testing::BuiltProgram("terminal_probe") + " " + probe.string() + " 25";
  START_TERMINAL_OR_SKIP(term, options);
  ASSERT_TRUE(WaitForPrompts(1)) << "no shell prompt";
  std::optional<XImage> shell = term->Screenshot();
  ASSERT_TRUE(shell);
  const Rgb8 background = shell->At(shell->width - 2, shell->height - 2);
  ASSERT_TRUE(term->Type("quelt"));
  ASSERT_TRUE(term->Key("Return"));
  ASSERT_TRUE(WaitForBrowser(*term, g, background, true, 27)) << "no browser";

  ASSERT_TRUE(term->Key("F7"));
  ASSERT_TRUE(WaitForPrompts(2)) << "F7's shell gave no prompt";
  std::optional<testing::ProbeAnswers> at = testing::ReadProbeAnswers(probe);
  ASSERT_TRUE(at);
  EXPECT_EQ(at->cursor_row, 2) << "the prompt under the notice";
  EXPECT_EQ(at->cursor_column, 1) << "the prompt at the terminal's column 1";
  std::optional<XImage> child = term->Screenshot();
  ASSERT_TRUE(child);
  // The notice and the prompt start in the first cell; everything else is the
  // terminal's background or text on it (no black of QUELT's where the
  // terminal's background is another colour).
  const int cw = g.CellWidth(*child), ch = g.CellHeight(*child);
  int text_in_first_cells = 0, black = 0;
  for (int y = 0; y < 2 * ch; ++y)
    for (int x = 0; x < cw; ++x) text_in_first_cells += !(child->At(x, y) == background);
  for (const Rgb8& p : child->pixels) black += p == Rgb8{0, 0, 0};
  EXPECT_GT(text_in_first_cells, 0) << "nothing in column 1 of rows 1 and 2";
  if (!(background == Rgb8{0, 0, 0})) {
    EXPECT_EQ(black, 0) << "black pixels";
  }
  EXPECT_EQ(child->At(child->width - 2, child->height - 2), background);

  // "$ echo " and 190 q's: 197 characters, two rows from column 1 (three from
  // column 11); the output two rows more: the next prompt on row 6.
  ASSERT_TRUE(term->Type("echo " + std::string(190, 'q')));
  ASSERT_TRUE(term->Key("Return"));
  ASSERT_TRUE(WaitForPrompts(3));
  at = testing::ReadProbeAnswers(probe);
  ASSERT_TRUE(at);
  EXPECT_EQ(at->cursor_row, 6);
  EXPECT_EQ(at->cursor_column, 1);
  ASSERT_TRUE(term->Type("exit"));
  ASSERT_TRUE(term->Key("Return"));
  ASSERT_TRUE(WaitForBrowser(*term, g, background, false, 27)) << "no browser after F7";
  ASSERT_TRUE(term->Key("Escape"));
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(term->Key("Return"));
  ASSERT_TRUE(WaitForPrompts(4)) << "QUELT did not end";
}

}  // namespace
}  // namespace quelt
