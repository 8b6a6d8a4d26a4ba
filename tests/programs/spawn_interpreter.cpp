// Runs a program through the platform's child launcher, as QUELT's F7 does, and
// then reports whether this process is still the terminal's foreground process
// group (it must be, or its next terminal read would stop it).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "dos/child_program.h"
#include "dos/dos.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const char* home = std::getenv("HOME");
  quelt::InitDosDisk(home ? home : "");
  quelt::ChildRun run{argv[1], argc > 2 ? argv[2] : "", quelt::GetCurrentDir()};
  int status = quelt::SpawnChild(run);
  bool front = tcgetpgrp(STDIN_FILENO) == getpgrp();
  std::printf("\r\nCHILD ENDED %d, %s\r\n", status, front ? "IN FRONT" : "LEFT BEHIND");
  std::fflush(stdout);
  return front ? 0 : 1;
}
