// The BIOS key words of the keys the programs name: the scan code in the high
// byte, the character in the low byte (0 for a key without one), as the
// keyboard service and the keyboard buffer hold them. The one spelling of a key
// for the terminal's key decoder, the shell's KeyCodes, the player's keys and
// the tests.
#pragma once

#include <cstdint>

namespace quelt::bios_key {

constexpr uint16_t Word(uint8_t scan, uint8_t character) {
  return static_cast<uint16_t>(scan << 8 | character);
}
constexpr uint8_t ScanOf(uint16_t word) {
  return static_cast<uint8_t>(word >> 8);
}
constexpr uint8_t CharacterOf(uint16_t word) {
  return static_cast<uint8_t>(word & 0xFF);
}

constexpr uint16_t Enter = 0x1C0D, Esc = 0x011B, Space = 0x3920, Backspace = 0x0E08, Tab = 0x0F09;
constexpr uint16_t F1 = 0x3B00, F2 = 0x3C00, F3 = 0x3D00, F4 = 0x3E00, F5 = 0x3F00, F6 = 0x4000,
                   F7 = 0x4100, F8 = 0x4200, F9 = 0x4300, F10 = 0x4400, F11 = 0x8500, F12 = 0x8600;
constexpr uint16_t Home = 0x4700, Up = 0x4800, PgUp = 0x4900, Left = 0x4B00, Right = 0x4D00,
                   End = 0x4F00, Down = 0x5000, PgDn = 0x5100, Ins = 0x5200, Del = 0x5300;
constexpr uint16_t CtrlLeft = 0x7300, CtrlRight = 0x7400, AltLeft = 0x9B00, AltRight = 0x9D00;
constexpr uint16_t AltD = 0x2000;
constexpr uint16_t CtrlC = 0x2E03, CtrlZ = 0x2C1A;
// An all-zero word: Ctrl+Break, which no typed byte gives.
constexpr uint16_t CtrlBreak = 0x0000;

}  // namespace quelt::bios_key
