/*
 * Runs a program on a pseudo-terminal and plays the terminal on the master side. The constructor
 * prepares everything before it forks, so the child has only setup calls left before execve.
 * ReadOnce is the one place that takes in output: it hands each piece to the observer, the
 * collected output and the emulated screen, sends back the emulator's replies and then checks
 * whether the program has ended. The waits are loops around it, so screen and exit state advance
 * only while one of them, Pump or a blocked Send runs. There is no locking, so one thread must
 * make the calls.
 */
#include "support/pty_terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace quelt::testing {

namespace {

// Reads errno, so it must be called straight after the call that failed.
std::runtime_error SystemError(const char* what) {
  return std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

std::string BuiltProgram(std::string_view name) {
  return std::string(QUELT_BUILD_DIR) + "/" + std::string(name);
}

PtyTerminal::PtyTerminal(PtyOptions options) : screen_(options.columns, options.rows) {
  // O_NOCTTY keeps this terminal from becoming the test process's own. O_CLOEXEC keeps the master
  // out of the program, where an extra copy would stop HangUp from hanging up the terminal.
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) throw SystemError("posix_openpt");
  // Never block on the program: a full input queue is met by reading its output.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  if (grantpt(master_) < 0 || unlockpt(master_) < 0) throw SystemError("grantpt");
  const char* slave_name = ptsname(master_);
  if (slave_name == nullptr) throw SystemError("ptsname");
  // Copied because ptsname returns a static buffer that a later call may overwrite.
  std::string slave_path = slave_name;
  // Held open for the object's whole life: the settings can still be read once the program has
  // closed its side, and its last output can still be read from the master.
  slave_ = open(slave_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) throw SystemError("open pty");
  struct winsize ws = {};
  ws.ws_col = static_cast<unsigned short>(options.columns);
  ws.ws_row = static_cast<unsigned short>(options.rows);
  ioctl(master_, TIOCSWINSZ, &ws);
  tcgetattr(slave_, &initial_termios_);
  screen_.SetAnswers(options.answers);
  screen_.SetUtf8(options.utf8);
  // Goes straight to the emulator, so it appears neither in Output() nor at the observer.
  screen_.Feed(options.initial_screen);

  // Everything the child needs is prepared before fork.
  std::map<std::string, std::string> env;
  // The layers are applied in order: inherited variables, the harness's defaults, options.env,
  // then unset_env. A name in both of the last two therefore ends up removed.
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    size_t eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  env["TERM"] = "xterm-256color";
  env["COLORTERM"] = "truecolor";
  for (const char* name : {"LC_ALL", "LC_CTYPE", "NO_COLOR", "QUELT_COLORS"}) env.erase(name);
  env["LANG"] = "C.UTF-8";
  // QUELT's own folder is the working directory (QUELT_HOME, the classic layout
  // that keeps QUELT.CFG and DMP together) unless the test names another or
  // removes it; the configuration folder of the user running the tests is never
  // reached.
  env.erase("XDG_CONFIG_HOME");
  env.erase("QUELT_HOME");
  if (!options.cwd.empty()) env["QUELT_HOME"] = options.cwd;
  for (const auto& [name, value] : options.env) env[name] = value;
  for (const std::string& name : options.unset_env) env.erase(name);
  // The strings are all in place before any pointer to them is taken, since a growing vector moves
  // its strings and would leave the pointers dangling. The arguments below follow the same order.
  std::vector<std::string> env_strings;
  for (const auto& [name, value] : env) env_strings.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> arg_strings = {options.program};
  arg_strings.insert(arg_strings.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (std::string& s : arg_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  pid_ = fork();
  if (pid_ < 0) throw SystemError("fork");
  if (pid_ == 0) {
    // Only a session leader without a controlling terminal can acquire one, so this comes before
    // the open, which leaves out O_NOCTTY on purpose.
    setsid();
    int fd = open(slave_path.c_str(), O_RDWR);  // becomes the controlling terminal
    if (fd < 0) _exit(126);
    ioctl(fd, TIOCSCTTY, 0);
    dup2(fd, 0);
    dup2(fd, 1);
    dup2(fd, 2);
    if (fd > 2) close(fd);
    // A blocked signal mask and ignored signals survive execve. Both are reset so that the program
    // starts the same way however the tests were launched; the requested ignores must come after
    // the reset.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
    for (int sig : options.ignored_signals) signal(sig, SIG_IGN);
    if (options.file_size_limit > 0) {
      struct rlimit limit = {options.file_size_limit, options.file_size_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) < 0) _exit(126);
    }
    if (options.open_files_limit > 0) {
      // Inherited descriptors would use up part of the limit. With a limit of 10 the program has
      // 0, 1 and 2 taken and exactly 7 left to open.
      if (close_range(3, ~0U, 0) < 0) _exit(126);
      struct rlimit limit = {options.open_files_limit, options.open_files_limit};
      if (setrlimit(RLIMIT_NOFILE, &limit) < 0) _exit(126);
    }
    if (options.drop_permission_override) {
      // Out of the bounding set, the capabilities are not given back by execve
      // even to a program run by root.
      prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
      prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
    }
    // Done before execve, which does no PATH search, so a relative program path is resolved from
    // the new directory.
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) < 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
}

// SIGKILL cannot be caught or ignored, so the blocking waitpid returns. Once exited_ is set the
// pid has been reaped and may belong to another process, which is why it is not signalled then.
PtyTerminal::~PtyTerminal() {
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &wait_status_, 0);
  }
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
}

// Send and ReadOnce call each other: a full input queue makes Send read output, and output may
// contain a question whose answer is sent from there. Other write errors, such as the closed
// master after HangUp, drop the remaining bytes silently.
void PtyTerminal::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        ReadOnce(10);  // the program is busy writing; take its output first
        continue;
      }
      return;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void PtyTerminal::Resize(int columns, int rows) {
  // The emulator changes first, so a repaint prompted by SIGWINCH lands on a screen that already
  // has the new size.
  screen_.Resize(columns, rows);
  struct winsize ws = {};
  ws.ws_col = static_cast<unsigned short>(columns);
  ws.ws_row = static_cast<unsigned short>(rows);
  ioctl(master_, TIOCSWINSZ, &ws);  // the kernel sends SIGWINCH to the foreground group
}

void PtyTerminal::Signal(int sig) {
  if (pid_ > 0 && !exited_) kill(pid_, sig);
}

void PtyTerminal::HangUp() {
  if (master_ >= 0) close(master_);
  // poll skips a negative descriptor, so later waits still sleep and reap the program but read
  // nothing.
  master_ = -1;
}

void PtyTerminal::ReadOnce(int timeout_ms) {
  struct pollfd pfd = {master_, POLLIN, 0};
  int ready = poll(&pfd, 1, timeout_ms);
  if (ready > 0 && (pfd.revents & POLLIN)) {
    char buffer[8192];
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) {
      std::string_view bytes(buffer, static_cast<size_t>(n));
      if (observer_) observer_(bytes, std::chrono::steady_clock::now());
      output_.append(bytes);
      screen_.Feed(bytes);
      std::string replies = screen_.TakeReplies();
      if (!replies.empty()) Send(replies);
    }
  }
  Reap();
}

void PtyTerminal::Reap() {
  if (pid_ <= 0 || exited_) return;
  if (waitpid(pid_, &wait_status_, WNOHANG) == pid_) exited_ = true;
}

// Output only grows, so an unchanged size means that nothing was left to read. With 20000 bytes
// waiting it takes at least three reads of up to 8192, then one that finds nothing.
void PtyTerminal::Pump() {
  size_t before;
  do {
    before = output_.size();
    ReadOnce(0);
  } while (output_.size() != before);
}

// The predicate is checked before the clock, so a condition that already holds succeeds even with
// a zero deadline.
bool PtyTerminal::WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds deadline) {
  auto end = std::chrono::steady_clock::now() + deadline;
  Pump();
  while (!pred()) {
    auto now = std::chrono::steady_clock::now();
    if (now >= end) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
    // Output wakes the wait at once; the short cap notices a process that ended.
    ReadOnce(static_cast<int>(left < 50 ? left + 1 : 50));
    Pump();
  }
  return true;
}

bool PtyTerminal::WaitForText(std::string_view cp437_text, std::chrono::milliseconds deadline) {
  return WaitUntil([&] { return screen_.Contains(cp437_text); }, deadline);
}

bool PtyTerminal::ProgramIdle() const {
  if (master_ >= 0) {
    int unread = 0;
    if (ioctl(master_, FIONREAD, &unread) == 0 && unread > 0) return false;
  }
  if (pid_ <= 0 || exited_) return true;
  std::error_code ec;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid_) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
    std::ifstream in(task.path() / "stat");
    std::string stat;
    std::getline(in, stat);
    // "pid (name) S ...": the state follows the name, which may hold blanks.
    const size_t name_end = stat.rfind(')');
    // A thread that ended after the listing gives an empty line and is skipped. In "12 (a b) S 1"
    // the bracket is at index 7 and the state at 9.
    if (name_end == std::string::npos || name_end + 2 >= stat.size()) continue;
    const char state = stat[name_end + 2];
    if (state == 'R' || state == 'D') return false;
  }
  return true;
}

bool PtyTerminal::WaitForQuiet(std::chrono::milliseconds quiet,
                               std::chrono::milliseconds deadline) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + deadline;
  Pump();
  size_t seen = output_.size();
  auto changed_at = Clock::now();
  while (true) {
    const auto now = Clock::now();
    if (output_.size() != seen) {
      seen = output_.size();
      changed_at = now;
    }
    // Still busy after a quiet period: it may write more, look again shortly.
    auto next = changed_at + quiet;
    // With the last output at 100 ms and a quiet time of 150 ms, the program is first examined at
    // 250 ms, then about every 10 ms while it is busy. New output starts the period again.
    if (now >= next) {
      if (ProgramIdle()) return true;
      next = now + std::chrono::milliseconds(10);
    }
    if (now >= end) return false;
    const auto wait = std::min(end, next) - now;
    ReadOnce(static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()) + 1);
    Pump();
  }
}

// Both waits draw on one deadline. The predicate is asked again after the quiet period because
// later painting may have undone it; if so, the loop starts over.
bool PtyTerminal::WaitUntilSettled(const std::function<bool()>& pred,
                                   std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !WaitUntil(pred, left)) return false;
    const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (rest.count() <= 0 || !WaitForQuiet(kPtyQuiet, rest)) return false;
    if (pred()) return true;
  }
}

bool PtyTerminal::WaitForExit(std::chrono::milliseconds deadline) {
  bool ended = WaitUntil([&] { return exited_; }, deadline);
  // Output written just before the end may still be in the terminal when the process is reaped.
  Pump();
  return ended;
}

struct termios PtyTerminal::CurrentTermios() const {
  struct termios t {};
  tcgetattr(slave_, &t);
  return t;
}

// Line speeds are not compared, only the four mode fields and the control characters.
bool PtyTerminal::TermiosRestored() const {
  struct termios now = CurrentTermios();
  const struct termios& was = initial_termios_;
  return now.c_iflag == was.c_iflag && now.c_oflag == was.c_oflag && now.c_cflag == was.c_cflag &&
         now.c_lflag == was.c_lflag && std::memcmp(now.c_cc, was.c_cc, sizeof now.c_cc) == 0;
}

}  // namespace quelt::testing
