// Ownership of the controlling terminal: opening /dev/tty, one enter/leave pair
// used by start, end, signals, suspend/resume and child programs, and giving the
// terminal back exactly as it was found on every way out (normal end, SIGTERM,
// SIGHUP, SIGINT, SIGQUIT, fatal signals, an uncaught exception, exit()).
//
// Everything a signal handler needs (the original termios, the byte sequences)
// is prepared ahead, so the handlers use only async-signal-safe calls. Signals
// that the waits must notice (resize, resume) are written to a self-pipe.
#pragma once

#include <string>
#include <string_view>

namespace quelt::terminal_session {

// Opens /dev/tty (close-on-exec) and saves its termios. False with *error set
// when the process has no terminal.
bool Open(std::string* error);
// Gives the terminal back (if taken) and closes it.
void Close();
int TerminalFd();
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
// stays, so what the child writes appears over the screen.
void LeaveForChild();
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

struct Events {
  bool resized = false;
  bool resumed = false;
};
// Drains the signal pipe and reports what happened since the last call.
Events TakeEvents();

}  // namespace quelt::terminal_session
