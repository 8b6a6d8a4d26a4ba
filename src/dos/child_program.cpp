// Starting host programs for RunChild, directly and never through a shell.
#include "dos/child_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/handover.h"
#include "base/signal_mask.h"
#include "dos/dos.h"
#include "dos/environment.h"

extern char** environ;

namespace quelt {

namespace {
volatile sig_atomic_t running_child_pid = 0;
}  // namespace

int RunningChildPid() {
  return running_child_pid;
}

namespace {

// The host program a RunChild program path names: a DOS path, or a host path
// when it begins with '/'. Only an executable regular file qualifies; for any
// other, *reason says why (empty for an empty path).
std::optional<std::string> ProgramHostPath(const std::string& program, std::string* reason) {
  if (program.empty()) return std::nullopt;
  std::optional<std::string> host =
      program[0] == '/' ? std::optional<std::string>(program) : HostPathOf(program);
  struct stat st;
  if (!host || stat(host->c_str(), &st) != 0) {
    *reason = "File not found";
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) {
    *reason = "not a program file";
    return std::nullopt;
  }
  if (access(host->c_str(), X_OK) != 0) {
    *reason = std::strerror(errno);
    return std::nullopt;
  }
  return host;
}

// After a stop report: whether the child is still stopped a moment later. A
// shell's fg continues the whole job one process after the other, so this
// process may run again while the child's continue is on its way; that stop is
// over and is not taken as the child's own.
bool StillStopped(pid_t pid) {
  struct timespec pause = {0, 20 * 1000 * 1000};
  while (nanosleep(&pause, &pause) < 0 && errno == EINTR) {
  }
  int status = 0;
  pid_t seen = waitpid(pid, &status, WNOHANG | WCONTINUED);
  return !(seen == pid && WIFCONTINUED(status));
}

// The child stopped while this process runs: it was stopped alone (a stop
// signal sent to it, a terminal read while in the background). This process
// stops with it, so the user's shell sees the job stopped and gets its prompt
// back (the stop handler stops the whole process group; in an orphaned group
// nothing stops); once resumed, the child is continued and has the terminal's
// foreground, as a shell's fg gives it. A child stopped together with this
// process was continued with it and is never reported here.
void ContinueStoppedChild(pid_t pid, int tty) {
  raise(SIGTSTP);
  pid_t group = getpgid(pid);
  if (tty >= 0 && group > 0 && group != getpgrp() && tcgetpgrp(tty) == getpgrp()) {
    TtouBlocked ttou;
    tcsetpgrp(tty, group);
  }
  if (group > 0 && group != getpgrp()) {
    kill(-group, SIGCONT);
  } else {
    kill(pid, SIGCONT);
  }
}

// Everything a child left in the report pipe; the write end is closed here
// already, so this never waits for a program the child left running.
std::string ReadReport(int fd) {
  std::string bytes;
  char buf[512];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      bytes.append(buf, static_cast<size_t>(n));
      if (bytes.size() > 4096) break;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  return bytes;
}

// Whether entry (NAME=value) sets the variable name.
bool Sets(std::string_view entry, std::string_view name) {
  return entry.size() > name.size() && entry.substr(0, name.size()) == name &&
         entry[name.size()] == '=';
}

// The attributes a child starts with: every signal at its default and none
// blocked, whatever the shell set for itself.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    posix_spawnattr_init(&attr_);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr_, &all);
    posix_spawnattr_setsigmask(&attr_, &none);
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

// While the child runs, Ctrl+C and Ctrl+\ are the child's alone.
class InterruptsIgnored {
 public:
  InterruptsIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &old_int_);
    sigaction(SIGQUIT, &ignore, &old_quit_);
  }
  ~InterruptsIgnored() {
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGQUIT, &old_quit_, nullptr);
  }
  InterruptsIgnored(const InterruptsIgnored&) = delete;
  InterruptsIgnored& operator=(const InterruptsIgnored&) = delete;

 private:
  struct sigaction old_int_ {};
  struct sigaction old_quit_ {};
};

// The child's environment: this one, without the variables withheld from it,
// with the aliases and program drives of this run handed over (when asked for)
// and, when a report
// is asked for, the report pipe: its read end stays here (close-on-exec), its
// write end is inherited by the child alone and closed here once the child has
// started.
class ChildEnvironment {
 public:
  ChildEnvironment(bool with_names, bool with_report, std::span<const std::string_view> withheld) {
    errno = 0;
    // -1 also when there are no names to hand over
    names_fd_ = with_names ? ExportDosNames() : -1;
    if (with_names && names_fd_ < 0) NoteOpenError();
    if (with_report) OpenReportPipe();
    for (char** e = environ; *e; ++e) {
      bool keep = !Sets(*e, kDosNamesVariable) && !Sets(*e, kChildReportVariable) &&
                  !std::string_view(*e).starts_with(kProgramDriveVariable);
      for (std::string_view name : withheld) keep = keep && !Sets(*e, name);
      if (keep) envp_.push_back(*e);
    }
    if (names_fd_ >= 0) {
      names_setting_ = std::string(kDosNamesVariable) + "=" + std::to_string(names_fd_);
      envp_.push_back(names_setting_.data());
    }
    if (with_names) {
      drive_settings_ = ProgramDriveSettings();
      for (std::string& setting : drive_settings_) envp_.push_back(setting.data());
    }
    if (report_write_ >= 0) {
      report_setting_ = std::string(kChildReportVariable) + "=" + std::to_string(report_write_);
      envp_.push_back(report_setting_.data());
    }
    envp_.push_back(nullptr);
  }
  ~ChildEnvironment() {
    ChildStarted();
    if (report_read_ >= 0) close(report_read_);
  }
  ChildEnvironment(const ChildEnvironment&) = delete;
  ChildEnvironment& operator=(const ChildEnvironment&) = delete;

  char* const* envp() const { return envp_.data(); }
  // Closes what the child alone keeps open, once it has started (or failed to).
  void ChildStarted() {
    if (names_fd_ >= 0) close(names_fd_);
    if (report_write_ >= 0) close(report_write_);
    names_fd_ = report_write_ = -1;
  }
  // What the child left in the report pipe, once it has ended.
  std::string Report() const { return report_read_ >= 0 ? ReadReport(report_read_) : ""; }
  // EMFILE or ENFILE when a descriptor the child is to get could not be opened
  // (the child would miss the names or the report), else 0.
  int OpenError() const { return open_error_; }

 private:
  void NoteOpenError() {
    if (errno == EMFILE || errno == ENFILE) open_error_ = errno;
  }
  void OpenReportPipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return NoteOpenError();
    report_write_ = fcntl(ends[1], F_DUPFD, 3);  // without close-on-exec
    if (report_write_ < 0) NoteOpenError();
    close(ends[1]);
    if (report_write_ < 0) {
      close(ends[0]);
      return;
    }
    report_read_ = ends[0];
    fcntl(report_read_, F_SETFL, O_NONBLOCK);
  }

  int names_fd_ = -1;
  int open_error_ = 0;
  int report_read_ = -1;
  int report_write_ = -1;
  std::string names_setting_;
  std::string report_setting_;
  std::vector<std::string> drive_settings_;
  std::vector<char*> envp_;
};

// The terminal, when this process is in front on it: a child that took it for a
// process group of its own (a shell with job control) and did not give it back
// must not leave this process behind, where its next terminal read would stop it.
int ForegroundTerminal() {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    if (isatty(fd) && tcgetpgrp(fd) == getpgrp()) return fd;
  return -1;
}

// Waits for the started child's end and gives its wait status; a child stopped
// alone is continued (ContinueStoppedChild).
int WaitForChild(pid_t pid, int tty) {
  int status = 0;
  running_child_pid = pid;
  for (;;) {
    pid_t ended = waitpid(pid, &status, WUNTRACED);
    if (ended < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (!WIFSTOPPED(status)) break;
    if (!StillStopped(pid)) continue;
    ContinueStoppedChild(pid, tty);
  }
  running_child_pid = 0;
  return status;
}

// Takes the terminal's foreground back from a child that left it elsewhere.
void TakeTerminalBack(int tty) {
  if (tty < 0 || tcgetpgrp(tty) == getpgrp()) return;
  TtouBlocked ttou;
  tcsetpgrp(tty, getpgrp());
}

// What RunChild gives for a child that ran: the status it reported, else its
// exit status, or 128 plus the signal that ended it.
int ChildResultOf(int status, const std::string& report_bytes, std::string* report) {
  int reported_status = 0;
  std::string line;
  if (report != nullptr && ParseChildReport(report_bytes, reported_status, line)) {
    *report = std::move(line);
    return reported_status;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

bool ParseChildReport(std::string_view bytes, int& status, std::string& line) {
  size_t end = bytes.find('\n');
  if (end == std::string_view::npos) return false;
  std::string_view text = bytes.substr(0, end);
  size_t space = text.find(' ');
  std::string_view number = text.substr(0, space);
  if (number.empty() || number.size() > 4) return false;
  int value = 0;
  for (char ch : number) {
    if (ch < '0' || ch > '9') return false;
    value = value * 10 + (ch - '0');
  }
  status = value;
  line = space == std::string_view::npos ? std::string() : std::string(text.substr(space + 1));
  return true;
}

int SpawnChild(const ChildRun& run, std::string* report,
               std::span<const std::string_view> withheld) {
  std::string reason;
  std::optional<std::string> host = ProgramHostPath(run.program, &reason);
  if (!host) {
    if (report != nullptr) *report = reason;
    return -1;
  }
  std::string tail = run.tail;
  char* argv[3] = {host->data(), tail.empty() ? nullptr : tail.data(), nullptr};
  SpawnAttributes attributes;
  InterruptsIgnored interrupts;
  // The user's own interpreter (F7) runs the user's own programs: nothing meant
  // for this program's own children reaches them, no aliases or drives and none
  // of the withheld variables. Only the bundled interpreter gets the report
  // descriptor there, to tell why it could not start the user's shell: it takes
  // the descriptor and its variable out of reach before it starts the shell.
  const bool own_interpreter = run.for_user && BundledCommandInterpreter() == *host;
  ChildEnvironment environment(!run.for_user,
                               report != nullptr && (!run.for_user || own_interpreter),
                               run.for_user ? withheld : std::span<const std::string_view>());
  if (environment.OpenError() != 0) {
    // Started without them, the child would fail for reasons it cannot tell.
    if (report != nullptr) *report = std::strerror(environment.OpenError());
    return -1;
  }
  const int tty = ForegroundTerminal();

  pid_t pid = -1;
  const int rc =
      posix_spawn(&pid, host->c_str(), nullptr, attributes.get(), argv, environment.envp());
  environment.ChildStarted();
  if (rc != 0) {
    if (report != nullptr) *report = std::strerror(rc);
    return -1;
  }
  const int status = WaitForChild(pid, tty);
  TakeTerminalBack(tty);
  return ChildResultOf(status, environment.Report(), report);
}

}  // namespace quelt
