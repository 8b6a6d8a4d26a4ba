#include "terminal_link/terminal_session.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>

#include "base/signal_mask.h"

namespace quelt::terminal_session {

namespace {

// A fixed buffer a signal handler can write from.
struct Bytes {
  char data[2048];
  volatile size_t length = 0;
  void Set(std::string_view text) {
    length = 0;
    size_t n = text.size() < sizeof data ? text.size() : sizeof data;
    std::memcpy(data, text.data(), n);
    length = n;
  }
};

// CAN first when a signal cut a frame short: it cancels the control sequence
// the frame may have left open, so the bytes after it are read as meant. It is
// sent at no other time, as some terminals draw it as a glyph.
constexpr char kCancel[] = "\x18";
// The alternate screen, taken with the cursor of the user's screen saved.
constexpr char kTakeScreen[] = "\x1b[?1049h";
// The alternate screen once more while it is (or may still be) taken, after a
// child program or a resume: a second 1049 would save the cursor again and lose
// where the user's screen had it, so this switch saves nothing (and does nothing
// on the alternate screen).
constexpr char kRetakeScreen[] = "\x1b[?1047h";
// Application keypad (smkx), Alt as an ESC prefix, bracketed paste, and no
// automatic wrap (a glyph in the last column never scrolls).
constexpr char kEnterModes[] = "\x1b[?1h\x1b=\x1b[?1036s\x1b[?1036h\x1b[?2004h\x1b[?7l";
// The same once more while they are on (after a resume): nothing saved again.
constexpr char kReassertModes[] = "\x1b[?1h\x1b=\x1b[?1036h\x1b[?2004h\x1b[?7l";
// metaSendsEscape may be the user's own setting: it is saved and put back.
constexpr char kLeaveModes[] = "\x1b[?7h\x1b[?2004l\x1b[?1036r\x1b[?1l\x1b>";
constexpr char kLeaveScreen[] = "\x1b[?1049l";
// Every mouse report off (X10, normal, button and any motion, the UTF-8, SGR and
// urxvt coordinate forms): a child program may have switched one on and left it,
// and the terminal is never given back with one on.
constexpr char kMouseOff[] =
    "\x1b[?9l\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1005l\x1b[?1006l\x1b[?1015l";

int tty_fd = -1;
int wake_pipe[2] = {-1, -1};
struct termios original_termios;
struct termios raw_termios;
Bytes screen_reset;
Bytes margin_reset;
Bytes farewell;

volatile sig_atomic_t entered = 0;       // raw mode is on
volatile sig_atomic_t screen_taken = 0;  // the alternate screen is on
volatile sig_atomic_t modes_on = 0;      // the input modes are on
volatile sig_atomic_t left_screen = 0;   // left another program's alternate screen for a stop
volatile sig_atomic_t child_running = 0;
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t resumed = 0;
volatile sig_atomic_t end_requested = 0;
volatile sig_atomic_t end_signal = 0;  // the first signal that asked for the end
// The terminal was handed to a child program, which may end without giving
// back what it took (killed, or ended by a second signal): the final give-back
// then undoes the input modes and puts the settings back in its stead.
volatile sig_atomic_t handed_to_child = 0;
volatile sig_atomic_t sending = 0;  // Send is writing: a signal may cut its bytes short
bool handlers_installed = false;
Options options;
int (*child_pid_query)() = nullptr;
std::terminate_handler previous_terminate = nullptr;

void WriteAll(const char* data, size_t length) {
  while (length > 0 && tty_fd >= 0) {
    ssize_t n = write(tty_fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // the terminal is gone
    }
    data += n;
    length -= static_cast<size_t>(n);
  }
}

void Write(const char* text) {
  WriteAll(text, std::strlen(text));
}

void Wake() {
  if (wake_pipe[1] < 0) return;
  char byte = 1;
  ssize_t ignored = write(wake_pipe[1], &byte, 1);
  (void)ignored;
}

void SetTermios(const struct termios& t) {
  while (tcsetattr(tty_fd, TCSADRAIN, &t) < 0 && errno == EINTR) {
  }
}

// This process's group is the terminal's foreground group.
bool InFront() {
  return tty_fd >= 0 && tcgetpgrp(tty_fd) == getpgrp();
}

// Undoes the input modes and the screen owner's settings; the alternate screen
// stays unless leave_screen.
void Leave(bool leave_screen) {
  if (tty_fd < 0) return;
  TtouBlocked ttou;
  // A program drawn over another's screen whose terminal has been taken by
  // another process group (the program that started it was killed and the
  // user's shell has its prompt up) writes nothing more: its bytes would land
  // after the prompt and undo the shell's own modes.
  if (options.over_alternate_screen && leave_screen) {
    const pid_t front = tcgetpgrp(tty_fd);
    if (front > 0 && front != getpgrp()) {
      // The settings are put back only while they are still this program's raw
      // ones: a shell that has set its own (readline) keeps them. SIGTTOU is
      // blocked, so the change is allowed from the background.
      struct termios now;
      if (entered && tcgetattr(tty_fd, &now) == 0 && now.c_iflag == raw_termios.c_iflag &&
          now.c_oflag == raw_termios.c_oflag && now.c_lflag == raw_termios.c_lflag &&
          now.c_cflag == raw_termios.c_cflag)
        SetTermios(original_termios);
      entered = 0;
      screen_taken = 0;
      modes_on = 0;
      handed_to_child = 0;
      return;
    }
  }
  // The final give-back after a child program: what the child may have left on
  // (a child killed halfway through a sequence may have left it open, too).
  const bool after_child = leave_screen && handed_to_child;
  if (entered || screen_taken || modes_on || after_child) {
    if (sending || after_child) Write(kCancel);
    WriteAll(screen_reset.data, screen_reset.length);
    if (modes_on || after_child) Write(kLeaveModes);
    modes_on = 0;
  }
  if (leave_screen && (entered || screen_taken || after_child)) {
    WriteAll(margin_reset.data, margin_reset.length);
    Write(kMouseOff);
  }
  if (leave_screen && screen_taken) {
    Write(kLeaveScreen);
    screen_taken = 0;
  }
  if (entered || after_child) {
    // A shell that has taken the terminal already has set its own modes.
    if (InFront()) SetTermios(original_termios);
    entered = 0;
  }
  if (after_child) handed_to_child = 0;
}

// How long a child program is given to end after QUELT passed it a request to
// end, in polls of 10 ms.
constexpr int kChildEndPolls = 200;

// SIGTERM or SIGHUP while a child program runs ends the child too: the player or
// command interpreter would otherwise play on with nobody to return to. It is
// given a moment to end and give back what it took of the terminal before the
// terminal is given back. The child itself is told, wherever it runs; so is this
// process's group when this process leads it (a shell with job control starts
// every program so), which reaches what the child started in turn; a group that
// holds the caller as well is left alone.
void EndChild(int sig) {
  if (!child_running || (sig != SIGTERM && sig != SIGHUP)) return;
  const pid_t child = child_pid_query != nullptr ? child_pid_query() : 0;
  if (child > 0) kill(child, sig);
  if (getpgrp() == getpid()) kill(0, sig);  // this process has sig blocked while its handler runs
  if (child <= 0 && getpgrp() != getpid()) return;
  for (int i = 0; i < kChildEndPolls; ++i) {
    pid_t ended = waitpid(-1, nullptr, WNOHANG);
    if (ended < 0 && errno == EINTR) continue;
    if (ended < 0) return;  // no child left
    if (ended == 0) {
      struct timespec pause = {0, 10 * 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
  }
}

// The handlers stay installed however many signals come: a second end signal
// that arrives while the program is on its way out (a shell and QUELT may both
// pass one on within milliseconds) finds the handler again, never the default
// action that would end the program before it gave the terminal back.
void TerminatingSignal(int sig) {
  int saved_errno = errno;
  if (options.end_requests_as_events &&
      (sig == SIGTERM || sig == SIGHUP || sig == SIGINT || sig == SIGQUIT)) {
    if (end_signal == 0) end_signal = sig;
    end_requested = 1;
    Wake();
    errno = saved_errno;
    return;
  }
  EndChild(sig);
  Restore();
  // Raised again with the default action, the signal ends the process once the
  // handler returns (it is blocked until then; a fault re-occurs anyway). The
  // other end signals stay blocked until then too, and find this handler.
  signal(sig, SIG_DFL);
  raise(sig);
  errno = saved_errno;
}

void Install(int sig, void (*handler)(int), int flags);

// How long a stop waits for the child program to stop first, in polls of 10 ms.
constexpr int kChildStopPolls = 100;

// The user's shell sees the job stopped once this process (its child) stops, and
// takes the terminal then: the child program, which gives back what it took of
// the terminal in its own stop handler, is given a moment to do so first. The
// child's state is looked at, not taken (WNOWAIT): the wait for it stays whole.
// In an orphaned process group the child never stops and the wait runs out.
void AwaitChildStop() {
  const pid_t child = child_pid_query != nullptr ? child_pid_query() : 0;
  if (child <= 0) return;
  for (int i = 0; i < kChildStopPolls; ++i) {
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    if (waitid(P_PID, static_cast<id_t>(child), &info, WSTOPPED | WEXITED | WNOHANG | WNOWAIT) <
            0 &&
        errno != EINTR)
      return;
    if (info.si_pid == child) return;
    struct timespec pause = {0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}

// Takes the terminal again after a stop, when in front on it; in the
// background it waits for the SIGCONT of the shell's fg. The settings are set
// again even where they are still marked as ours: a shell puts its own back
// when a job stops, also after a stop no handler saw (SIGSTOP).
void Retake() {
  if (child_running || tty_fd < 0) return;
  TtouBlocked ttou;
  if (!InFront()) return;
  if (entered) SetTermios(raw_termios);
  Enter();
}

void OnStop(int) {
  int saved_errno = errno;
  if (!child_running) {
    Leave(true);
    if (options.over_alternate_screen && !left_screen && tty_fd >= 0) {
      TtouBlocked ttou;
      Write(kLeaveScreen);
      left_screen = 1;
    }
  }
  // The whole process group stops, as a suspend typed at a shell's prompt stops
  // a job: a wrapper shell that waits for this process, and a child program.
  // The stop is sent while SIGTSTP is still blocked here, and taken when it is
  // unblocked: a stop another process of the group sends meanwhile merges with
  // it, so this process stops once and no stop is left over for after the
  // resume (a SIGCONT discards pending stops).
  signal(SIGTSTP, SIG_DFL);
  kill(0, SIGTSTP);
  if (child_running) AwaitChildStop();
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  // Resumed. The next stop is caught again, and held until this handler is
  // done: one taken with the default action halfway through taking the
  // terminal back would leave the shell's prompt on this program's screen.
  sigprocmask(SIG_BLOCK, &set, nullptr);
  Install(SIGTSTP, OnStop, SA_RESTART);
  // In an orphaned process group the stop is discarded and no SIGCONT comes, so
  // the terminal is taken again here as well.
  Retake();
  resumed = 1;
  Wake();
  errno = saved_errno;
}

void OnContinue(int) {
  int saved_errno = errno;
  Retake();
  resumed = 1;
  Wake();
  errno = saved_errno;
}

void OnResize(int) {
  int saved_errno = errno;
  resized = 1;
  Wake();
  errno = saved_errno;
}

void OnTerminate() {
  Restore();
  if (previous_terminate != nullptr) previous_terminate();
  std::abort();
}

void AtExit() {
  Restore();
}

constexpr int kTerminatingSignals[] = {SIGTERM, SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGABRT,
                                       SIGBUS,  SIGFPE,  SIGSEGV, SIGPIPE, SIGTRAP, SIGSYS,
                                       SIGXCPU, SIGXFSZ, SIGALRM, SIGUSR1, SIGUSR2};

void Install(int sig, void (*handler)(int), int flags) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  // No two of our handlers interleave on the terminal.
  for (int s : kTerminatingSignals) sigaddset(&sa.sa_mask, s);
  sigaddset(&sa.sa_mask, SIGTSTP);
  sigaddset(&sa.sa_mask, SIGCONT);
  sa.sa_flags = flags;
  sigaction(sig, &sa, nullptr);
}

// The dispositions found at start, put back when the handlers are removed.
struct sigaction previous_actions[NSIG];
bool installed[NSIG] = {};

// Installs a handler unless the signal was ignored when the program started (a
// background job ignores SIGINT and SIGQUIT, nohup SIGHUP): those stay ignored.
void Take(int sig, void (*handler)(int), int flags) {
  sigaction(sig, nullptr, &previous_actions[sig]);
  if (previous_actions[sig].sa_handler == SIG_IGN && sig != SIGCONT && sig != SIGWINCH) return;
  Install(sig, handler, flags);
  installed[sig] = true;
}

void InstallInterrupts() {
  if (installed[SIGINT]) Install(SIGINT, TerminatingSignal, 0);
  if (installed[SIGQUIT]) Install(SIGQUIT, TerminatingSignal, 0);
}

}  // namespace

void Prepare(const Options& session_options) {
  options = session_options;
  end_requested = 0;
  end_signal = 0;
  if (wake_pipe[0] < 0 && pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) < 0) {
    wake_pipe[0] = wake_pipe[1] = -1;
  }
}

bool Open(std::string* error, const Options& session_options) {
  if (tty_fd >= 0) {
    if (error) *error = "the terminal is already taken over";
    return false;
  }
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = std::string("cannot open /dev/tty: ") + std::strerror(errno);
    return false;
  }
  if (tcgetattr(fd, &original_termios) < 0) {
    if (error) *error = std::string("/dev/tty is not a terminal: ") + std::strerror(errno);
    close(fd);
    return false;
  }
  Prepare(session_options);
  if (wake_pipe[0] < 0) {
    if (error) *error = std::string("cannot create a pipe: ") + std::strerror(errno);
    close(fd);
    return false;
  }
  raw_termios = original_termios;
  raw_termios.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw_termios.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw_termios.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw_termios.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw_termios.c_cflag |= CS8;
  raw_termios.c_cc[VMIN] = 1;
  raw_termios.c_cc[VTIME] = 0;
  tty_fd = fd;
  entered = 0;
  handed_to_child = 0;
  left_screen = 0;
  screen_taken = 0;
  modes_on = 0;
  resized = 0;
  resumed = 0;
  return true;
}

void Close() {
  Restore();
  RemoveSignalHandlers();
  if (tty_fd >= 0) close(tty_fd);
  tty_fd = -1;
  for (int& end : wake_pipe) {
    if (end >= 0) close(end);
    end = -1;
  }
  farewell.length = 0;
  screen_reset.length = 0;
  margin_reset.length = 0;
}

int TerminalFd() {
  return tty_fd;
}

bool Send(std::string_view bytes) {
  const char* data = bytes.data();
  size_t left = bytes.size();
  sending = 1;
  while (left > 0) {
    if (tty_fd < 0) break;
    ssize_t n = write(tty_fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
  sending = 0;
  return left == 0;
}

bool Size(int* columns, int* rows) {
  struct winsize ws;
  if (tty_fd < 0 || ioctl(tty_fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0)
    return false;
  *columns = ws.ws_col;
  *rows = ws.ws_row;
  return true;
}
int WakeFd() {
  return wake_pipe[0];
}

void SetMarginReset(std::string_view bytes) {
  margin_reset.Set(bytes);
}

void SetScreenReset(std::string_view bytes) {
  screen_reset.Set(bytes);
}
void SetFarewell(std::string_view utf8_line) {
  farewell.Set(utf8_line);
}

void EnterRawMode() {
  if (tty_fd < 0 || entered) return;
  SetTermios(raw_termios);
  entered = 1;
}

void Enter() {
  if (tty_fd < 0) return;
  handed_to_child = 0;
  EnterRawMode();
  if (options.alternate_screen) {
    Write(screen_taken ? kRetakeScreen : kTakeScreen);
    screen_taken = 1;
  } else if (left_screen) {
    Write(kRetakeScreen);
    left_screen = 0;
  }
  Write(modes_on ? kReassertModes : kEnterModes);
  Write(kMouseOff);
  modes_on = 1;
}

bool Entered() {
  return entered != 0;
}

bool TakeBackIfInFront() {
  if (entered) return true;
  Retake();
  return entered != 0;
}

void Suspend() {
  if (tty_fd < 0) return;
  if (installed[SIGTSTP]) {
    raise(SIGTSTP);  // the handler gives the terminal back and stops the group
    return;
  }
  // SIGTSTP was ignored when the program started: no suspend.
}

void LeaveForChild() {
  if (entered || modes_on) handed_to_child = 1;
  Leave(false);
}

void Restore() {
  if (tty_fd < 0) return;
  bool was_taken = entered || screen_taken;
  Leave(true);
  if (was_taken && farewell.length > 0) {
    WriteAll(farewell.data, farewell.length);
    Write("\r\n");
    farewell.length = 0;
  }
}

void InstallSignalHandlers() {
  if (handlers_installed) return;
  for (int sig : kTerminatingSignals) Take(sig, TerminatingSignal, 0);
  Take(SIGTSTP, OnStop, SA_RESTART);
  Take(SIGCONT, OnContinue, SA_RESTART);
  Take(SIGWINCH, OnResize, SA_RESTART);
  previous_terminate = std::set_terminate(OnTerminate);
  static bool exit_hook = false;
  if (!exit_hook) {
    std::atexit(AtExit);
    exit_hook = true;
  }
  handlers_installed = true;
}

void RemoveSignalHandlers() {
  if (!handlers_installed) return;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (!installed[sig]) continue;
    sigaction(sig, &previous_actions[sig], nullptr);
    installed[sig] = false;
  }
  std::set_terminate(previous_terminate);
  handlers_installed = false;
}

void SetChildPidQuery(int (*query)()) {
  child_pid_query = query;
}

void SetChildRunning(bool running) {
  child_running = running ? 1 : 0;
  if (!handlers_installed) return;
  if (running) {
    if (installed[SIGINT]) signal(SIGINT, SIG_IGN);
    if (installed[SIGQUIT]) signal(SIGQUIT, SIG_IGN);
  } else {
    InstallInterrupts();
  }
}

Events TakeEvents() {
  // A handler sets its flag before it writes the pipe, so with no flag set there
  // is nothing to drain (and no system call is spent on asking).
  if (!resized && !resumed && !end_requested) return Events{};
  char buffer[64];
  while (wake_pipe[0] >= 0 && read(wake_pipe[0], buffer, sizeof buffer) > 0) {
  }
  Events events;
  if (resized) {
    resized = 0;
    events.resized = true;
  }
  if (resumed) {
    resumed = 0;
    events.resumed = true;
  }
  if (end_requested) {
    end_requested = 0;
    events.end_requested = true;
    events.end_signal = end_signal;
  }
  return events;
}

}  // namespace quelt::terminal_session
