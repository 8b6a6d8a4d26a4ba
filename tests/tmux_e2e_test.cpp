// QUELT in a real tmux pane of 80x23, as tmux gives one in an 80x24 terminal
// (its status line takes the last row): every screen shows all its text. The
// tmux server is private to the test (its own socket in a temporary directory,
// no configuration file) and its client runs in an 80x24 pseudo-terminal; the
// pane is read back with capture-pane and keys are sent with send-keys, as tmux
// passes a user's keys on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shell/shell_loop.h"
#include "status/title_line.h"
#include "support/processes.h"
#include "support/pty_terminal.h"
#include "support/quelt_e2e.h"
#include "support/shell_fixture.h"

namespace quelt {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::ScratchDisk;

// A tmux server on a socket of its own, one session running a command.
class Tmux {
 public:
  ~Tmux() {
    if (!socket_.empty()) Run("kill-server");
  }

  // Starts the session and attaches a client in an 80x24 terminal; false with
  // *why set when tmux cannot be had.
  bool Start(const fs::path& dir, const std::string& command, std::string* why) {
    const std::string tmux = "/usr/bin/tmux";
    if (access(tmux.c_str(), X_OK) != 0) {
      *why = "tmux is not installed (Debian package tmux)";
      return false;
    }
    socket_ = (dir / "tmux.sock").string();
    if (!Run("-f /dev/null new-session -d -x 80 -y 24 -s q " + testing::ShellQuoted(command))) {
      *why = "tmux did not start a session";
      return false;
    }
    testing::PtyOptions options;
    options.program = tmux;
    options.args = {"-S", socket_, "attach-session", "-t", "q"};
    options.env["LC_ALL"] = "C.UTF-8";
    options.columns = 80;
    options.rows = 24;
    client_ = std::make_unique<testing::PtyTerminal>(options);
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (Height() != 23) {
      client_->Pump();
      if (std::chrono::steady_clock::now() >= give_up) {
        *why = "the tmux client did not attach";
        return false;
      }
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  // The pane's height as tmux reports it.
  int Height() const {
    const std::string line = "tmux -S " + testing::ShellQuoted(socket_) +
                             " display-message -p -t q '#{pane_height}' 2>/dev/null";
    FILE* out = popen(line.c_str(), "r");
    if (out == nullptr) return 0;
    int height = 0;
    if (std::fscanf(out, "%d", &height) != 1) height = 0;
    pclose(out);
    return height;
  }

  bool Run(const std::string& args) const {
    const std::string line =
        "LC_ALL=C.UTF-8 tmux -S " + testing::ShellQuoted(socket_) + " " + args + " >/dev/null 2>&1";
    return std::system(line.c_str()) == 0;
  }
  bool Keys(const std::string& keys) const { return Run("send-keys -t q " + keys); }

  // The pane's rows as text.
  std::vector<std::string> Pane() const {
    std::vector<std::string> rows;
    const std::string line = "LC_ALL=C.UTF-8 tmux -S " + testing::ShellQuoted(socket_) +
                             " capture-pane -p -t q 2>/dev/null";
    FILE* out = popen(line.c_str(), "r");
    if (out == nullptr) return rows;
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, out)) > 0) text.append(buffer, n);
    pclose(out);
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      rows.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return rows;
  }
  static std::string Joined(const std::vector<std::string>& rows) {
    std::string all;
    for (const std::string& row : rows) all += row + "\n";
    return all;
  }
  // Waits until the pane shows none of texts.
  bool WaitForGone(const std::vector<std::string>& texts) const {
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    for (;;) {
      if (client_) client_->Pump();
      const std::string all = Joined(Pane());
      bool gone = true;
      for (const std::string& t : texts) gone = gone && all.find(t) == std::string::npos;
      if (gone) return true;
      if (std::chrono::steady_clock::now() >= give_up) return false;
      std::this_thread::sleep_for(50ms);
    }
  }
  // Waits until the pane shows every one of texts (UTF-8).
  bool WaitFor(const std::vector<std::string>& texts, std::vector<std::string>* last = nullptr,
               std::chrono::milliseconds deadline = 10s) const {
    const auto give_up = std::chrono::steady_clock::now() + deadline;
    for (;;) {
      if (client_) client_->Pump();
      std::vector<std::string> rows = Pane();
      const std::string all = Joined(rows);
      bool found = true;
      for (const std::string& t : texts) found = found && all.find(t) != std::string::npos;
      if (last) *last = rows;
      if (found) return true;
      if (std::chrono::steady_clock::now() >= give_up) return false;
      std::this_thread::sleep_for(50ms);
    }
  }

 private:
  std::string socket_;
  std::unique_ptr<testing::PtyTerminal> client_;
};

TEST(TmuxPane, EveryScreenShowsAllItsTextIn80x23) {
  ScratchDisk disk;
  disk.MakeDir("DEMO");
  const fs::path demo = fs::canonical(disk.Host("DEMO"));
  const std::string make_demo = testing::BuiltProgram("quelt-make-demo") + " " + demo.string();
  ASSERT_EQ(std::system(make_demo.c_str()), 0);
  fs::create_symlink(testing::BuiltProgram("dmp"), demo / "DMP");
  std::ofstream(demo / "AAA.MOD") << "not a module";
  testing::WriteHostFile(demo / "QUELT.CFG", testing::ConfigRecord(""));
  // The player's sound goes nowhere: SDL's file output into the private
  // directory. After QUELT the pane stays, to be read.
  const std::string command =
      "cd " + testing::ShellQuoted(demo.string()) +
      " && env -u COMSPEC -u COLORTERM -u QUELT_COLORS -u XDG_CONFIG_HOME" +
      " QUELT_HOME=" + testing::ShellQuoted(demo.string()) +
      " LANG=C.UTF-8 HOME=" + testing::ShellQuoted(disk.Root().string()) +
      " SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" +
      testing::ShellQuoted((disk.Root() / "sound.raw").string()) + " SDL_DISKAUDIODELAY=0 " +
      testing::ShellQuoted(testing::BuiltProgram("quelt")) + "; exec sleep 600";
  Tmux tmux;
  std::string why;
  if (!tmux.Start(disk.Root(), command, &why)) GTEST_SKIP() << "no tmux: " << why;

  std::vector<std::string> pane;
  // Past the splash: a key nothing acts on until the browser shows.
  ASSERT_TRUE(testing::TypeUntilPastSplash([&] { tmux.Keys("F9"); },
                                           [&](std::chrono::milliseconds patience) {
                                             return tmux.WaitFor({"Current working path is"}, &pane,
                                                                 patience);
                                           }))
      << Tmux::Joined(pane);
  EXPECT_EQ(pane.size(), 23u) << "tmux's pane in an 80x24 terminal";
  const std::vector<std::string> main_texts = {"#    √ Filename.Ext  Size     Date      Time",
                                               "AAA.MOD",
                                               "CANYON.XM",
                                               "Options",
                                               "ESC Exit to DOS",
                                               "F8 Program info",
                                               "Total: ",
                                               "Tagged: 0",
                                               "Date: ",
                                               "Time: ",
                                               "Current working path is"};
  ASSERT_TRUE(tmux.WaitFor(main_texts, &pane)) << Tmux::Joined(pane);
  EXPECT_EQ(Tmux::Joined(pane).find("Please enlarge"), std::string::npos);

  // Every dialog: its texts all shown, then back to the browser.
  struct Dialog {
    const char* key;
    std::vector<std::string> texts;
    const char* answer;
    const char* then;  // what the browser shows afterwards
  };
  const Dialog dialogs[] = {
      {"F1",
       {"F1 Configure : Enter new command line to execute DMP with.", "Sampling rate",
        "Disable EMS usage", "Time: "},
       "Escape",
       "Tagged: 0"},
      {"F2", {"F2 Directory : Enter new working directory."}, "Escape", "Tagged: 0"},
      {"F3", {"F3 File mask : Enter new file mask."}, "Escape", "Tagged: 0"},
      {"F4", {"F4 Tag all : All files have been tagged."}, "Enter", "Tagged: 6"},
      {"F5", {"F5 Untag all : All files have been untagged."}, "Enter", "Tagged: 0"},
      {"F6", {"No tagged files!", "[ENTER]"}, "Enter", "Tagged: 0"},
      {"F8", {"F8 Program info :", "coded by", "[Any Key]"}, "Enter", "Tagged: 0"},
      {"Escape", {"ESC Exit to DOS :", "Quit QUELT?", "Yes", "No"}, "Escape", "Tagged: 0"},
  };
  for (const Dialog& d : dialogs) {
    SCOPED_TRACE(d.key);
    ASSERT_TRUE(tmux.Keys(d.key));
    EXPECT_TRUE(tmux.WaitFor(d.texts, &pane)) << Tmux::Joined(pane);
    ASSERT_TRUE(tmux.Keys(d.answer));
    ASSERT_TRUE(tmux.WaitForGone({d.texts[0]})) << Tmux::Joined(tmux.Pane());
    ASSERT_TRUE(tmux.WaitFor({"Current working path is", d.then}, &pane)) << Tmux::Joined(pane);
  }

  // The countdown: its title and panel stay while the play of a file that is no
  // module fails and the message comes on the pane's last row.
  ASSERT_TRUE(tmux.Keys("Enter"));
  const std::vector<std::string> countdown = {
      "Filename: AAA.MOD", "Commandline: ", "Program will resume in", "ontinue with queue"};
  ASSERT_TRUE(tmux.WaitFor(countdown, &pane)) << Tmux::Joined(pane);
  const std::string title = TitleLine().substr(0, 30);
  EXPECT_EQ(pane[0].find(title.substr(title.find_first_not_of(' '))), title.find_first_not_of(' '))
      << pane[0];
  ASSERT_TRUE(tmux.Keys("c"));
  ASSERT_TRUE(tmux.WaitFor({" Play failed"}, &pane)) << Tmux::Joined(pane);
  ASSERT_EQ(pane.size(), 23u);
  EXPECT_EQ(pane[22].rfind(" Play failed", 0), 0u) << pane[22];
  EXPECT_NE(pane[0].find(title.substr(title.find_first_not_of(' '))), std::string::npos)
      << "the countdown did not move: " << pane[0];
  for (const std::string& text : countdown)
    EXPECT_NE(Tmux::Joined(pane).find(text), std::string::npos) << text;
  ASSERT_TRUE(tmux.Keys("Enter"));
  ASSERT_TRUE(tmux.WaitFor({"Current working path is", "AAA.MOD"}, &pane)) << Tmux::Joined(pane);

  // The player over QUELT: its panels in the pane, then back.
  ASSERT_TRUE(tmux.Keys("Down"));
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(tmux.Keys("Enter"));
  ASSERT_TRUE(tmux.WaitFor({"Filename: AURORA.MOD"}, &pane)) << Tmux::Joined(pane);
  ASSERT_TRUE(tmux.Keys("c"));
  ASSERT_TRUE(tmux.WaitFor({"Channels", "Pause"}, &pane, 15s)) << Tmux::Joined(pane);
  ASSERT_TRUE(tmux.Keys("q"));
  ASSERT_TRUE(tmux.WaitFor({"Current working path is", "AURORA.MOD"}, &pane, 15s))
      << Tmux::Joined(pane);

  ASSERT_TRUE(tmux.Keys("Escape"));
  ASSERT_TRUE(tmux.WaitFor({"Quit QUELT?"}, &pane)) << Tmux::Joined(pane);
  std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(tmux.Keys("Enter"));
  ASSERT_TRUE(tmux.WaitFor({BannerLine().substr(13, 20)}, &pane)) << Tmux::Joined(pane);
}

}  // namespace
}  // namespace quelt
