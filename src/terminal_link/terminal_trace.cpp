#include "terminal_link/terminal_trace.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quelt {

namespace {

// "quelt[4242]", the tag of every line of this run.
std::string& ProgramTag() {
  static std::string tag;
  return tag;
}
uint64_t trace_start_us = 0;

uint64_t MicrosecondsOf(clockid_t clock) {
  struct timespec ts;
  clock_gettime(clock, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000 + static_cast<uint64_t>(ts.tv_nsec) / 1000;
}

void AppendHex(std::string& out, uint8_t byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

bool Printable(uint8_t byte) {
  return byte >= 0x20 && byte <= 0x7E;
}

// One write() for the line, so that lines of programs appending to the same
// file never mix. A line the file takes no more of (a full disk, a pipe without
// room: the file is non-blocking so the program never stalls on its trace) is
// lost; the program goes on.
void WriteLine(const std::string& line) {
  const char* at = line.data();
  size_t left = line.size();
  while (left > 0) {
    const ssize_t n = write(trace_detail::fd, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    at += n;
    left -= static_cast<size_t>(n);
  }
}

// The wall time as 2027-01-02T15:40:01.123456Z.
std::string WallTime() {
  const uint64_t now_us = MicrosecondsOf(CLOCK_REALTIME);
  const time_t seconds = static_cast<time_t>(now_us / 1000000);
  struct tm tm;
  gmtime_r(&seconds, &tm);
  char text[64];
  const size_t length = strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
  std::snprintf(text + length, sizeof text - length, ".%06uZ",
                static_cast<unsigned>(now_us % 1000000));
  return text;
}

}  // namespace

std::string TraceEscaped(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte == '\\') {
      out += "\\\\";
    } else if (Printable(byte)) {
      out += c;
    } else {
      AppendHex(out, byte);
    }
  }
  return out;
}

std::string OpenTrace(std::string_view program, std::string_view version) {
  CloseTrace();
  const char* name = std::getenv(kTraceVariable);
  if (name == nullptr || *name == '\0') return {};
  std::string path = name;
  // The programs started later run in other directories.
  if (path[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) != nullptr) {
      path = std::string(cwd) + "/" + path;
      setenv(kTraceVariable, path.c_str(), 1);
    }
  }
  const int fd =
      open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
  std::string reason;
  if (fd < 0) {
    reason = std::strerror(errno);
  } else if (isatty(fd)) {
    close(fd);
    reason = "it is a terminal";
  }
  if (!reason.empty()) {
    return std::string(program) + ": cannot write the trace to " + TraceEscaped(name) + ": " +
           reason + "; running without a trace";
  }
  trace_detail::fd = fd;
  trace_start_us = MicrosecondsOf(CLOCK_MONOTONIC);
  const std::string pid = std::to_string(getpid());
  ProgramTag() = TraceEscaped(program) + "[" + pid + "]";
  WriteLine("# " + TraceEscaped(program) + " " + TraceEscaped(version) + " pid " + pid +
            " started " + WallTime() + "\n");
  return {};
}

void CloseTrace() {
  if (trace_detail::fd < 0) return;
  close(trace_detail::fd);
  trace_detail::fd = -1;
}

void TraceLine(std::string_view what, std::string_view text) {
  if (!TraceOn()) return;
  const uint64_t since = MicrosecondsOf(CLOCK_MONOTONIC) - trace_start_us;
  char time[32];
  std::snprintf(time, sizeof time, "%llu.%06u ", static_cast<unsigned long long>(since / 1000000),
                static_cast<unsigned>(since % 1000000));
  std::string line = time + ProgramTag() + " ";
  line.append(what);
  line += ' ';
  for (char c : text) {
    if (Printable(static_cast<uint8_t>(c))) {
      line += c;
    } else {
      AppendHex(line, static_cast<uint8_t>(c));
    }
  }
  line += '\n';
  WriteLine(line);
}

}  // namespace quelt
