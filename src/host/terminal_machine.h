// The machine on a real Linux terminal: ScreenMemory, the cursor and the DAC are
// shown on /dev/tty by the TerminalRenderer, keys are read from it by the
// TerminalInput (its tokenizer) into the BIOS ring, and the clock is the host's;
// child programs and the environment come from the DOS view.
//
// This folder puts the machine together from the layers beside each other below
// it: it may use src/machine, the terminal's folders (src/terminal_link,
// src/terminal_render, src/terminal_decode) and src/dos, and nothing above.
//
// Open() refuses a terminal that cannot place the cursor (TERM unset, dumb, no
// cursor addressing in its terminfo entry) before sending it anything. Else it takes the terminal
// over (raw mode, alternate screen, application keypad, Alt as an ESC prefix, bracketed paste); the
// destructor, every terminating signal and an uncaught exception give it back exactly as it was
// found; on a terminal without an alternate screen the destructor leaves the console the screen
// holds (the DOS screen) there instead, in the terminal's own colours. While the size notice shows,
// keys are held for the screen, and Esc or Ctrl+C ends the program at once (status 0). Every wait
// blocks in poll() on the terminal and a signal pipe, so an idle machine costs no CPU.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "machine/machine.h"

namespace quelt {

class TerminalMachine final : public Machine {
 public:
  // Opens /dev/tty (close-on-exec) and takes the terminal over; nullptr and
  // *error set when there is no terminal (or one machine has it already). The
  // machine becomes the current machine (SetCurrentMachine), on a reset console
  // and the default palette.
  static std::unique_ptr<TerminalMachine> Open(std::string* error);
  // Gives the terminal back exactly as found and is no longer the current machine.
  ~TerminalMachine() override;

  TerminalMachine(const TerminalMachine&) = delete;
  TerminalMachine& operator=(const TerminalMachine&) = delete;

  // The screen row of the terminal's cursor, asked before taking over (cursor
  // position report, 100 ms timeout -> 1), clamped to 1..25; on a terminal
  // shorter than the screen, the row that shows there without the screen's
  // spare rows (ScreenSpareRows, which a terminal that much shorter leaves off).
  int StartCursorRow() const;
  // What the start found out about the terminal (terminal_report's
  // FindingsReport): "name: value" lines, the answers escaped.
  std::string TerminalReport() const;
  // Written on the user's normal screen when the terminal is given back (the
  // shell's banner line), followed by a line end. Code page 437 text.
  void SetFarewellLine(std::string cp437_text);

  // Machine
  void PumpKeys() override;
  void WaitForKey(uint64_t deadline_us) override;
  void DiscardTypedInput() override;
  uint64_t MonotonicMicros() override;
  LocalDateTime Now() override;
  void SleepUntil(uint64_t deadline_us) override;
  void Present() override;
  uint8_t DesqViewCheck() override { return 0xFF; }
  std::string GetEnv(std::string_view name) override;
  ChildResult RunChild(const ChildRun& run) override;

  struct State;  // the terminal, decoder and renderer state (terminal_machine.cpp)

 private:
  TerminalMachine();
  // Ends the program when the terminal is gone and every key it sent is taken.
  void EndIfHungUp();
  std::unique_ptr<State> state_;
};

}  // namespace quelt
