// A song on a scratch disk, played by the built programs as a user plays it: from
// an interactive shell (bash, dash) in a pseudo-terminal, at its prompt, or
// started there directly.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "songwriter/module_writer.h"
#include "support/processes.h"
#include "support/pty_terminal.h"
#include "support/quelt_e2e.h"
#include "support/shell_fixture.h"

namespace quelt::testing {

// The prompt of the interactive shells the tests start on a song disk.
inline constexpr char kShellPrompt[] = "READY> ";

// H:\MUSIC holds TUNE.XM (a short song of the module writer), an empty QUELT.CFG and,
// unless the test puts a player of its own there, the built player as DMP.
// Whatever plays writes its sound to a file on the disk.
class SongDisk {
 public:
  enum class Player { kBuilt, kNone };

  explicit SongDisk(Player player = Player::kBuilt) {
    disk.MakeFile("MUSIC/TUNE.XM", 0);
    songwriter::SaveBytes(disk.Host("MUSIC/TUNE.XM").string(),
                          songwriter::WriteXm(songwriter::ShortTestSong(32, 3)));
    WriteHostFile(disk.Host("MUSIC/QUELT.CFG"), ConfigRecord(""));
    if (player == Player::kBuilt)
      std::filesystem::create_symlink(BuiltProgram("dmp"), disk.Host("MUSIC/DMP"));
  }

  // program with args in H:\MUSIC, the disk's root as home. A shell started so shows
  // kShellPrompt and reads no start-up file (bash's INPUTRC, dash's ENV), and QUELT
  // runs its own command interpreter.
  PtyOptions Options(const std::string& program, std::vector<std::string> args) const {
    PtyOptions options;
    options.program = program;
    options.args = std::move(args);
    options.env["HOME"] = disk.Root().string();
    options.env["SDL_AUDIODRIVER"] = "disk";
    options.env["SDL_DISKAUDIOFILE"] = disk.Host("device.raw").string();
    options.env["PS1"] = kShellPrompt;
    options.env["INPUTRC"] = "/dev/null";
    options.unset_env = {"COMSPEC", "PROMPT_COMMAND", "ENV"};
    options.cwd = disk.Host("MUSIC").string();
    return options;
  }

  ScratchDisk disk;
};

// An interactive shell on a song disk, driven as a user at its prompt.
class InteractiveShell {
 public:
  InteractiveShell(const SongDisk& songs, const std::string& shell, std::vector<std::string> args)
      : term_(songs.Options(shell, std::move(args))) {}

  PtyTerminal& Term() { return term_; }

  size_t Occurrences(const std::string& text) const {
    size_t n = 0;
    for (size_t at = term_.Output().find(text); at != std::string::npos;
         at = term_.Output().find(text, at + 1))
      ++n;
    return n;
  }
  size_t Prompts() const { return Occurrences(kShellPrompt); }
  // Waits until the shell has shown its prompt count times in all.
  bool WaitForPrompts(size_t count) {
    return term_.WaitUntil([&] { return Prompts() >= count; });
  }
  void Type(const std::string& line) { term_.Send(line + "\r"); }
  bool ScreenShows(const std::string& text) {
    return term_.WaitUntil([&] { return term_.Screen().Contains(text); });
  }

  // The job running in front: the shell's one child (it leads the job's group),
  // or -1 when there is not exactly one.
  pid_t Job() {
    std::vector<pid_t> children;
    term_.WaitUntil([&] {
      children = ChildrenOf(term_.Pid());
      return children.size() == 1;
    });
    return children.size() == 1 ? children[0] : -1;
  }
  // The job stopped: the shell reported it and shows its prompt again.
  bool WaitForStopped() {
    const size_t stopped = Occurrences("Stopped"), prompts = Prompts();
    return term_.WaitUntil([&] { return Occurrences("Stopped") > stopped && Prompts() > prompts; });
  }

 private:
  PtyTerminal term_;
};

}  // namespace quelt::testing
