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

// The bottom row of cells is one colour across most of its width and not the
// terminal's background: QUELT's path line, which only the browser shows.
bool ShowsPathLine(const XImage& image, const CellGeometry& g, Rgb8 background) {
  const int y = g.border + (g.rows - 1) * g.CellHeight(image) + g.CellHeight(image) / 2;
  const Rgb8 middle = image.At(image.width / 2, y);
  if (middle == background) return false;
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
                             bool pass_splash) {
    for (int attempt = 0; attempt < 60; ++attempt) {
      std::optional<XImage> shot = term.Screenshot();
      if (shot && ShowsPathLine(*shot, g, background)) return true;
      if (pass_splash && attempt % 2 == 1) term.Key("F9");
      std::this_thread::sleep_for(250ms);
    }
    return false;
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
    after_quelt = term->Screenshot();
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
  std::optional<XImage> expected = term->Screenshot();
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

}  // namespace
}  // namespace quelt
