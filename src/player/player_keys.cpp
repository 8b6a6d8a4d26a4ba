#include "player/player_keys.h"

namespace quelt::player {

PlayerKey PlayerKeyOf(uint16_t bios_key) {
  const uint8_t ch = static_cast<uint8_t>(bios_key & 0xFF);
  const uint8_t scan = static_cast<uint8_t>(bios_key >> 8);
  // Keys without a character (or with the 0xE0 of the grey keys).
  if (ch == 0 || ch == 0xE0) {
    switch (scan) {
      case 0x4D:  // Right
      case 0x74:  // Ctrl+Right
      case 0x9D:  // Alt+Right
        return PlayerKey::kNextOrder;
      case 0x4B:  // Left
      case 0x73:  // Ctrl+Left
      case 0x9B:  // Alt+Left
        return PlayerKey::kPreviousOrder;
      case 0x48:  // Up
      case 0x49:  // PgUp
        return PlayerKey::kPreviousSubsong;
      case 0x50:  // Down
      case 0x51:  // PgDn
        return PlayerKey::kNextSubsong;
      default:
        return PlayerKey::kOther;
    }
  }
  switch (ch) {
    case 0x1B:  // Esc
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

}  // namespace quelt::player
