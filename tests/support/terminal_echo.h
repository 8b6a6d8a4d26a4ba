// terminal_echo, the small program drawn with the terminal machine that the
// terminal's end-to-end tests run in a pseudo-terminal: how to start it and
// when it is up.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/pty_terminal.h"

namespace quelt::testing {

// The built terminal_echo with the given arguments.
inline PtyOptions EchoProgram(std::vector<std::string> args = {}) {
  PtyOptions options;
  options.program = BuiltProgram("terminal_echo");
  options.args = std::move(args);
  return options;
}

// The program is up: its screen is drawn and it waits for keys.
inline void WaitForEchoScreen(PtyTerminal& term) {
  ASSERT_TRUE(term.WaitForText("terminal echo")) << term.Output();
  ASSERT_TRUE(term.WaitForText("Key:"));
}

}  // namespace quelt::testing
