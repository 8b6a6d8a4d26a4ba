// End-to-end harness: runs a program in a pseudo-terminal (80x25 by default),
// types bytes into it and reads its screen back through a terminal emulator
// (libvterm), which also answers the program's questions (cursor position).
//
// Waits are for a state of the screen or of the process, with a generous
// deadline; they block in poll() on the terminal, so they cost nothing while the
// program is quiet. The harness keeps its own handle on the terminal, so the
// terminal settings can be compared after the program has ended.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/vterm_screen.h"

namespace quelt::testing {

struct PtyOptions {
  std::string program;            // path of the executable
  std::vector<std::string> args;  // its arguments (argv[1] on)
  // Variables set for the program over the harness's own environment. Unless
  // given here, TERM is xterm-256color, COLORTERM truecolor and QUELT_HOME the
  // working directory (when cwd is given); XDG_CONFIG_HOME is removed.
  std::map<std::string, std::string> env;
  std::vector<std::string> unset_env;  // variables removed from it
  std::string cwd;                     // working directory; empty: the harness's
  int columns = 80;
  int rows = 25;
  // Shown on the emulated terminal before the program starts (what the user's
  // screen held), e.g. line ends that put the cursor lower.
  std::string initial_screen;
  // Largest file the program may write (RLIMIT_FSIZE), in bytes; 0: no limit set.
  // Together with SIGXFSZ among ignored_signals a write beyond it fails with
  // EFBIG, as a full disk fails a write.
  unsigned long file_size_limit = 0;
  // Most descriptors the program may have open (RLIMIT_NOFILE); 0: no limit set.
  // With a limit, the program starts with the terminal alone on 0, 1 and 2 (no
  // other descriptor of this process reaches it), so the limit is what it has.
  unsigned long open_files_limit = 0;
  // Signals the program starts with ignored (every other one is at its default).
  std::vector<int> ignored_signals;
  // The program runs without the capabilities that let a privileged user read
  // and search any directory (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH), so file
  // permissions stop it as they stop any other user. Without effect for a user
  // who lacks them anyway.
  bool drop_permission_override = false;
  // What the emulated terminal answers, and whether it takes UTF-8. Unless env
  // sets the locale, the program runs with LANG=C.UTF-8 (LC_ALL, LC_CTYPE,
  // NO_COLOR and QUELT_COLORS removed).
  VtermAnswers answers;
  bool utf8 = true;
};

constexpr std::chrono::milliseconds kPtyDeadline{10000};
// How long the screen must stay unchanged to count as settled.
constexpr std::chrono::milliseconds kPtyQuiet{150};

class PtyTerminal {
 public:
  // Starts the program; throws std::runtime_error when the terminal cannot be made.
  explicit PtyTerminal(PtyOptions options);
  ~PtyTerminal();  // kills the program if it still runs
  PtyTerminal(const PtyTerminal&) = delete;
  PtyTerminal& operator=(const PtyTerminal&) = delete;

  // Types bytes (as the terminal would send them for keys).
  void Send(std::string_view bytes);
  // Changes the terminal's size (the program gets SIGWINCH).
  void Resize(int columns, int rows);
  void Signal(int sig);
  // Closes the terminal's master side, as closing a terminal window does: the
  // program's terminal is hung up. Nothing more is read from it or typed into it.
  void HangUp();

  // Reads the program's output until pred() holds or the deadline passes.
  bool WaitUntil(const std::function<bool()>& pred,
                 std::chrono::milliseconds deadline = kPtyDeadline);
  // Until the screen shows text (code page 437) anywhere.
  bool WaitForText(std::string_view cp437_text, std::chrono::milliseconds deadline = kPtyDeadline);
  // Until the screen has settled: no output for the quiet period, none of the
  // program's threads runnable and none of its output unread. A program that
  // paints in pieces (a frame split over writes, a screen drawn part by part)
  // is then done with them, so what the screen shows is a whole picture; a
  // wait for a piece of text alone may see a paint half done.
  bool WaitForQuiet(std::chrono::milliseconds quiet = kPtyQuiet,
                    std::chrono::milliseconds deadline = kPtyDeadline);
  // Until pred holds on a settled screen (WaitForQuiet).
  bool WaitUntilSettled(const std::function<bool()>& pred,
                        std::chrono::milliseconds deadline = kPtyDeadline);
  // Until the program has ended; its output is read to the end.
  bool WaitForExit(std::chrono::milliseconds deadline = kPtyDeadline);
  bool Exited() const { return exited_; }
  int WaitStatus() const { return wait_status_; }  // as waitpid gives it
  // Reads what is there now without waiting.
  void Pump();

  const VtermScreen& Screen() const { return screen_; }
  // Lets a test change what the terminal shows (as another program would).
  VtermScreen& MutableScreen() { return screen_; }
  pid_t Pid() const { return pid_; }
  // Every byte the program wrote to the terminal.
  const std::string& Output() const { return output_; }
  // Called with each piece of output as it is read, with the time it was read
  // (before the emulator takes it in), e.g. to time when a screen settled.
  using OutputObserver =
      std::function<void(std::string_view bytes, std::chrono::steady_clock::time_point read_at)>;
  void SetOutputObserver(OutputObserver observer) { observer_ = std::move(observer); }

  // The terminal settings before the program started, and now.
  const struct termios& InitialTermios() const { return initial_termios_; }
  struct termios CurrentTermios() const;
  // The settings now equal the ones before the start (modes and control characters).
  bool TermiosRestored() const;

 private:
  void ReadOnce(int timeout_ms);
  // None of the program's threads runs or waits for a processor, and nothing it
  // wrote is left unread.
  bool ProgramIdle() const;
  void Reap();

  VtermScreen screen_;
  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  int wait_status_ = 0;
  std::string output_;
  OutputObserver observer_;
  struct termios initial_termios_ {};
};

// The path of a program built in this build tree (tests/programs, the shell).
std::string BuiltProgram(std::string_view name);

}  // namespace quelt::testing
