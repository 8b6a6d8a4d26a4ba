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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos.h"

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
// when it begins with '/'. Only an executable regular file qualifies.
std::optional<std::string> ProgramHostPath(const std::string& program) {
  if (program.empty()) return std::nullopt;
  std::optional<std::string> host =
      program[0] == '/' ? std::optional<std::string>(program) : HostPathOf(program);
  if (!host) return std::nullopt;
  struct stat st;
  if (stat(host->c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(host->c_str(), X_OK) != 0)
    return std::nullopt;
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
    sigset_t ttou, old_mask;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &old_mask);
    tcsetpgrp(tty, group);
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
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

int SpawnChild(const ChildRun& run, std::string* report) {
  std::optional<std::string> host = ProgramHostPath(run.program);
  if (!host) return -1;
  std::string tail = run.tail;
  char* argv[3] = {host->data(), tail.empty() ? nullptr : tail.data(), nullptr};

  // The child starts with every signal at its default and none blocked, whatever
  // the shell set for itself.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  // While the child runs, Ctrl+C and Ctrl+\ are the child's alone.
  struct sigaction ignore {
  }, old_int{}, old_quit{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);

  // The child's environment: this one, with the aliases of this run handed over.
  int names_fd = ExportDosNames();
  std::string names_setting = std::string(kDosNamesVariable) + "=" + std::to_string(names_fd);
  std::vector<char*> envp;
  std::string_view names_prefix =
      std::string_view(names_setting).substr(0, names_setting.find('=') + 1);
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).substr(0, names_prefix.size()) != names_prefix) envp.push_back(*e);
  if (names_fd >= 0) envp.push_back(names_setting.data());
  // The report pipe: its read end stays here (close-on-exec), its write end is
  // inherited by the child alone and closed here once the child has started.
  int report_pipe[2] = {-1, -1};
  std::string report_setting;
  std::string_view report_prefix = kChildReportVariable;
  if (report != nullptr && pipe2(report_pipe, O_CLOEXEC) == 0) {
    int inherited = fcntl(report_pipe[1], F_DUPFD, 3);  // without close-on-exec
    close(report_pipe[1]);
    report_pipe[1] = inherited;
    if (inherited < 0) {
      close(report_pipe[0]);
      report_pipe[0] = -1;
    } else {
      fcntl(report_pipe[0], F_SETFL, O_NONBLOCK);
      report_setting = std::string(kChildReportVariable) + "=" + std::to_string(inherited);
    }
  }
  for (auto it = envp.begin(); it != envp.end();) {
    std::string_view e(*it);
    if (e.size() > report_prefix.size() && e.substr(0, report_prefix.size()) == report_prefix &&
        e[report_prefix.size()] == '=')
      it = envp.erase(it);
    else
      ++it;
  }
  if (!report_setting.empty()) envp.push_back(report_setting.data());
  envp.push_back(nullptr);

  // The terminal, when this process is in front on it: a child that took it for a
  // process group of its own (a shell with job control) and did not give it back
  // must not leave this process behind, where its next terminal read would stop it.
  int tty = -1;
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (isatty(fd) && tcgetpgrp(fd) == getpgrp()) {
      tty = fd;
      break;
    }
  }

  pid_t pid = -1;
  int rc = posix_spawn(&pid, host->c_str(), nullptr, &attr, argv, envp.data());
  posix_spawnattr_destroy(&attr);
  if (names_fd >= 0) close(names_fd);
  if (report_pipe[1] >= 0) close(report_pipe[1]);
  int status = 0;
  if (rc == 0) {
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
  }
  if (tty >= 0 && tcgetpgrp(tty) != getpgrp()) {
    sigset_t ttou, old_mask;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &old_mask);
    tcsetpgrp(tty, getpgrp());
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  }
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  std::string report_bytes;
  if (report_pipe[0] >= 0) {
    if (rc == 0) report_bytes = ReadReport(report_pipe[0]);
    close(report_pipe[0]);
  }
  if (rc != 0) return -1;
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

}  // namespace quelt
