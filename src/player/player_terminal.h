// The terminal while the player runs: keys unbuffered and unechoed from stdin, and
// (when there is a status screen) the alternate screen with the cursor hidden on
// stdout. Whatever it changes is given back on every way out: a normal end, the
// signals that end or stop a program, and a crash.
#pragma once

#include <string>

namespace quelt::player {

class PlayerTerminal {
 public:
  PlayerTerminal() = default;
  PlayerTerminal(const PlayerTerminal&) = delete;
  PlayerTerminal& operator=(const PlayerTerminal&) = delete;
  ~PlayerTerminal() { Stop(); }

  // Installs the signal handlers: from here on the stop signals only write to
  // SignalFd, also when neither stdin nor stdout is a terminal.
  void CatchSignals();
  // Takes the terminal; `screen` asks for the full-screen picture.
  void Start(bool screen);
  // Gives the terminal back as it was found. Safe to call twice.
  void Stop();

  bool HasScreen() const;
  bool HasKeys() const;
  void Size(int& columns, int& rows) const;
  void Write(const std::string& bytes) const;
  // Read end of the pipe the signal handlers write to: 'S' stop (SIGINT, SIGTERM,
  // SIGHUP, SIGQUIT), 'W' repaint (SIGWINCH, after SIGCONT).
  int SignalFd() const;
};

}  // namespace quelt::player
