#include "player/player_terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "terminal/terminal_machine.h"

namespace quelt::player {

namespace {

// State the signal handlers reach; written before the handlers are installed.
struct TerminalState {
  bool keys_raw = false;     // stdin is in raw mode
  bool screen_on = false;    // stdout shows the alternate screen
  bool want_screen = false;  // asked for by Start
  bool nested = false;       // started on QUELT's alternate screen: draw on it, keep it
  bool installed = false;
  termios saved{};
  int pipe_read = -1;
  int pipe_write = -1;
};
TerminalState g_state;

constexpr char kEnterScreen[] = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J";
constexpr char kLeaveScreen[] = "\x1b[0m\x1b[?25h\x1b[?1049l";
// Under QUELT the terminal already shows QUELT's alternate screen: the player draws
// over it, as a DOS program draws over the shell's screen, and leaves it there
// (switching screens would flash the user's own screen between two files).
constexpr char kEnterNested[] = "\x1b[?25l\x1b[0m\x1b[2J";
constexpr char kLeaveNested[] = "\x1b[0m\x1b[?25h";

void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// Only async-signal-safe calls: the handlers use these too.
void ApplyTerminal() {
  if (isatty(STDIN_FILENO)) {
    termios raw = g_state.saved;
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP);
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSADRAIN, &raw) == 0) g_state.keys_raw = true;
  }
  if (g_state.want_screen && isatty(STDOUT_FILENO)) {
    if (g_state.nested) {
      WriteAll(STDOUT_FILENO, kEnterNested, sizeof kEnterNested - 1);
    } else {
      WriteAll(STDOUT_FILENO, kEnterScreen, sizeof kEnterScreen - 1);
    }
    g_state.screen_on = true;
  }
}

void RestoreTerminal() {
  if (g_state.screen_on) {
    if (g_state.nested) {
      WriteAll(STDOUT_FILENO, kLeaveNested, sizeof kLeaveNested - 1);
    } else {
      WriteAll(STDOUT_FILENO, kLeaveScreen, sizeof kLeaveScreen - 1);
    }
    g_state.screen_on = false;
  }
  if (g_state.keys_raw) {
    tcsetattr(STDIN_FILENO, TCSADRAIN, &g_state.saved);
    g_state.keys_raw = false;
  }
}

void Notify(char byte) {
  int saved_errno = errno;
  if (g_state.pipe_write >= 0) (void)!write(g_state.pipe_write, &byte, 1);
  errno = saved_errno;
}

void OnStopSignal(int) {
  Notify('S');
}
void OnResize(int) {
  Notify('W');
}

void OnTerminalStop(int) {
  int saved_errno = errno;
  bool screen = g_state.screen_on;
  bool keys = g_state.keys_raw;
  RestoreTerminal();
  raise(SIGSTOP);
  // Running again: take the terminal back and paint everything anew.
  if (screen || keys) ApplyTerminal();
  Notify('W');
  errno = saved_errno;
}

void OnCrash(int sig) {
  RestoreTerminal();
  signal(sig, SIG_DFL);
  raise(sig);
}

void Install(int sig, void (*handler)(int), int flags) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(sig, &action, nullptr);
}

}  // namespace

void PlayerTerminal::CatchSignals() {
  if (!g_state.installed) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
      g_state.pipe_read = fds[0];
      g_state.pipe_write = fds[1];
    }
    g_state.installed = true;
  }
  Install(SIGINT, OnStopSignal, SA_RESTART);
  Install(SIGTERM, OnStopSignal, SA_RESTART);
  Install(SIGHUP, OnStopSignal, SA_RESTART);
  Install(SIGQUIT, OnStopSignal, SA_RESTART);
  Install(SIGWINCH, OnResize, SA_RESTART);
  Install(SIGTSTP, OnTerminalStop, SA_RESTART);
  Install(SIGPIPE, SIG_IGN, 0);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    Install(sig, OnCrash, SA_RESETHAND | SA_NODEFER);
  }
}

void PlayerTerminal::Start(bool screen) {
  CatchSignals();
  if (isatty(STDIN_FILENO)) tcgetattr(STDIN_FILENO, &g_state.saved);
  g_state.want_screen = screen;
  g_state.nested = std::getenv(kAlternateScreenVariable) != nullptr;
  ApplyTerminal();
}

void PlayerTerminal::Stop() {
  if (!g_state.installed) return;
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &old);
  RestoreTerminal();
  g_state.want_screen = false;
  for (int sig : {SIGTSTP, SIGWINCH}) Install(sig, SIG_DFL, 0);
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

bool PlayerTerminal::HasScreen() const {
  return g_state.screen_on;
}
bool PlayerTerminal::HasKeys() const {
  return g_state.keys_raw;
}

void PlayerTerminal::Size(int& columns, int& rows) const {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    columns = ws.ws_col;
    rows = ws.ws_row;
  } else {
    columns = 80;
    rows = 25;
  }
}

void PlayerTerminal::Write(const std::string& bytes) const {
  WriteAll(STDOUT_FILENO, bytes.data(), bytes.size());
}

int PlayerTerminal::SignalFd() const {
  return g_state.pipe_read;
}

}  // namespace quelt::player
