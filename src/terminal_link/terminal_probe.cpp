/*
 * Works out which colours, palette, margins and cursor style a terminal offers, from the
 * environment first and then from questions put to the terminal. PlanColours makes a provisional
 * profile and chooses the questions, ProbeQueries writes them as bytes, and TakeAnswer gathers the
 * replies token by token. DecideProfile lays those replies over the plan. ProbeQueries,
 * OwedAnswers and DecideProfile have to be given the same plan, as a reply counts only where its
 * question was asked.
 */
#include "terminal_link/terminal_probe.h"

#include <curses.h>
#include <langinfo.h>
#include <locale.h>
#include <term.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "terminal_render/glyph_encoding.h"

namespace quelt {

namespace {

// The direct colour the terminal is asked to keep: no component is a number an
// SGR sequence would take as an attribute, were the colour not understood.
constexpr int kProbeRed = 171, kProbeGreen = 205, kProbeBlue = 239;

std::string EnvOrEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The numbers of an SGR parameter string, as groups: ';' separates groups, ':'
// the sub-parameters in a group; an empty field is -1.
std::vector<std::vector<int>> SgrGroups(std::string_view text) {
  std::vector<std::vector<int>> groups(1);
  std::vector<int>* group = &groups.back();
  int value = -1;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value) * 10 + (c - '0');
      // The cap keeps the next step, at most 100000 * 10 + 9, inside an int however many digits
      // come.
      if (value > 100000) value = 100000;
    } else if (c == ':' || c == ';') {
      group->push_back(value);
      value = -1;
      if (c == ';') {
        groups.emplace_back();
        // Adding a group may move the vector's storage, so the pointer is taken again.
        group = &groups.back();
      }
    } else {
      return {};
    }
  }
  group->push_back(value);
  return groups;
}

// Whether the reported SGR state holds the probe colour as the background:
// 48;2;R;G;B, 48:2:R:G:B, or 48:2:<colour space>:R:G:B.
bool HoldsProbeColour(std::string_view sgr) {
  std::vector<std::vector<int>> groups = SgrGroups(sgr);
  auto is_probe = [](int r, int g, int b) {
    return r == kProbeRed && g == kProbeGreen && b == kProbeBlue;
  };
  for (size_t i = 0; i < groups.size(); ++i) {
    const std::vector<int>& g = groups[i];
    if (g.empty() || g[0] != 48) continue;
    if (g.size() >= 5 && g[1] == 2) {
      // Counted from the end, so a colour space field makes no difference: 48:2:171:205:239 and
      // 48:2:1:171:205:239 both end in the three components.
      size_t n = g.size();
      if (is_probe(g[n - 3], g[n - 2], g[n - 1])) return true;
    } else if (g.size() == 1 && i + 4 < groups.size() && groups[i + 1] == std::vector<int>{2}) {
      if (groups[i + 2].size() == 1 && groups[i + 3].size() == 1 && groups[i + 4].size() == 1 &&
          is_probe(groups[i + 2][0], groups[i + 3][0], groups[i + 4][0]))
        return true;
    }
  }
  return false;
}

// The colour and its value of an OSC 4 report (4 ; n ; rgb:hex/hex/hex), kept
// only in that form, to be sent back as it is.
void TakePaletteReport(std::string_view body, ProbeAnswers* answers) {
  body.remove_prefix(2);
  const size_t semicolon = body.find(';');
  if (semicolon != 1 && semicolon != 2) return;
  int colour = 0;
  // A byte that is no digit makes the number 99, and a digit after it 990 or more, so the test for
  // less than 16 turns both away.
  for (char c : body.substr(0, semicolon))
    colour = c >= '0' && c <= '9' ? colour * 10 + (c - '0') : 99;
  const std::string_view spec = body.substr(semicolon + 1);
  // PaletteRestore puts this text inside an escape sequence, which an Esc in it would cut short.
  // The longest usual form, rgb:ffff/ffff/ffff, has 18 characters.
  const bool well_formed =
      spec.starts_with("rgb:") && spec.size() <= 20 &&
      spec.substr(4).find_first_not_of("0123456789abcdefABCDEF/") == std::string_view::npos;
  if (colour < 16 && well_formed) answers->colours[static_cast<size_t>(colour)] = spec;
}

// The cursor style of a DECRQSS answer about DECSCUSR ("N q", N one digit 0-6),
// or -1 for any other answer.
int CursorStyleOf(const Token& token) {
  const std::string_view text = token.text;
  if (!token.status_valid || text.size() != 3 || text.substr(1) != " q") return -1;
  return text[0] >= '0' && text[0] <= '6' ? text[0] - '0' : -1;
}

}  // namespace

TerminalEnvironment ReadTerminalEnvironment() {
  TerminalEnvironment env;
  env.term = EnvOrEmpty("TERM");
  env.colorterm = EnvOrEmpty("COLORTERM");
  env.colours = EnvOrEmpty("QUELT_COLORS");
  env.no_color = !EnvOrEmpty("NO_COLOR").empty();
  // The user's locale, without making it the process's own.
  locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (locale != static_cast<locale_t>(0)) {
    env.codeset = nl_langinfo_l(CODESET, locale);
    freelocale(locale);
  } else {
    env.codeset = "ANSI_X3.4-1968";  // an unknown locale is the C locale
  }
  if (!IsUtf8Codeset(env.codeset) && !env.term.empty()) {
    int status = 0;
    // With a status pointer setupterm returns on an error; with a null one it would print a
    // message and end the program.
    if (setupterm(env.term.c_str(), -1, &status) == OK) {
      auto capability = [](const char* name) {
        char* value = tigetstr(name);
        return value == nullptr || value == reinterpret_cast<char*>(-1) ? std::string()
                                                                        : std::string(value);
      };
      env.acsc = capability("acsc");
      env.enter_line_drawing = capability("smacs");
      env.exit_line_drawing = capability("rmacs");
      // The strings belong to the entry freed here, which is why capability() returns copies.
      del_curterm(cur_term);
      cur_term = nullptr;
    }
  }
  return env;
}

// The first setting that matches wins: QUELT_COLORS, NO_COLOR, the Linux console, then COLORTERM.
// A QUELT_COLORS value not listed here falls through to the next test.
ColourPlan PlanColours(const TerminalEnvironment& env) {
  ColourPlan plan;
  TerminalProfile& p = plan.profile;
  p.glyphs =
      MakeGlyphEncoding(env.codeset, env.acsc, env.enter_line_drawing, env.exit_line_drawing);
  p.linux_console = env.term == "linux" || env.term.starts_with("linux-");
  bool decided = true;
  if (env.colours == "truecolor" || env.colours == "24bit") {
    p.colours = ColourMode::kTrueColour;
  } else if (env.colours == "256") {
    p.colours = ColourMode::k256;
  } else if (env.colours == "16") {
    p.colours = ColourMode::k16;
  } else if (env.colours == "mono") {
    p.colours = ColourMode::kMono;
  } else if (env.no_color) {
    p.colours = ColourMode::kMono;
  } else if (p.linux_console) {
    p.colours = ColourMode::k16;
  } else if (env.colorterm == "truecolor" || env.colorterm == "24bit") {
    p.colours = ColourMode::kTrueColour;
  } else {
    // The name gives a guess that stands if no answer comes: xterm-256color starts at 256 colours
    // and rises to true colour if the terminal reports the probe colour back.
    decided = false;
    p.colours = Contains(env.term, "256color") ? ColourMode::k256 : ColourMode::k16;
  }
  plan.ask_direct_colour = !decided;
  // The console's palette is set its own way.
  plan.ask_palette = !p.linux_console && (!decided || p.colours == ColourMode::k16);
  plan.ask_margins = !p.linux_console;
  plan.ask_cursor_style = !p.linux_console;
  return plan;
}

std::string ProbeQueries(const ColourPlan& plan) {
  std::string out;
  if (plan.ask_direct_colour) {
    out += "\x1b[48;2;" + std::to_string(kProbeRed) + ";" + std::to_string(kProbeGreen) + ";" +
           std::to_string(kProbeBlue) + "m\x1bP$qm\x1b\\\x1b[0m";
  }
  // Every colour of the 16: the answers are what the end gives back.
  if (plan.ask_palette)
    for (int colour = 0; colour < 16; ++colour)
      out += "\x1b]4;" + std::to_string(colour) + ";?\x1b\\";
  if (plan.ask_margins) out += "\x1b[?69$p";
  if (plan.ask_cursor_style) out += "\x1bP$q q\x1b\\";
  // Comes last because terminals answer in order: once this reply is in, the earlier questions
  // have had their chance, so TerminalLink::Start waits for this one alone.
  out += "\x1b[c";
  return out;
}

// Has to match ProbeQueries. A bit stands for a kind of answer, not a count: the direct colour and
// cursor style questions share kStatusString, and the sixteen palette questions share kPalette.
uint8_t OwedAnswers(const ColourPlan& plan) {
  uint8_t owed = owed_answer::kDeviceAttributes;
  if (plan.ask_direct_colour || plan.ask_cursor_style) owed |= owed_answer::kStatusString;
  if (plan.ask_palette) owed |= owed_answer::kPalette;
  if (plan.ask_margins) owed |= owed_answer::kModeReport;
  return owed;
}

TerminalProfile DecideProfile(const ColourPlan& plan, const ProbeAnswers& answers) {
  TerminalProfile p = plan.profile;
  // Goes before the palette test: a terminal planned at 16 colours that proves to have direct
  // colour is no longer k16 there.
  if (plan.ask_direct_colour && answers.direct_colour) p.colours = ColourMode::kTrueColour;
  if (plan.ask_palette && answers.palette && p.colours == ColourMode::k16)
    p.settable_palette = true;
  p.left_right_margins = plan.ask_margins && answers.left_right_margins;
  p.cursor_style = plan.ask_cursor_style ? answers.cursor_style : -1;
  return p;
}

std::string PaletteRestore(const ProbeAnswers& answers) {
  std::string out;
  for (int colour = 0; colour < 16; ++colour) {
    const std::string& spec = answers.colours[static_cast<size_t>(colour)];
    if (!spec.empty()) out += "\x1b]4;" + std::to_string(colour) + ";" + spec + "\x1b\\";
  }
  return out;
}

// Enters the alternate screen, moves the cursor to spot, leaves and asks where the cursor is.
// Leaving brings back the position saved on entry; a terminal without that screen leaves the
// cursor at spot.
std::string AlternateScreenQuestion(const CursorReport& spot) {
  return "\x1b[?1049h\x1b[" + std::to_string(spot.row) + ";" + std::to_string(spot.column) +
         "H\x1b[?1049l\x1b[6n";
}

// The first report is from before that question, the second from after it. With spot 24;80, the
// reports 10;1 then 24;80 mean no alternate screen, and 10;1 twice means there is one. A missing
// report, or a cursor already on spot, proves nothing and counts as yes.
bool KeepsAlternateScreen(const std::vector<CursorReport>& reports, const CursorReport& spot) {
  return reports.size() < 2 || !(reports[1] == spot && !(reports[0] == spot));
}

// True means the token is an answer, even one that says no, so TerminalInput::Take keeps its
// bytes. Flags are raised here and never cleared.
bool TakeAnswer(const Token& token, ProbeAnswers* answers) {
  switch (token.kind) {
    case TokenKind::kDeviceAttributes:
      answers->device_attributes = true;
      return true;
    case TokenKind::kModeReport:
      // 1 is set and 2 is reset, the two states a program can change; with another value the
      // margins stay unused.
      if (token.mode == 69 && (token.mode_value == 1 || token.mode_value == 2))
        answers->left_right_margins = true;
      return true;
    case TokenKind::kStatusString:
      if (token.status_valid && token.text.ends_with('m') &&
          HoldsProbeColour(token.text.substr(0, token.text.size() - 1)))
        answers->direct_colour = true;
      if (const int style = CursorStyleOf(token); style >= 0) answers->cursor_style = style;
      return true;
    case TokenKind::kOsc:
      if (!token.text.starts_with("4;")) return false;
      answers->palette = true;
      TakePaletteReport(token.text, answers);
      return true;
    default:
      return false;
  }
}

}  // namespace quelt
