// What the end-to-end tests ask of processes: a command line run to its end,
// the children of a process a test started, whether one still runs, and how
// often its threads slept. Every reading of a process's state from /proc is here.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quelt::testing {

// A word quoted for /bin/sh: it stays one word, whatever it holds.
inline std::string ShellQuoted(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A command line run by /bin/sh to its end: its exit status (-1 when it did not
// exit) and what it wrote to standard output and error.
struct Outcome {
  int status = -1;
  std::string output;
};

inline Outcome Shell(const std::string& command) {
  Outcome outcome;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return outcome;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) outcome.output.append(buffer, n);
  const int status = pclose(pipe);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

// What /proc/PID/NAME holds (stat, comm, ...), or empty when the process is
// gone: also when it went between the open and the read, which then fails with
// ESRCH (a stream would throw there).
inline std::string ProcessFile(pid_t pid, const char* name) {
  const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buffer[1024];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      text.clear();
      break;
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

// The line of /proc/PID/stat, or empty when the process is gone.
inline std::string ProcessStatLine(pid_t pid) {
  return ProcessFile(pid, "stat");
}

// The state letter of a process from /proc (R, S, T, Z, ...), or 0 when it is gone.
inline char ProcessState(pid_t pid, pid_t* parent = nullptr) {
  const std::string text = ProcessStatLine(pid);
  size_t close = text.rfind(')');
  char state = 0;
  int ppid = 0;
  if (close == std::string::npos ||
      std::sscanf(text.c_str() + close + 1, " %c %d", &state, &ppid) != 2)
    return 0;
  if (parent != nullptr) *parent = ppid;
  return state;
}

// Whether a process runs (or is stopped); false when it is gone or only a
// zombie is left.
inline bool ProcessAlive(pid_t pid) {
  const char state = ProcessState(pid);
  return state != 0 && state != 'Z' && state != 'X';
}

// The living processes whose parent is pid.
inline std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> children;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return children;
  while (dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    pid_t ppid = 0;
    if (pid > 0 && ProcessAlive(pid) && ProcessState(pid, &ppid) != 0 && ppid == parent)
      children.push_back(pid);
  }
  closedir(proc);
  return children;
}

// A process of a program of that name (its comm) whose working directory is dir;
// 0 when there is none.
inline pid_t ProcessIn(const std::string& name, const std::filesystem::path& dir) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return 0;
  pid_t found = 0;
  while (dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0 || ProcessFile(pid, "comm") != name + "\n") continue;
    std::error_code ec;
    if (std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/cwd", ec) == dir) {
      found = pid;
      break;
    }
  }
  closedir(proc);
  return found;
}

// The /proc/PID/stat lines of a process and of every living process under it, one a
// line, for a failure's message.
inline std::string ProcessTree(pid_t pid) {
  std::string out = ProcessStatLine(pid) + "\n";
  for (pid_t child : ChildrenOf(pid)) out += ProcessTree(child);
  return out;
}

// How often the threads of a process went to sleep so far, all added up (their
// voluntary context switches): each sleep ends in a wake-up. -1 when it is gone.
inline long ProcessSleeps(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr) return -1;
  long sleeps = 0;
  constexpr std::string_view kField = "\nvoluntary_ctxt_switches:";
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string status =
        ProcessFile(pid, ("task/" + std::string(entry->d_name) + "/status").c_str());
    const size_t at = status.find(kField);
    if (at != std::string::npos) sleeps += std::atol(status.c_str() + at + kField.size());
  }
  closedir(dir);
  return sleeps;
}

}  // namespace quelt::testing
