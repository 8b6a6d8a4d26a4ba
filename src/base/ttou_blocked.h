// SIGTTOU held back for a stretch of terminal calls (tcsetpgrp, tcsetattr): a
// process in the background then changes nothing it must not and is not stopped
// halfway (a stop inside a signal handler would swallow the SIGCONT meant to
// resume it). Safe in a signal handler.
//
// Folder src/base: uses no other folder of src.
#pragma once

#include <signal.h>

namespace quelt {

class TtouBlocked {
 public:
  TtouBlocked() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTTOU);
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~TtouBlocked() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  TtouBlocked(const TtouBlocked&) = delete;
  TtouBlocked& operator=(const TtouBlocked&) = delete;

 private:
  sigset_t old_;
};

}  // namespace quelt
