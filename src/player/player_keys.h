// The keys of the player, decoded from the bytes a terminal sends: single
// characters, Esc alone, and the escape sequences of the arrow and keypad keys.
#pragma once

#include <string>
#include <vector>

namespace quelt::player {

enum class PlayerKey { kStop, kPause, kPreviousOrder, kNextOrder, kVolumeUp, kVolumeDown, kOther };

class KeyDecoder {
 public:
  // Adds bytes read from the terminal and returns the keys complete in them.
  std::vector<PlayerKey> Feed(const std::string& bytes);
  // True when the bytes end in a lone Esc that may still begin a sequence; the
  // caller waits briefly for more and calls Flush when none came.
  bool Pending() const { return !pending_.empty(); }
  // Ends a pending sequence: a lone Esc is the Esc key.
  std::vector<PlayerKey> Flush();

 private:
  std::string pending_;
};

}  // namespace quelt::player
