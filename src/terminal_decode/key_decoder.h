// What key a terminal's byte, character or control sequence stands for, as a
// BIOS key word (scan code << 8 | character). The framing of the input (where a
// sequence ends, which bytes are answers or strings, bracketed paste) is the
// input tokenizer's; these are the tables it looks keys up in.
//
// It knows the forms of xterm, VTE, rxvt, the Linux console, tmux and screen for
// F1-F12, the cursor and editing keys with or without modifiers, the numeric
// keypad in application mode, the kitty keyboard protocol and modifyOtherKeys.
//
// Folder src/terminal_decode: may use src/machine only.
#pragma once

#include <cstdint>
#include <optional>

namespace quelt {

// A parsed control sequence: ESC [ (CSI) or ESC O (SS3), an optional private
// marker (< = > ?), up to 8 numeric parameters, an intermediate, a final byte.
struct ControlSequence {
  char introducer = '[';
  char marker = 0;
  int params[8] = {};
  int count = 0;  // parameters given (an empty one counts, with value 0)
  char intermediate = 0;
  char final = 0;
  // The parameter at index, or fallback when it is absent or 0.
  int Param(int index, int fallback) const {
    return index < count && params[index] != 0 ? params[index] : fallback;
  }
};

// xterm's modifier bits (its modifier parameter minus 1).
constexpr int kShiftModifier = 1, kAltModifier = 2, kCtrlModifier = 4, kMetaModifier = 8;

// A single byte below 0x80 typed on its own: a control code (Ctrl+letter, Enter,
// Tab, Backspace, Esc) or a printable ASCII character.
uint16_t KeyOfByte(uint8_t byte);
// A Unicode character typed (UTF-8 text): its code page 437 code; none for a
// character code page 437 does not have, or one that would type a control code.
std::optional<uint16_t> KeyOfCharacter(char32_t cp);
// Whether Alt with this character has a code of the BIOS keyboard service
// (letters, digits, - and =): only then is ESC before it Alt.
bool HasAltCode(uint8_t ch);
// Alt with a printable character (ESC prefix): its key's scan code and no
// character; 9, 0, - and = have codes of their own, and Alt+1 .. Alt+8 are
// F1 .. F8 (the way to the function keys a terminal keeps for itself).
uint16_t AltKeyOf(uint8_t ch);
// A CSI or SS3 key sequence with extra modifier bits (ESC ESC [ A is Alt+Up);
// none when the sequence names no key.
std::optional<uint16_t> KeyOfSequence(const ControlSequence& seq, int extra_modifiers);
// The Linux console's F1-F5: ESC [ [ A .. ESC [ [ E.
std::optional<uint16_t> LinuxConsoleFunctionKey(char final, int extra_modifiers);

}  // namespace quelt
