// A child program for the end-to-end tests. It appends what it was started
// with to the file named by QUELT_RECORD_FILE: the argument count, each
// argument, the working directory and whether SIGINT and SIGQUIT were at their
// default dispositions. QUELT_RECORD_SIGNAL_PARENT=1 makes it send SIGINT and
// SIGQUIT to its parent first; QUELT_RECORD_TAKE_TERMINAL=1 makes it take the
// terminal for a process group of its own and keep it; it exits with the code in
// QUELT_RECORD_EXIT.
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  const char* file = std::getenv("QUELT_RECORD_FILE");
  if (file == nullptr) return 99;
  const char* signal_parent = std::getenv("QUELT_RECORD_SIGNAL_PARENT");
  if (signal_parent && std::strcmp(signal_parent, "1") == 0) {
    kill(getppid(), SIGINT);
    kill(getppid(), SIGQUIT);
  }
  const char* take_terminal = std::getenv("QUELT_RECORD_TAKE_TERMINAL");
  if (take_terminal && std::strcmp(take_terminal, "1") == 0) {
    signal(SIGTTOU, SIG_IGN);
    setpgid(0, 0);
    tcsetpgrp(STDIN_FILENO, getpgrp());
    signal(SIGTTOU, SIG_DFL);
  }
  FILE* out = std::fopen(file, "a");
  if (out == nullptr) return 98;
  std::fprintf(out, "argc=%d\n", argc);
  for (int i = 1; i < argc; ++i) std::fprintf(out, "arg=%s\n", argv[i]);
  char cwd[PATH_MAX];
  std::fprintf(out, "cwd=%s\n", getcwd(cwd, sizeof cwd) ? cwd : "?");
  struct sigaction act;
  sigaction(SIGINT, nullptr, &act);
  std::fprintf(out, "sigint=%s\n", act.sa_handler == SIG_DFL ? "default" : "changed");
  sigaction(SIGQUIT, nullptr, &act);
  std::fprintf(out, "sigquit=%s\n", act.sa_handler == SIG_DFL ? "default" : "changed");
  std::fclose(out);
  const char* code = std::getenv("QUELT_RECORD_EXIT");
  return code ? std::atoi(code) : 0;
}
