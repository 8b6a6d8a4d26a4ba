// Changes of the calling thread's signal mask for a scope: made on construction,
// the mask put back as it was on destruction. Safe in a signal handler.
//
// Folder src/base: uses no other folder of src.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <initializer_list>

namespace quelt {

class SignalMaskChange {
 public:
  // how: SIG_BLOCK or SIG_UNBLOCK, for the signals given.
  SignalMaskChange(int how, std::initializer_list<int> signals) {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : signals) sigaddset(&set, sig);
    pthread_sigmask(how, &set, &old_);
  }
  ~SignalMaskChange() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  SignalMaskChange(const SignalMaskChange&) = delete;
  SignalMaskChange& operator=(const SignalMaskChange&) = delete;

 private:
  sigset_t old_;
};

// SIGTTOU held back for a stretch of terminal calls (tcsetpgrp, tcsetattr): a
// process in the background then changes nothing it must not and is not stopped
// halfway (a stop inside a signal handler would swallow the SIGCONT meant to
// resume it).
class TtouBlocked : public SignalMaskChange {
 public:
  TtouBlocked() : SignalMaskChange(SIG_BLOCK, {SIGTTOU}) {}
};

}  // namespace quelt
