#include "player/player_keys.h"

namespace quelt::player {

namespace {

PlayerKey FromCharacter(unsigned char ch) {
  switch (ch) {
    case 0x1B:
    case 'q':
    case 'Q':
    case 0x03:  // Ctrl+C
      return PlayerKey::kStop;
    case ' ':
      return PlayerKey::kPause;
    case '+':
    case '=':
      return PlayerKey::kVolumeUp;
    case '-':
    case '_':
      return PlayerKey::kVolumeDown;
    default:
      return PlayerKey::kOther;
  }
}

// The key a complete sequence after Esc stands for: CSI (Esc [) or SS3 (Esc O)
// with an arrow or keypad final byte.
PlayerKey FromSequence(const std::string& seq) {
  char final = seq.back();
  switch (final) {
    case 'C':
      return PlayerKey::kNextOrder;
    case 'D':
      return PlayerKey::kPreviousOrder;
    case 'k':  // keypad + in application mode
      return seq[1] == 'O' ? PlayerKey::kVolumeUp : PlayerKey::kOther;
    case 'm':  // keypad -
      return seq[1] == 'O' ? PlayerKey::kVolumeDown : PlayerKey::kOther;
    default:
      return PlayerKey::kOther;
  }
}

}  // namespace

std::vector<PlayerKey> KeyDecoder::Feed(const std::string& bytes) {
  std::vector<PlayerKey> keys;
  for (char c : bytes) {
    unsigned char ch = static_cast<unsigned char>(c);
    if (pending_.empty()) {
      if (ch == 0x1B) {
        pending_.push_back(c);
      } else {
        keys.push_back(FromCharacter(ch));
      }
      continue;
    }
    if (pending_.size() == 1) {
      if (ch == '[' || ch == 'O') {
        pending_.push_back(c);
      } else if (ch == 0x1B) {
        keys.push_back(PlayerKey::kStop);  // Esc, then a new Esc
      } else {
        // Esc followed by a character (Alt+key): the Esc counts, the character too.
        pending_.clear();
        keys.push_back(PlayerKey::kStop);
        keys.push_back(FromCharacter(ch));
      }
      continue;
    }
    pending_.push_back(c);
    bool csi = pending_[1] == '[';
    // A CSI sequence ends at a byte from @ to ~; SS3 has one byte after the O.
    if ((csi && ch >= 0x40 && ch <= 0x7E) || !csi || pending_.size() > 16) {
      keys.push_back(FromSequence(pending_));
      pending_.clear();
    }
  }
  return keys;
}

std::vector<PlayerKey> KeyDecoder::Flush() {
  std::vector<PlayerKey> keys;
  if (pending_.size() == 1) {
    keys.push_back(PlayerKey::kStop);
  } else if (!pending_.empty()) {
    keys.push_back(PlayerKey::kOther);
  }
  pending_.clear();
  return keys;
}

}  // namespace quelt::player
