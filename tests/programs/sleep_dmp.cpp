// A stand-in player that plays until it is stopped, for end-to-end tests of
// signals that arrive while QUELT runs a child. It takes the terminal into raw
// mode as a player does, shows one line, appends "start <pid>" to the file named
// by SLEEP_DMP_LOG and then waits. SIGTERM, SIGHUP, SIGINT or SIGQUIT is logged
// as "signal <number>"; the terminal gets its settings back and the program ends
// by that signal. A "q" typed ends it normally, logged as "end".
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

int log_fd = -1;
struct termios saved_termios;
bool termios_saved = false;

void LogLine(const char* text) {
  if (log_fd < 0) return;
  ssize_t ignored = write(log_fd, text, std::strlen(text));
  (void)ignored;
}

// Async-signal-safe: a decimal number without the C library.
void LogNumber(const char* prefix, long value) {
  char buffer[64];
  size_t n = 0;
  for (const char* p = prefix; *p != '\0'; ++p) buffer[n++] = *p;
  char digits[24];
  size_t d = 0;
  do {
    digits[d++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (d > 0) buffer[n++] = digits[--d];
  buffer[n++] = '\n';
  if (log_fd >= 0) {
    ssize_t ignored = write(log_fd, buffer, n);
    (void)ignored;
  }
}

void OnSignal(int sig) {
  LogNumber("signal ", sig);
  if (termios_saved) tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

int main() {
  const char* log_path = std::getenv("SLEEP_DMP_LOG");
  if (log_path == nullptr || *log_path == '\0') return 3;
  log_fd = open(log_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (log_fd < 0) return 3;
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) signal(sig, OnSignal);
  if (tcgetattr(STDIN_FILENO, &saved_termios) == 0) {
    termios_saved = true;
    struct termios raw = saved_termios;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  const char line[] = "\r\nsleep_dmp playing\r\n";
  ssize_t ignored = write(STDOUT_FILENO, line, sizeof line - 1);
  (void)ignored;
  LogNumber("start ", static_cast<long>(getpid()));
  for (;;) {
    char c;
    ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n == 0 || (n < 0 && errno != EINTR)) pause();
    if (n == 1 && c == 'q') break;
  }
  if (termios_saved) tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
  LogLine("end\n");
  return 0;
}
