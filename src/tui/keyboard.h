// Keys as KeyCodes: the character code, or minus the BIOS scan code for a key
// without a character (F1 is -59, Up -72).
#pragma once

#include <cstdint>

#include "machine/bios_keys.h"

namespace quelt {

using KeyCode = int16_t;

namespace keycode {
// The KeyCode of a BIOS key word: its character, or minus its scan code.
constexpr KeyCode Of(uint16_t word) {
  return bios_key::CharacterOf(word) != 0 ? static_cast<KeyCode>(bios_key::CharacterOf(word))
                                          : static_cast<KeyCode>(-bios_key::ScanOf(word));
}
constexpr KeyCode Backspace = Of(bios_key::Backspace), Tab = Of(bios_key::Tab),
                  Enter = Of(bios_key::Enter), Esc = Of(bios_key::Esc), Space = Of(bios_key::Space);
constexpr KeyCode AltD = Of(bios_key::AltD);
constexpr KeyCode F1 = Of(bios_key::F1), F2 = Of(bios_key::F2), F3 = Of(bios_key::F3),
                  F4 = Of(bios_key::F4), F5 = Of(bios_key::F5), F6 = Of(bios_key::F6),
                  F7 = Of(bios_key::F7), F8 = Of(bios_key::F8);
constexpr KeyCode Home = Of(bios_key::Home), Up = Of(bios_key::Up), Left = Of(bios_key::Left),
                  Right = Of(bios_key::Right), End = Of(bios_key::End), Down = Of(bios_key::Down),
                  Ins = Of(bios_key::Ins), Del = Of(bios_key::Del), PgUp = Of(bios_key::PgUp),
                  PgDn = Of(bios_key::PgDn);
}  // namespace keycode

KeyCode GetKey();
void FlushKeys();
void WaitAnyKey();
KeyCode GetKeyWithClock();

}  // namespace quelt
