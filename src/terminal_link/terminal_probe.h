// What the terminal can show, from the environment and from the terminal's own
// answers: the colour mode, whether its 16 colours can be set (OSC 4), and how
// glyphs reach it when its character set is not UTF-8.
//
// The order of the decision (also in the README and quelt(1)):
//   1. QUELT_COLORS=truecolor|256|16|mono (24bit is truecolor) decides alone.
//   2. NO_COLOR set and not empty: monochrome.
//   3. TERM=linux: the Linux console (16 colours, its palette set from the DAC).
//   4. COLORTERM=truecolor or 24bit: truecolor.
//   5. The terminal keeps a direct colour and reports it back (DECRQSS): truecolor.
//   6. TERM containing "256color": 256 colours.
//   7. Otherwise 16 colours. Whenever the result is 16 colours the terminal is
//      asked whether its palette can be set (OSC 4 query answered): then the 16
//      colours are the DAC's, else a fixed choice kept readable.
// Beside the colours the terminal is asked whether it takes left and right
// margins (DECRQM 69), which lets a list scroll in place, and for its cursor
// style (DECRQSS of DECSCUSR), which the way out puts back.
// Every question goes out in one write with a device attributes request (DA1)
// behind it, on the alternate screen (a terminal that does not know a question
// may print a byte of it, which the first frame paints over); the DA1 answer
// ends the wait, so a terminal that answers nothing costs the timeout once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "terminal_decode/input_tokenizer.h"
#include "terminal_render/terminal_renderer.h"

namespace quelt {

struct TerminalEnvironment {
  std::string term, colorterm;
  std::string colours;    // QUELT_COLORS
  bool no_color = false;  // NO_COLOR set and not empty
  std::string codeset;    // the locale's character set (nl_langinfo(CODESET))
  // terminfo acsc, smacs and rmacs for TERM (empty when it has none).
  std::string acsc, enter_line_drawing, exit_line_drawing;
};

// The process environment, its locale (LC_ALL, LC_CTYPE, LANG) and terminfo.
TerminalEnvironment ReadTerminalEnvironment();

struct ColourPlan {
  TerminalProfile profile;  // what the environment alone decides
  bool ask_direct_colour = false;
  bool ask_palette = false;
  // Whether left and right margins can be set (DECRQM 69); not asked of the
  // Linux console, which would show the question's final letter.
  bool ask_margins = false;
  // The cursor style (DECRQSS " q"); not asked of the Linux console, which has
  // a shape sequence and a default of its own.
  bool ask_cursor_style = false;
};
ColourPlan PlanColours(const TerminalEnvironment& environment);

// The questions of the plan followed by DA1; the direct-colour question leaves
// the terminal's colours at their defaults again.
std::string ProbeQueries(const ColourPlan& plan);
// The answers those questions make the terminal owe (owed_answer bits).
uint8_t OwedAnswers(const ColourPlan& plan);

struct ProbeAnswers {
  bool device_attributes = false;   // DA1 answered: every earlier answer is in
  bool direct_colour = false;       // the probe colour came back exactly
  bool palette = false;             // an OSC 4 colour report came
  bool left_right_margins = false;  // DECRQM 69 answered set or reset
  int cursor_style = -1;            // DECSCUSR 0-6 as reported; -1: not answered
  // The terminal's colours 0-15 as it reported them ("rgb:..."; empty: not
  // answered), to be set back on every way out.
  std::array<std::string, 16> colours;
};
TerminalProfile DecideProfile(const ColourPlan& plan, const ProbeAnswers& answers);

// What gives the terminal its palette back as it was found: OSC 104 (in the
// renderer's reset) restores the colours of the terminal's settings, and these
// set the ones it reported, which a program (a colour scheme) may have changed.
std::string PaletteRestore(const ProbeAnswers& answers);

// A cursor position as the terminal reported it (1-based).
struct CursorReport {
  int row = 0, column = 0;
  bool operator==(const CursorReport&) const = default;
};

// Whether the terminal keeps an alternate screen, asked on the user's screen
// right after its cursor position (CSI 6 n): the alternate screen is taken (the
// cursor saved), the cursor moved to spot, the screen left (the cursor put back)
// and the position asked again. A terminal without one (GNU screen in its
// default settings, the Linux console) leaves the cursor at spot. Choose a spot
// the user's cursor is unlikely on (the bottom right cell).
std::string AlternateScreenQuestion(const CursorReport& spot);
// The decision from the two reports (the user's cursor, then the one after the
// question): an alternate screen unless the cursor stayed at spot though it had
// been elsewhere; without both reports, one is assumed.
bool KeepsAlternateScreen(const std::vector<CursorReport>& reports, const CursorReport& spot);

// The answer to one of the questions in a token of the terminal's input, added
// to answers; false when the token answers none of them.
bool TakeAnswer(const Token& token, ProbeAnswers* answers);

}  // namespace quelt
