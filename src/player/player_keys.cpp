/*
 * Turns one BIOS key word into a player command, a channel index or a scroll step, going by its
 * character or, where that is 0 or 0xE0, by its scan code. The functions keep no state and don't
 * consult each other, so one word can mean something to two of them: Up is both kPreviousSubsong
 * and kLineUp, and the caller has to choose. Digits come out of PlayerKeyOf as kOther.
 */
#include "player/player_keys.h"

#include "machine/bios_keys.h"

namespace quelt::player {

PlayerKey PlayerKeyOf(uint16_t word) {
  const uint8_t ch = bios_key::CharacterOf(word);
  const uint8_t scan = bios_key::ScanOf(word);
  // Keys without a character (or with the 0xE0 of the grey keys).
  if (ch == 0 || ch == 0xE0) {
    switch (scan) {
      // Ctrl and Alt give an arrow another scan code, so each combination needs its own label.
      case bios_key::ScanOf(bios_key::Right):
      case bios_key::ScanOf(bios_key::CtrlRight):
      case bios_key::ScanOf(bios_key::AltRight):
        return PlayerKey::kNextOrder;
      case bios_key::ScanOf(bios_key::Left):
      case bios_key::ScanOf(bios_key::CtrlLeft):
      case bios_key::ScanOf(bios_key::AltLeft):
        return PlayerKey::kPreviousOrder;
      case bios_key::ScanOf(bios_key::Up):
      case bios_key::ScanOf(bios_key::PgUp):
        return PlayerKey::kPreviousSubsong;
      case bios_key::ScanOf(bios_key::Down):
      case bios_key::ScanOf(bios_key::PgDn):
        return PlayerKey::kNextSubsong;
      case bios_key::ScanOf(bios_key::F1):
        return PlayerKey::kHelp;
      default:
        return PlayerKey::kOther;
    }
  }
  // From here the character alone decides; the scan code, and so the key's position, plays no
  // part.
  switch (ch) {
    case bios_key::CharacterOf(bios_key::Esc):
    case 'q':
    case 'Q':
    case bios_key::CharacterOf(bios_key::CtrlC):
      return PlayerKey::kStop;
    case ' ':
      return PlayerKey::kPause;
    case '\t':
      return PlayerKey::kNextView;
    case 's':
    case 'S':
      return PlayerKey::kSolo;
    case 'u':
    case 'U':
      return PlayerKey::kSoundAll;
    case 'n':
    case 'N':
      return PlayerKey::kNextFile;
    case 'p':
    case 'P':
      return PlayerKey::kPreviousFile;
    case '+':
    case '=':
      return PlayerKey::kVolumeUp;
    case '-':
    case '_':
      return PlayerKey::kVolumeDown;
    case ',':
      return PlayerKey::kSeekBack;
    case '.':
      return PlayerKey::kSeekForward;
    case '<':
      return PlayerKey::kSeekBackLong;
    case '>':
      return PlayerKey::kSeekForwardLong;
    case '?':
    case 'h':
    case 'H':
      return PlayerKey::kHelp;
    default:
      return PlayerKey::kOther;
  }
}

int ChannelKeyOf(uint16_t word) {
  const uint8_t ch = bios_key::CharacterOf(word);
  if (ch < '0' || ch > '9') return -1;
  // '1' gives 0, '9' gives 8 and '0' gives 9; the index is not checked against the song's channel
  // count.
  return ch == '0' ? 9 : ch - '1';
}

ScrollKey ScrollKeyOf(uint16_t word) {
  const uint8_t ch = bios_key::CharacterOf(word);
  // A word with the character '8' gives kNone even if its scan code is that of Up, so a digit
  // doesn't scroll.
  if (ch != 0 && ch != 0xE0) return ScrollKey::kNone;
  switch (bios_key::ScanOf(word)) {
    case bios_key::ScanOf(bios_key::Up):
      return ScrollKey::kLineUp;
    case bios_key::ScanOf(bios_key::Down):
      return ScrollKey::kLineDown;
    case bios_key::ScanOf(bios_key::PgUp):
      return ScrollKey::kPageUp;
    case bios_key::ScanOf(bios_key::PgDn):
      return ScrollKey::kPageDown;
    case bios_key::ScanOf(bios_key::Home):
      return ScrollKey::kHome;
    case bios_key::ScanOf(bios_key::End):
      return ScrollKey::kEnd;
    default:
      return ScrollKey::kNone;
  }
}

}  // namespace quelt::player
