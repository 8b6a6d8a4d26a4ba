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

// The asynchronous signals this program takes on its main thread (the terminal's
// stop, resume and new size, the requests to end, the timer and user signals),
// held back while a library starts a thread. A thread keeps the mask it was
// started with, so none of these ever reaches it: a handler never runs beside the
// main thread's drawing, and the stop the stop handler sends its own process
// group stops the program only once the main thread has given the terminal back.
// The faults (SIGSEGV and the like) stay open: they reach the thread that made
// them, whose handler gives the terminal back before the program ends.
class ThreadSignalsHeld : public SignalMaskChange {
 public:
  ThreadSignalsHeld()
      : SignalMaskChange(SIG_BLOCK, {SIGTSTP, SIGCONT, SIGWINCH, SIGTTIN, SIGTTOU, SIGTERM, SIGHUP,
                                     SIGINT, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU}) {}
};

}  // namespace quelt
