// Asks the terminal it runs in about its state and writes the answers to a file,
// one a line, for the end-to-end tests on a real terminal:
//
//   mode N P     the DECRQM answer for private mode N (1 set, 2 reset, 0 unknown)
//   colour N rgb:RRRR/GGGG/BBBB   palette entry N as the terminal reports it (OSC 4)
//   cursor ROW COLUMN             the cursor position report
//   style N                       the cursor style (DECRQSS of DECSCUSR: 0-6)
//
// Usage: terminal_probe FILE [MODE...]; without modes a standard set is asked.
// The questions end with a device attributes request, which every terminal
// answers: what has not been answered by then is not known to the terminal.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

long long NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// A DECRQM answer: ESC [ ? mode ; value $ y.
bool ParseMode(const std::string& reply, int* mode, int* value) {
  int end = 0;
  return std::sscanf(reply.c_str(), "\x1b[?%d;%d$y%n", mode, value, &end) == 2 && end > 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: terminal_probe FILE [MODE...]\n");
    return 2;
  }
  std::vector<int> modes;
  for (int i = 2; i < argc; ++i) modes.push_back(std::atoi(argv[i]));
  if (modes.empty())
    modes = {1, 7, 9, 12, 13, 25, 66, 1000, 1002, 1003, 1005, 1006, 1015, 1036, 1049, 2004};

  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    std::perror("terminal_probe: /dev/tty");
    return 1;
  }
  struct termios saved, raw;
  tcgetattr(fd, &saved);
  raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &raw);

  std::string questions;
  for (int mode : modes) questions += "\x1b[?" + std::to_string(mode) + "$p";
  for (int colour = 0; colour < 16; ++colour)
    questions += "\x1b]4;" + std::to_string(colour) + ";?\x1b\\";
  questions += "\x1bP$q q\x1b\\\x1b[6n\x1b[c";
  if (write(fd, questions.data(), questions.size()) < 0) return 1;

  std::string replies;
  const long long give_up = NowMs() + 3000;
  for (;;) {
    // Device attributes end the answers: ESC [ ? ... c.
    size_t da = replies.find("\x1b[?");
    bool done = false;
    while (da != std::string::npos) {
      size_t end = replies.find_first_not_of("0123456789;", da + 3);
      if (end != std::string::npos && replies[end] == 'c') {
        done = true;
        break;
      }
      da = replies.find("\x1b[?", da + 3);
    }
    if (done) break;
    long long left = give_up - NowMs();
    if (left <= 0) break;
    struct pollfd pfd = {fd, POLLIN, 0};
    if (poll(&pfd, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[1024];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) replies.append(buffer, static_cast<size_t>(n));
  }
  tcsetattr(fd, TCSANOW, &saved);
  close(fd);

  FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) return 1;
  size_t at = 0;
  while ((at = replies.find('\x1b', at)) != std::string::npos) {
    size_t next = replies.find('\x1b', at + 1);
    std::string reply =
        replies.substr(at, next == std::string::npos ? std::string::npos : next - at);
    // The ST of an OSC answer is ESC \: keep it with its answer.
    if (next != std::string::npos && next + 1 < replies.size() && replies[next + 1] == '\\') {
      next = replies.find('\x1b', next + 2);
    }
    int mode = 0, value = 0, colour = 0, row = 0, column = 0, style = 0;
    char spec[64] = {};
    if (ParseMode(reply, &mode, &value)) {
      std::fprintf(out, "mode %d %d\n", mode, value);
    } else if (std::sscanf(reply.c_str(), "\x1b]4;%d;%63[^\x1b\x07]", &colour, spec) == 2) {
      std::fprintf(out, "colour %d %s\n", colour, spec);
    } else if (std::sscanf(reply.c_str(), "\x1bP1$r%d q", &style) == 1) {
      std::fprintf(out, "style %d\n", style);
    } else if (std::sscanf(reply.c_str(), "\x1b[%d;%dR", &row, &column) == 2) {
      std::fprintf(out, "cursor %d %d\n", row, column);
    }
    at = next == std::string::npos ? replies.size() : next;
  }
  std::fclose(out);
  return 0;
}
