/*
 * Turns the findings of the terminal probe and the tokenizer's tokens into plain text, without
 * reading or writing the terminal itself. One public function words a single token, another puts
 * the chosen profile on one line, and the third builds the full report line by line. The last two
 * share the small helpers above them, so size and glyphs read the same in both. Text that came
 * from the environment or the terminal goes through TraceEscaped before it joins the output.
 */
#include "terminal_link/terminal_report.h"

#include <cstdio>

#include "terminal_link/terminal_link.h"
#include "terminal_link/terminal_trace.h"

namespace quelt {

namespace {

// DECSCUSR's styles, 0-6.
const char* CursorStyleName(int style) {
  static constexpr const char* kNames[] = {
      "the terminal's default", "blinking block", "steady block", "blinking underline",
      "steady underline",       "blinking bar",   "steady bar"};
  // The range check guards the array index: -1, the mark for no answer, and anything above 6 get
  // the fallback words.
  return style >= 0 && style <= 6 ? kNames[style] : "not reported";
}

const char* YesNo(bool on) {
  return on ? "yes" : "no";
}

std::string Size(const TerminalFindings& f) {
  // Columns come first, as in 80x24; one dimension missing is enough to make the whole size
  // unknown.
  if (f.columns <= 0 || f.rows <= 0) return "unknown";
  return std::to_string(f.columns) + "x" + std::to_string(f.rows);
}

std::string GlyphsWord(const TerminalFindings& f) {
  // UTF-8 output settles the word before the locale's character set is looked at. Otherwise a
  // codeset of ISO-8859-1 with a line-drawing sequence gives "ISO-8859-1+line-drawing".
  if (f.profile.glyphs.utf8) return "UTF-8";
  std::string word =
      TraceEscaped(f.environment.codeset.empty() ? "unknown" : f.environment.codeset);
  if (!f.profile.glyphs.enter_line_drawing.empty()) word += "+line-drawing";
  return word;
}

std::string AlternateScreenWord(const TerminalFindings& f) {
  // The flag starts out true in TerminalFindings, so without this test a question never asked
  // would read as "yes".
  if (!f.alternate_screen_asked) return "not asked";
  return YesNo(f.alternate_screen);
}

std::string CursorStyleWord(int style) {
  return style < 0 ? "none" : std::to_string(style);
}

std::string Quoted(const std::string& value) {
  // An empty string is all that is left of a missing value, so a variable set to nothing reads as
  // unset too.
  return value.empty() ? "(unset)" : TraceEscaped(value);
}

}  // namespace

std::string TokenDescription(const Token& token) {
  switch (token.kind) {
    case TokenKind::kNeedMore:
      return "need-more";
    case TokenKind::kKey: {
      char word[16];
      // Pads to at least four hex digits: key 0x1B is written 0x001B.
      std::snprintf(word, sizeof word, "0x%04X", token.key);
      return std::string("key ") + word;
    }
    case TokenKind::kIgnored:
      return "ignored";
    case TokenKind::kCursorReport:
      return "cursor-report " + std::to_string(token.row) + ";" + std::to_string(token.column);
    case TokenKind::kDeviceAttributes:
      return "device-attributes";
    case TokenKind::kModeReport:
      return "mode-report " + std::to_string(token.mode) + "=" + std::to_string(token.mode_value);
    case TokenKind::kStatusString:
      return std::string("status-string ") + (token.status_valid ? "valid " : "invalid ") +
             TraceEscaped(token.text);
    case TokenKind::kOsc:
      return "osc " + TraceEscaped(token.text);
    case TokenKind::kDcs:
      return "dcs " + TraceEscaped(token.text);
    case TokenKind::kPaste:
      return "paste-mark";
    case TokenKind::kMouse:
      return "mouse";
  }
  // Reached only by a kind outside the cases above, as each of them returns.
  return "unknown";
}

std::string ProfileDescription(const TerminalFindings& f) {
  const TerminalProfile& p = f.profile;
  // The pairs are separated by spaces, so the fixed words used here hold none: "unasked" stands
  // where the full report says "not asked".
  std::string line = "size=" + Size(f) + " " + ProfileSetting(p) + " glyphs=" + GlyphsWord(f) +
                     " cursor-style=" + CursorStyleWord(p.cursor_style) + " alternate-screen=" +
                     (f.alternate_screen_asked ? YesNo(f.alternate_screen) : "unasked");
  // These two pairs appear only when true; their absence means no.
  if (p.linux_console) line += " linux-console=yes";
  if (f.profile_handed) line += " handed=yes";
  return line;
}

std::string FindingsReport(const TerminalFindings& f) {
  const TerminalProfile& p = f.profile;
  const TerminalEnvironment& env = f.environment;
  std::string out;
  auto line = [&out](const std::string& name, const std::string& value) {
    out += name + ": " + value + "\n";
  };
  line("TERM", Quoted(env.term));
  line("COLORTERM", Quoted(env.colorterm));
  line("QUELT_COLORS", Quoted(env.colours));
  line("NO_COLOR", env.no_color ? "set" : "(unset)");
  line("character set", Quoted(env.codeset));
  line("size", Size(f));
  line("colours", ColourModeName(p.colours));
  line("palette", p.settable_palette ? "settable (OSC 4), the VGA's colours are loaded" : "fixed");
  line("margins", p.left_right_margins ? "left and right (DECLRMM)" : "none");
  line("glyphs", GlyphsWord(f));
  // Style 2 gives "2 (steady block)", while a negative style gives the words alone.
  line("cursor style", p.cursor_style < 0 ? std::string(CursorStyleName(-1))
                                          : std::to_string(p.cursor_style) + " (" +
                                                CursorStyleName(p.cursor_style) + ")");
  line("alternate screen", AlternateScreenWord(f));
  if (p.linux_console) line("console", "the Linux console");
  if (f.profile_handed) line("profile", "handed down by the program that started this one");
  // The array index is the palette number, and colours without an answer are left out.
  for (size_t colour = 0; colour < f.answers.colours.size(); ++colour) {
    if (!f.answers.colours[colour].empty())
      line("palette colour " + std::to_string(colour), TraceEscaped(f.answers.colours[colour]));
  }
  line("device attributes", f.answers.device_attributes ? "answered" : "not answered");
  // Questions and answers are listed as two runs, each in its stored order, and are not paired
  // with each other.
  for (const std::string& question : f.questions) line("asked", TraceEscaped(question));
  for (const std::string& reply : f.replies) line("answer", TraceEscaped(reply));
  if (f.replies.empty()) line("answer", "(none)");
  return out;
}

}  // namespace quelt
