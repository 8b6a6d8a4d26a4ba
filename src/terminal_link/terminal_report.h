// What a program found out about its terminal, as text for a person: the
// findings of the start (the environment that decided, the questions asked, the
// answers as the terminal sent them, the profile chosen) and the tokens the
// input tokenizer made of the terminal's bytes. The trace (terminal_trace) and
// `quelt --terminal-report` both say it in these words.
#pragma once

#include <string>
#include <vector>

#include "terminal_decode/input_tokenizer.h"
#include "terminal_link/terminal_probe.h"
#include "terminal_render/terminal_renderer.h"

namespace quelt {

struct TerminalFindings {
  TerminalEnvironment environment;
  // The profile was the one handed down by the program that started this one
  // (QUELT_TERMINAL_PROFILE): the colour questions were not asked.
  bool profile_handed = false;
  TerminalProfile profile;
  int columns = 0, rows = 0;  // 0: the size could not be told
  bool alternate_screen_asked = false;
  bool alternate_screen = true;
  std::vector<std::string> questions;  // the bytes of each question sent, in order
  std::vector<std::string> replies;    // the bytes of each answer, as they came
  ProbeAnswers answers;
};

// A token as one line of words: its kind and what it carries ("key 0x3B00",
// "cursor-report 24;1", "mode-report 69=2", "osc 4;1;rgb:cdcd/0000/0000").
std::string TokenDescription(const Token& token);

// The profile chosen, in one line of name=value pairs: size, colours, palette,
// margins, glyphs, cursor-style, alternate-screen (and handed=yes when it came
// from the starting program).
std::string ProfileDescription(const TerminalFindings& findings);

// The whole report, as "name: value" lines: the environment, the size, the
// colours, the palette, the margins, the glyph set, the cursor style, the
// alternate screen, then each question and each answer (escaped).
std::string FindingsReport(const TerminalFindings& findings);

}  // namespace quelt
