#include "command/child_report.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "base/handover.h"
#include "dos/child_program.h"

extern char** environ;

namespace quelt::command {

namespace {

constexpr size_t kMaxLine = 1024;  // a longer line keeps its start

int report_fd = -1;
volatile sig_atomic_t running_pid = 0;

void PassOnSignal(int sig) {
  if (running_pid > 0) kill(running_pid, sig);
}

// How long a stop waits for the program to stop first, in polls of 10 ms.
constexpr int kProgramStopPolls = 100;

// A stop of the job (Ctrl+Z, or a stop sent to its process group or passed on
// by QUELT) reaches the program and this process together. The program gives
// back what it took of the terminal in its own stop handler, which may take a
// moment on a busy machine; this process stops only once the program has
// stopped (or after that moment), so that QUELT, which waits for this process
// to stop before it stops itself, and the user's shell after it never find the
// job stopped while the program still holds the terminal. The program's state is
// looked at, not taken (WNOWAIT): the wait for its end stays whole.
void StopAfterProgram(int) {
  const int saved_errno = errno;
  const pid_t pid = running_pid;
  for (int i = 0; pid > 0 && i < kProgramStopPolls; ++i) {
    siginfo_t info;
    info.si_pid = 0;
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WEXITED | WNOHANG | WNOWAIT) < 0 &&
        errno != EINTR)
      break;
    if (info.si_pid == pid) break;
    struct timespec pause = {0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  // The stop is taken once SIGTSTP is unblocked, here; resumed, the handler is
  // put back for the next one.
  signal(SIGTSTP, SIG_DFL);
  raise(SIGTSTP);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  struct sigaction again {};
  again.sa_handler = StopAfterProgram;
  sigemptyset(&again.sa_mask);
  again.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &again, nullptr);
  errno = saved_errno;
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void Report(int status, std::string_view line) {
  if (report_fd < 0) return;
  std::string text = std::to_string(status);
  text += ' ';
  for (char ch : line) text += (ch == '\n' || ch == '\r') ? ' ' : ch;
  text += '\n';
  WriteAll(report_fd, text.data(), text.size());
  close(report_fd);
  report_fd = -1;
}

std::string TrimmedLine(std::string line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
    line.pop_back();
  return line;
}

// What is still read of the error output once the program has ended: what it
// wrote is in the pipe by then, and more would come only from a process it left
// running.
constexpr size_t kLeftoverLimit = 64 * 1024;

// Passes one read of the error output on; false at its end.
bool PassOnce(int fd, LastLineKeeper& keeper) {
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    WriteAll(STDERR_FILENO, buf, static_cast<size_t>(n));
    keeper.Feed(std::string_view(buf, static_cast<size_t>(n)));
    return true;
  }
}

// Passes the program's error output through until the program itself has
// ended, then what is left in the pipe, up to a limit and without waiting: a
// process the program left running (a daemon, a job it put in the background)
// may hold the pipe open for as long as it lives, and is not waited for.
void PassErrorOutput(int fd, pid_t pid, LastLineKeeper& keeper) {
  const int ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (ended < 0) {
    // No way to hear of the end beside the pipe: read it to its end.
    while (PassOnce(fd, keeper)) {
    }
    return;
  }
  for (;;) {
    struct pollfd fds[2] = {{fd, POLLIN, 0}, {ended, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;  // EINTR: a signal passed on
    if (fds[0].revents != 0 && !PassOnce(fd, keeper)) break;
    if (fds[1].revents != 0) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      size_t before = keeper.Seen();
      while (keeper.Seen() - before < kLeftoverLimit && PassOnce(fd, keeper)) {
      }
      break;
    }
  }
  close(ended);
}

// What is said of a program that could not be started for the reason error:
// the system's message for a descriptor that could not be opened (the process
// is at its limit of open files), else the DOS message.
std::string CannotStart(int error) {
  if (error == EMFILE || error == ENFILE) return std::strerror(error);
  return "Bad command or file name";
}

void SayCannotStart(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

void TakeReportDescriptor() {
  const char* value = std::getenv(kChildReportVariable);
  if (value == nullptr) return;
  char* end = nullptr;
  long fd = std::strtol(value, &end, 10);
  unsetenv(kChildReportVariable);
  if (end == value || *end != '\0' || fd < 3 || fd > 1 << 20) return;
  if (fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC) != 0) return;
  report_fd = static_cast<int>(fd);
  // Started by a program that waits for the report (QUELT): should that program
  // be killed, the program run here is told with SIGHUP (passed on as an end
  // signal), as a closed terminal tells it, instead of playing on unseen.
  const pid_t starter = getppid();
  if (prctl(PR_SET_PDEATHSIG, SIGHUP) == 0 && getppid() != starter) raise(SIGHUP);
}

bool Reporting() {
  return report_fd >= 0;
}

void ReportFailure(int status, std::string_view line) {
  Report(status, line);
}

void LastLineKeeper::Feed(std::string_view bytes) {
  seen_ += bytes.size();
  for (char ch : bytes) {
    if (ch == '\n') {
      std::string line = TrimmedLine(current_);
      if (line.find_first_not_of(" \t") != std::string::npos) last_ = line;
      current_.clear();
    } else if (current_.size() < kMaxLine) {
      current_ += ch;
    }
  }
}

std::string LastLineKeeper::LastLine() const {
  std::string open_line = TrimmedLine(current_);
  if (open_line.find_first_not_of(" \t") != std::string::npos) return open_line;
  return last_;
}

int RunReporting(const std::vector<std::string>& args) {
  int err[2];
  if (pipe2(err, O_CLOEXEC) != 0) {
    const std::string line = CannotStart(errno);
    SayCannotStart(line);
    Report(1, line);
    return 1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // Like a shell waiting for a command: Ctrl+C and Ctrl+\ are the program's.
  struct sigaction ignore {
  }, pass_on{}, stop{}, old_int{}, old_quit{}, old_term{}, old_hup{}, old_stop{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  pass_on.sa_handler = PassOnSignal;
  sigemptyset(&pass_on.sa_mask);
  stop.sa_handler = StopAfterProgram;
  sigemptyset(&stop.sa_mask);
  stop.sa_flags = SA_RESTART;
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);
  sigaction(SIGTERM, &pass_on, &old_term);
  sigaction(SIGHUP, &pass_on, &old_hup);
  // A stop that was ignored when this process started (no job control) stays so.
  sigaction(SIGTSTP, nullptr, &old_stop);
  if (old_stop.sa_handler != SIG_IGN) sigaction(SIGTSTP, &stop, nullptr);
  // The program starts with those signals at their defaults.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

  std::fflush(stdout);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(err[1]);
  int exit_status = 1;
  std::string last_line;
  if (rc != 0) {
    last_line = CannotStart(rc);
    SayCannotStart(last_line);
  } else {
    running_pid = pid;
    LastLineKeeper keeper;
    PassErrorOutput(err[0], pid, keeper);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    running_pid = 0;
    last_line = keeper.LastLine();
    if (WIFEXITED(status))
      exit_status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
      exit_status = 128 + WTERMSIG(status);
  }
  close(err[0]);
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  sigaction(SIGTERM, &old_term, nullptr);
  sigaction(SIGHUP, &old_hup, nullptr);
  sigaction(SIGTSTP, &old_stop, nullptr);
  Report(exit_status, last_line);
  return exit_status;
}

}  // namespace quelt::command
