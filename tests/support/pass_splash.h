// Getting past QUELT's splash in any terminal the tests drive. The splash drops
// the keys typed before it waits for one, and the fade-out that follows a key
// drops the keys typed in it, so a key that nothing acts on (F9) is typed, and
// typed again while the screen beyond the splash does not show.
#pragma once

#include <chrono>
#include <functional>

namespace quelt::testing {

// Types a key (type_f9) and waits up to patience for the screen beyond the splash
// (past), at most attempts times; false when that screen never shows. Unless the
// caller has seen the splash (splash_shown), the first key waits one patience for
// QUELT to take the terminal: a key typed before is echoed on the shell's screen.
inline bool TypeUntilPastSplash(const std::function<void()>& type_f9,
                                const std::function<bool(std::chrono::milliseconds)>& past,
                                int attempts = 40,
                                std::chrono::milliseconds patience = std::chrono::milliseconds(500),
                                bool splash_shown = false) {
  if (!splash_shown && past(patience)) return true;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    type_f9();
    if (past(patience)) return true;
  }
  return false;
}

}  // namespace quelt::testing
