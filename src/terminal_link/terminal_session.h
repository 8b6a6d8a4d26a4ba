// Ownership of the controlling terminal: opening /dev/tty, one enter/leave pair
// used by start, end, signals, suspend/resume and child programs, and giving the
// terminal back exactly as it was found on every way out (normal end, SIGTERM,
// SIGHUP, SIGINT, SIGQUIT, fatal signals, an uncaught exception, exit()).
//
// Everything a signal handler needs (the original termios, the byte sequences)
// is prepared ahead, so the handlers use only async-signal-safe calls. Signals
// that the waits must notice (resize, resume) are written to a self-pipe.
//
// Suspend and resume work in any order under a job-control shell: a suspend
// (SIGTSTP, or Ctrl+Z read as a key) gives the terminal back and stops the whole
// process group, so a wrapper shell and a child program stop with it; a resume
// takes the terminal again only when this process is in front on it. Terminal
// calls made in the handlers have SIGTTOU blocked, so a process that finds
// itself in the background is never stopped inside a handler.
//
// Uses only the C library and the kernel's terminal interface; what runs a child
// program is told by the layer above (SetChildPidQuery).
#pragma once

#include <string>
#include <string_view>

namespace quelt::terminal_session {

struct Options {
  // Enter switches to the alternate screen and the give-back leaves it. Without,
  // the picture is drawn over the screen the terminal shows and stays there (a
  // program started from QUELT draws over QUELT's alternate screen).
  bool alternate_screen = true;
  // Without alternate_screen: the screen drawn over is another program's
  // alternate screen (QUELT's). A suspend leaves it for the normal screen, where
  // the user's shell shows its prompt, and the resume takes it again.
  bool over_alternate_screen = false;
  // SIGTERM, SIGHUP, SIGINT and SIGQUIT end the process (after the give-back)
  // unless set; when set they are reported by TakeEvents as end_requested, for a
  // program that ends on its own way (the player closes its sound device first),
  // however many of them arrive.
  bool end_requests_as_events = false;
};

// Sets the options and makes the signal pipe, for a program that catches the
// signals (InstallSignalHandlers) also when it has no terminal to open. Open
// does it as well.
void Prepare(const Options& options);
// Opens /dev/tty (close-on-exec) and saves its termios. False with *error set
// when the process has no terminal.
bool Open(std::string* error, const Options& options = Options());
// Gives the terminal back (if taken) and closes it.
void Close();
// Whether raw mode and the screen are taken now (false after a suspend until
// the terminal could be taken again).
bool Entered();
// Takes the terminal again after a suspend when this process is in front on it
// (it may have been resumed in the background). True when it is taken.
bool TakeBackIfInFront();
int TerminalFd();
// Writes bytes to the terminal; false when it is gone (hang-up).
bool Send(std::string_view bytes);
// The terminal's size in cells; false when it cannot be told.
bool Size(int* columns, int* rows);
// The read end of the signal pipe: readable after SIGWINCH or SIGCONT.
int WakeFd();

// The bytes that undo what the screen owner changed (colours, cursor shape and
// visibility); sent on every leave.
void SetScreenReset(std::string_view bytes);
// The bytes that undo scroll margins a frame cut short may have left; sent when
// the screen is given back (end, signals, suspend). A child program starts
// after a whole frame, which leaves none.
void SetMarginReset(std::string_view bytes);
// A line (UTF-8) written on the normal screen after the final give-back.
void SetFarewell(std::string_view utf8_line);

// Raw mode alone (no echo, no signals from keys, 8-bit input), for questions to
// the terminal before the screen is taken.
void EnterRawMode();
// Raw mode, the alternate screen,
// application keypad, Alt as an ESC prefix and bracketed paste.
void Enter();
// Leaves raw mode and the input modes for a child program; the alternate screen
// stays, so what the child writes appears over the screen. Until the terminal is
// entered again, the final give-back (Restore, also from a signal) undoes the
// input modes and puts the settings back in case the child left them changed.
void LeaveForChild();
// Ctrl+Z read as a key: gives the terminal back and stops the process group as
// SIGTSTP does; returns once resumed, the terminal taken again when in front.
void Suspend();
// The final give-back: original termios, normal screen, default cursor and
// colours, then the farewell line. Safe to call more than once and from a
// signal handler.
void Restore();

// Installs the handlers for the terminating signals, SIGTSTP, SIGCONT and
// SIGWINCH, the terminate handler and an exit hook.
void InstallSignalHandlers();
void RemoveSignalHandlers();
// While a child program runs SIGINT and SIGQUIT are ignored (Ctrl+C belongs to
// the child), SIGTSTP stops the process without touching the terminal and a
// resume does not take the terminal back; SIGTERM and SIGHUP are passed to the
// child (through this process's group, when it leads one), which is given a
// moment to end before the terminal is given back.
void SetChildRunning(bool running);
// The process id of the child program running now, or 0; called from a signal
// handler, so it must be async-signal-safe. Registered by the layer that runs
// child programs.
void SetChildPidQuery(int (*query)());

struct Events {
  bool resized = false;
  bool resumed = false;
  bool end_requested = false;  // with Options::end_requests_as_events only
  int end_signal = 0;          // the first signal that asked for the end
};
// Drains the signal pipe and reports what happened since the last call.
Events TakeEvents();

}  // namespace quelt::terminal_session
