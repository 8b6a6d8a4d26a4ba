// What the player's tests share: a scratch directory with modules written by the
// module writer, running the built `dmp` (and openmpt123) as child processes, and
// reading WAV files.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "songwriter/module_writer.h"
#include "support/scratch_dir.h"

// Under AddressSanitizer or ThreadSanitizer, which map terabytes of shadow
// memory (no address-space limit can be set) and add it to every program's
// resident size.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define UNDER_SHADOW_MEMORY_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define UNDER_SHADOW_MEMORY_SANITIZER 1
#endif
#endif

namespace quelt::player::testing {

inline std::string DmpPath() {
  return std::string(QUELT_BUILD_DIR) + "/dmp";
}

class ScratchDir {
 public:
  ScratchDir() {
    root_ = quelt::testing::MakeScratchDir("quelt-dmp");
    if (root_.empty()) throw std::runtime_error("mkdtemp failed");
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  std::string Path(const std::string& name) const { return (root_ / name).string(); }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::string path = Path(name);
    if (!songwriter::SaveBytes(path, bytes)) throw std::runtime_error("cannot write " + path);
    return path;
  }

 private:
  std::filesystem::path root_;
};

struct ProcessResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
  long max_rss_kib = 0;  // the program's peak resident memory
};

// For RunProcess's `in_child`: standard input read from `file`.
inline std::function<void()> InputFrom(const std::string& file) {
  return [file] {
    const int fd = open(file.c_str(), O_RDONLY);
    dup2(fd, STDIN_FILENO);
    close(fd);
  };
}

// Runs a program with extra environment settings (an empty value unsets), stdin
// from /dev/null, and collects its output. `in_child` runs in the child just
// before the program starts (to set a resource limit, a signal's disposition).
inline ProcessResult RunProcess(const std::vector<std::string>& argv,
                                const std::map<std::string, std::string>& env = {},
                                const std::function<void()>& in_child = {}) {
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid == 0) {
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    for (const auto& [name, value] : env) {
      if (value.empty()) {
        unsetenv(name.c_str());
      } else {
        setenv(name.c_str(), value.c_str(), 1);
      }
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (in_child) in_child();
    execvp(args[0], args.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  ProcessResult result;
  // Read both pipes to their ends; stderr is small, so reading stdout first is safe
  // only if stderr cannot fill its pipe: poll both.
  int fds[2] = {out_pipe[0], err_pipe[0]};
  std::string* sinks[2] = {&result.out, &result.err};
  bool open_fd[2] = {true, true};
  while (open_fd[0] || open_fd[1]) {
    fd_set set;
    FD_ZERO(&set);
    for (int i = 0; i < 2; ++i) {
      if (open_fd[i]) FD_SET(fds[i], &set);
    }
    if (select(std::max(fds[0], fds[1]) + 1, &set, nullptr, nullptr, nullptr) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (!open_fd[i] || !FD_ISSET(fds[i], &set)) continue;
      char buf[4096];
      ssize_t n = read(fds[i], buf, sizeof buf);
      if (n <= 0) {
        open_fd[i] = false;
        close(fds[i]);
      } else {
        sinks[i]->append(buf, static_cast<size_t>(n));
      }
    }
  }
  int wstatus = 0;
  rusage usage{};
  wait4(pid, &wstatus, 0, &usage);
  result.max_rss_kib = usage.ru_maxrss;
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return result;
}

// Starts the built player on `file` in a pseudo-terminal of 80x25, its sound going
// to `device_file` through SDL's disk driver, with the extra environment
// settings and options. Returns the child's pid (or -1) and the terminal's
// master side in `master`.
inline pid_t StartDmpInTerminal(const std::string& file, const std::string& device_file,
                                int& master, const std::map<std::string, std::string>& env = {},
                                const std::vector<std::string>& options = {}) {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", device_file.c_str(), 1);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    std::string dmp = DmpPath();
    std::vector<char*> args = {dmp.data()};
    for (const std::string& option : options) args.push_back(const_cast<char*>(option.c_str()));
    args.push_back(const_cast<char*>(file.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  return pid;
}

inline bool HaveOpenmpt123() {
  return RunProcess({"openmpt123", "--version"}).status == 0;
}

struct WavData {
  int channels = 0;
  int sample_rate = 0;
  int bits = 0;
  std::vector<int16_t> samples;
  size_t Frames() const { return channels == 0 ? 0 : samples.size() / channels; }
};

// Reads a PCM WAV file, walking its chunks (other writers put LIST chunks first).
inline WavData ReadWav(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  auto u16 = [&](size_t at) { return static_cast<uint32_t>(b[at] | b[at + 1] << 8); };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  WavData wav;
  if (b.size() < 12 || std::string(b.begin(), b.begin() + 4) != "RIFF" ||
      std::string(b.begin() + 8, b.begin() + 12) != "WAVE") {
    throw std::runtime_error(path + " is not a WAV file");
  }
  size_t at = 12;
  while (at + 8 <= b.size()) {
    std::string id(b.begin() + at, b.begin() + at + 4);
    size_t size = u32(at + 4);
    size_t body = at + 8;
    if (id == "fmt ") {
      wav.channels = static_cast<int>(u16(body + 2));
      wav.sample_rate = static_cast<int>(u32(body + 4));
      wav.bits = static_cast<int>(u16(body + 14));
    } else if (id == "data") {
      size = std::min(size, b.size() - body);
      for (size_t i = 0; i + 1 < size; i += 2) {
        wav.samples.push_back(static_cast<int16_t>(u16(body + i)));
      }
    }
    at = body + size + (size & 1);
  }
  return wav;
}

inline double MeanAbsolute(const std::vector<int16_t>& samples) {
  if (samples.empty()) return 0;
  double sum = 0;
  for (int16_t s : samples) sum += std::abs(static_cast<int>(s));
  return sum / static_cast<double>(samples.size());
}

}  // namespace quelt::player::testing
