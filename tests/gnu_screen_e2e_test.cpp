// QUELT in a real GNU screen window in its default settings, which keep no
// alternate screen: after quitting, the window shows what the outro paints (the
// DOS screen: one exit line where the user's cursor was, in the terminal's own
// colours) and the shell's prompt under it. The screen session is private to the
// test (its own socket directory, its own screenrc and nothing of the system's),
// its client runs in an 80x25 pseudo-terminal into which the keys are typed, and
// the window is read back with screen's hardcopy.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shell/shell_loop.h"
#include "support/processes.h"
#include "support/pty_terminal.h"
#include "support/quelt_e2e.h"
#include "support/scratch_dir.h"
#include "support/shell_fixture.h"

namespace quelt {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::ScratchDisk;

constexpr const char* kScreen = "/usr/bin/screen";
constexpr const char* kSession = "quelt-test";
constexpr const char* kPrompt = "PROMPT>";

// A GNU screen session of its own running one command, with its client in an
// 80x25 terminal.
class GnuScreen {
 public:
  ~GnuScreen() {
    if (!dir_.empty()) Command("-X quit");
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }

  // false with *why set when screen cannot be had.
  bool Start(const ScratchDisk& disk, const std::string& command, std::string* why) {
    if (access(kScreen, X_OK) != 0) {
      *why = "GNU screen is not installed (Debian package screen)";
      return false;
    }
    // The socket's path must fit a socket address: a short private directory.
    dir_ = testing::MakeScratchDir("screen");
    if (dir_.empty() || dir_.string().size() > 60) {
      std::string pattern = "/tmp/quelt-screen-XXXXXX";
      if (!dir_.empty()) fs::remove_all(dir_);
      dir_ = mkdtemp(pattern.data()) != nullptr ? fs::path(pattern) : fs::path();
    }
    if (dir_.empty()) {
      *why = "no private directory for screen's sockets";
      return false;
    }
    fs::create_directory(dir_ / "sockets");
    chmod((dir_ / "sockets").c_str(), 0700);
    rc_ = dir_ / "screenrc";
    std::ofstream(rc_) << "startup_message off\n";
    testing::PtyOptions options = testing::QueltOptions(disk, "START");
    options.program = kScreen;
    options.args = {"-c", rc_.string(), "-S", kSession, "/bin/sh", "-c", command};
    options.env["SCREENDIR"] = (dir_ / "sockets").string();
    options.env["SYSSCREENRC"] = rc_.string();  // nothing of the system's settings
    options.unset_env = {"COLORTERM", "STY", "WINDOW"};
    client_ = std::make_unique<testing::PtyTerminal>(options);
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (Window().empty()) {
      client_->Pump();
      if (std::chrono::steady_clock::now() >= give_up || client_->Exited()) {
        *why = "screen did not start a session: " + client_->Screen().RowText(1);
        return false;
      }
      std::this_thread::sleep_for(50ms);
    }
    return true;
  }

  testing::PtyTerminal& Client() { return *client_; }

  // The window's rows as screen holds them (trailing blanks dropped).
  std::vector<std::string> Window() {
    const fs::path copy = dir_ / "hardcopy";
    fs::remove(copy);
    if (!Command("-X hardcopy " + testing::ShellQuoted(copy.string()))) return {};
    std::vector<std::string> rows;
    for (int attempt = 0; attempt < 40 && rows.empty(); ++attempt) {
      std::ifstream in(copy);
      for (std::string line; std::getline(in, line);) rows.push_back(line);
      if (rows.empty()) std::this_thread::sleep_for(25ms);
    }
    return rows;
  }

  // Waits until the window shows text; the rows last read in *last.
  bool WaitFor(const std::string& text, std::vector<std::string>* last,
               std::chrono::milliseconds deadline = 10s) {
    const auto give_up = std::chrono::steady_clock::now() + deadline;
    for (;;) {
      client_->Pump();
      *last = Window();
      for (const std::string& row : *last)
        if (row.find(text) != std::string::npos) return true;
      if (std::chrono::steady_clock::now() >= give_up) return false;
      std::this_thread::sleep_for(50ms);
    }
  }

 private:
  bool Command(const std::string& args) const {
    return testing::Shell("SCREENDIR=" + testing::ShellQuoted((dir_ / "sockets").string()) + " " +
                          kScreen + " -S " + kSession + " " + args)
               .status == 0;
  }

  fs::path dir_, rc_;
  std::unique_ptr<testing::PtyTerminal> client_;
};

std::string Joined(const std::vector<std::string>& rows) {
  std::string all;
  for (const std::string& row : rows) all += row + "\n";
  return all;
}

// Started on the window's row 2 (under the line that started it), QUELT ends
// with the window blank but for the exit line on row 2, once, and the prompt
// under it; every cell in the terminal's own colours.
TEST(GnuScreenWindow, AfterQuittingTheExitLineStandsOnceWithThePromptUnderIt) {
  ScratchDisk disk;
  disk.MakeDir("START");
  testing::WriteHostFile(disk.Host("START/QUELT.CFG"), testing::ConfigRecord("-S22050"));
  disk.MakeFile("START/A.MOD", 100);
  const std::string command = "printf '$ quelt\\r\\n'; " +
                              testing::ShellQuoted(testing::BuiltProgram("quelt")) + "; printf " +
                              testing::ShellQuoted(kPrompt) + "; exec sleep 600";
  GnuScreen screen;
  std::string why;
  if (!screen.Start(disk, command, &why)) GTEST_SKIP() << why;
  testing::PtyTerminal& client = screen.Client();

  std::vector<std::string> window;
  // Past the splash: a key nothing acts on until the browser shows.
  ASSERT_TRUE(testing::TypeUntilPastSplash([&] { client.Send(testing::kKeyF9); },
                                           [&](std::chrono::milliseconds patience) {
                                             return screen.WaitFor("Current working path is",
                                                                   &window, patience);
                                           }))
      << Joined(window);
  ASSERT_TRUE(screen.WaitFor("A.MOD", &window)) << Joined(window);
  client.Send(testing::kKeyEsc);
  ASSERT_TRUE(screen.WaitFor("Quit QUELT?", &window)) << Joined(window);
  client.Send(testing::kKeyEnter);
  ASSERT_TRUE(screen.WaitFor(kPrompt, &window)) << Joined(window);
  // What screen shows of it has settled too.
  ASSERT_TRUE(client.WaitForQuiet());
  window = screen.Window();

  ASSERT_GE(window.size(), 3u) << Joined(window);
  EXPECT_EQ(window[0], "") << Joined(window);
  EXPECT_EQ(window[1], BannerLine()) << Joined(window);
  EXPECT_EQ(window[2], kPrompt) << Joined(window);
  for (size_t row = 3; row < window.size(); ++row) EXPECT_EQ(window[row], "") << row + 1;
  // The terminal's own colours everywhere, as screen shows the window.
  const testing::VtermScreen& shown = client.Screen();
  for (int row = 1; row <= shown.Rows(); ++row)
    for (int column = 1; column <= shown.Columns(); ++column)
      ASSERT_TRUE(shown.BgDefaultAt(column, row)) << "cell " << column << "," << row;
}

}  // namespace
}  // namespace quelt
