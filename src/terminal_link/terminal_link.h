// A program's link to the terminal it draws on: the set-up that the shell and
// the player share, and their wait.
//
// Start, with the terminal session open (terminal_session::Open):
//   1. raw mode; where the user's cursor is, when asked for (CSI 6 n), on the
//      user's screen, which every terminal answers, and then, when asked for,
//      whether the terminal keeps an alternate screen (terminal_probe);
//   2. the terminal taken (terminal_session::Enter: the alternate screen, the
//      input modes);
//   3. what the terminal can show: the profile handed down by the program that
//      started this one (kDecidedProfileVariable) when it is taken, else the
//      questions the environment leaves open (terminal_probe), asked here on the
//      alternate screen, where a question a terminal does not know and prints a
//      byte of is painted over by the first frame; at most kAnswerWaitUs is
//      waited for the answers, and keys typed meanwhile are kept;
//   4. the renderer for the profile decided, at the terminal's size, and the
//      session's resets for it (the palette the terminal reported is set back).
// With a trace (terminal_trace) each question and the profile decided are
// written to it; Findings() holds them all, the answers too, for a report.
// Answers that come later than the wait are still recognised (input tokenizer).
//
// Events from the signal handlers (a new size, a resume) give the renderer the
// terminal's size and a full repaint. Wait is the one wait on the terminal: it
// blocks in poll() on the terminal, the session's signal pipe and one more
// descriptor of the caller's, so nothing spins.
//
// Folder src/terminal_link.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "terminal_link/terminal_input.h"
#include "terminal_link/terminal_probe.h"
#include "terminal_link/terminal_report.h"
#include "terminal_link/terminal_session.h"
#include "terminal_render/terminal_renderer.h"

namespace quelt {

// The profile a program decided is handed to the programs it starts (the player)
// in kDecidedProfileVariable (base/handover.h), so that they draw as it does
// without asking the terminal again. The profile as that setting: space-separated
// name=value pairs, "colours=" truecolor, 256, 16 or mono, then the flags as yes
// or no ("palette=", a settable 16-colour palette; "margins=", left and right
// margins). A flag added later is one more pair; a reader takes the pairs it
// knows and leaves the rest.
std::string ProfileSetting(const TerminalProfile& profile);
// The colour mode as that setting names it (truecolor, 256, 16, mono).
const char* ColourModeName(ColourMode mode);
// The profile with the setting's colours and flags (a flag it does not name is
// no); false (profile untouched) when it names no valid colours.
bool TakeProfileSetting(std::string_view setting, TerminalProfile* profile);

// How long the start waits for the terminal's answers (a terminal that answers
// nothing costs this once), and for how long after the questions an answer is
// due (a lone Esc then waits as long as an answer's start).
constexpr uint64_t kAnswerWaitUs = 100000;
constexpr uint64_t kAnswerDueUs = 2000000;

class TerminalLink {
 public:
  struct Setup {
    GridPlacement placement = GridPlacement::kCentred;
    bool ask_cursor_row = false;        // ask where the user's cursor is first
    bool ask_alternate_screen = false;  // and then whether there is an alternate screen
    bool take_handed_profile = false;   // take kDecidedProfileVariable when set
    bool draws = true;                  // false: keys only, nothing asked or drawn
  };

  // fd: the terminal (-1: none; the waits then watch the rest alone).
  TerminalLink(int fd, GridPlacement placement);

  // The set-up above; keys typed during the wait go to early_keys.
  void Start(const Setup& setup, KeySink& early_keys);

  TerminalRenderer& Renderer() { return renderer_; }
  TerminalInput& Input() { return input_; }
  // The row the user's cursor was on when asked (1 when not answered).
  int CursorRow() const { return input_.ReportedCursorRow(); }
  // Whether the terminal keeps an alternate screen (true unless it was asked
  // and showed it has none): without one the picture stays when the program ends.
  bool KeepsAlternateScreen() const {
    return !alternate_screen_asked_ || quelt::KeepsAlternateScreen(input_.CursorReports(), spot_);
  }

  // What the start found out: the environment, the questions and the answers,
  // the profile decided and the terminal's size now.
  TerminalFindings Findings() const;

  // Takes the signal handlers' events, acting on a new size and a resume.
  terminal_session::Events TakeEvents();

  struct Woken {
    bool timed_out = false;  // wake_us came with nothing ready
    bool extra = false;      // extra_fd is readable
  };
  // Waits until wake_us (kNoWake: no time limit), the terminal's input when
  // watch_keys (an unfinished sequence's deadline shortens the wait), an event
  // of the signal handlers, extra_fd (when >= 0) or a hang-up, which is noted
  // in Input(). A wait that timed out watching the keys lets the checks for a
  // key right after it go without a system call.
  static constexpr uint64_t kNoWake = UINT64_MAX;
  Woken Wait(uint64_t wake_us, bool watch_keys, int extra_fd = -1);

 private:
  // Sends a question to the terminal and keeps it; false when the terminal is gone.
  bool Ask(std::string bytes);

  TerminalRenderer renderer_;
  TerminalInput input_;
  TerminalEnvironment environment_;
  bool profile_handed_ = false;
  std::vector<std::string> questions_;
  bool alternate_screen_asked_ = false;
  CursorReport spot_;  // where the question about the alternate screen put the cursor
};

// The monotonic clock in microseconds, as the waits use it.
uint64_t MonotonicMicroseconds();

}  // namespace quelt
