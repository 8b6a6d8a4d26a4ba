#include "terminal_decode/key_decoder.h"

#include <array>
#include <optional>

#include "base/ascii.h"
#include "machine/bios_keys.h"
#include "machine/cp437.h"

namespace quelt {

namespace {

// Scan codes of the US keyboard for the printable ASCII characters 0x20-0x7E.
constexpr std::array<uint8_t, 95> kAsciiScan = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  //  !"#$%&'
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ()*+,-./
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 01234567
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 89:;<=>?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ABCDEFG
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // HIJKLMNO
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // PQRSTUVW
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // XYZ[\]^_
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // `abcdefg
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // hijklmno
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // pqrstuvw
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // xyz{|}~
};

uint8_t AsciiScan(uint8_t ch) {
  return ch >= 0x20 && ch <= 0x7E ? kAsciiScan[ch - 0x20] : 0;
}

using bios_key::Word;

// Keys without a character, with their codes unmodified, with Shift, Ctrl, Alt.
enum class Special {
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  Home,
  Up,
  PgUp,
  Left,
  Right,
  End,
  Down,
  PgDn,
  Ins,
  Del,
  BackTab,
};

struct SpecialCodes {
  uint8_t plain, shift, ctrl, alt;
};

constexpr SpecialCodes kSpecialCodes[] = {
    {0x3B, 0x54, 0x5E, 0x68}, {0x3C, 0x55, 0x5F, 0x69}, {0x3D, 0x56, 0x60, 0x6A},
    {0x3E, 0x57, 0x61, 0x6B}, {0x3F, 0x58, 0x62, 0x6C}, {0x40, 0x59, 0x63, 0x6D},
    {0x41, 0x5A, 0x64, 0x6E}, {0x42, 0x5B, 0x65, 0x6F}, {0x43, 0x5C, 0x66, 0x70},
    {0x44, 0x5D, 0x67, 0x71}, {0x85, 0x87, 0x89, 0x8B}, {0x86, 0x88, 0x8A, 0x8C},
    {0x47, 0x47, 0x77, 0x97},  // Home
    {0x48, 0x48, 0x8D, 0x98},  // Up
    {0x49, 0x49, 0x84, 0x99},  // PgUp
    {0x4B, 0x4B, 0x73, 0x9B},  // Left
    {0x4D, 0x4D, 0x74, 0x9D},  // Right
    {0x4F, 0x4F, 0x75, 0x9F},  // End
    {0x50, 0x50, 0x91, 0xA0},  // Down
    {0x51, 0x51, 0x76, 0xA1},  // PgDn
    {0x52, 0x52, 0x92, 0xA2},  // Ins
    {0x53, 0x53, 0x93, 0xA3},  // Del
    {0x0F, 0x0F, 0x0F, 0x0F},  // Shift+Tab
};

// xterm modifier bits (the parameter minus 1).
constexpr int kShift = kShiftModifier, kAlt = kAltModifier, kCtrl = kCtrlModifier,
              kMeta = kMetaModifier;

uint16_t SpecialWord(Special key, int mods) {
  const SpecialCodes& c = kSpecialCodes[static_cast<int>(key)];
  uint8_t scan = (mods & (kAlt | kMeta)) ? c.alt
                 : (mods & kCtrl)        ? c.ctrl
                 : (mods & kShift)       ? c.shift
                                         : c.plain;
  return Word(scan, 0);
}

}  // namespace

// Alt+D is 0x2000 for 'd' and 'D'.
uint16_t AltKeyOf(uint8_t ch) {
  if (ch == ' ') return Word(0x39, ' ');
  // Alt+1 .. Alt+8 (Esc and a digit typed together) are F1 .. F8: a second way
  // to the function keys, for terminals that keep one of them for themselves.
  if (ch >= '1' && ch <= '8') return SpecialWord(static_cast<Special>(ch - '1'), 0);
  if (ch == '9') return Word(0x80, 0);
  if (ch == '0') return Word(0x81, 0);
  if (ch == '-') return Word(0x82, 0);
  if (ch == '=') return Word(0x83, 0);
  return Word(AsciiScan(ch), 0);
}

bool HasAltCode(uint8_t ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
         ch == '-' || ch == '=';
}

namespace {

// A single byte below 0x20 or 0x7F, typed with Ctrl or as an editing key.
uint16_t ControlWord(uint8_t b) {
  switch (b) {
    case 0x00:
      return Word(0x03, 0);  // Ctrl+2 / Ctrl+Space
    case 0x08:
    case 0x7F:
      return bios_key::Backspace;
    case 0x09:
      return bios_key::Tab;
    case 0x0A:  // a line feed from a terminal that sends it for Enter
    case 0x0D:
      return bios_key::Enter;
    case 0x1B:
      return bios_key::Esc;
    case 0x1C:
      return Word(0x2B, b);
    case 0x1D:
      return Word(0x1B, b);
    case 0x1E:
      return Word(0x07, b);
    case 0x1F:
      return Word(0x0C, b);
    default:
      return Word(AsciiScan(static_cast<uint8_t>('a' + b - 1)), b);  // Ctrl+A..Z
  }
}

// A character (Unicode) typed with the given modifiers (kitty / modifyOtherKeys forms).
std::optional<uint16_t> CharWithMods(uint32_t cp, int mods) {
  switch (cp) {
    case 27:
      return bios_key::Esc;
    case 13:
      return (mods & (kAlt | kMeta)) ? Word(0x1C, 0) : bios_key::Enter;
    case 9:
      return (mods & kShift) ? Word(0x0F, 0) : bios_key::Tab;
    case 8:
    case 127:
      return (mods & (kAlt | kMeta)) ? Word(0x0E, 0) : bios_key::Backspace;
    default:
      break;
  }
  if (cp >= 0x20 && cp <= 0x7E) {
    uint8_t ch = static_cast<uint8_t>(cp);
    if (mods & (kAlt | kMeta)) return AltKeyOf(ch);
    if ((mods & kCtrl) && ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'))) {
      return ControlWord(static_cast<uint8_t>((ch & 0x1F)));
    }
    if (mods & kShift) ch = static_cast<uint8_t>(UpperAscii(static_cast<char>(ch)));
    return Word(AsciiScan(ch), ch);
  }
  int code = UnicodeToCp437(static_cast<char32_t>(cp));
  if (code < 0) return std::nullopt;
  return Word(0, static_cast<uint8_t>(code));
}

std::optional<Special> TildeKey(int number) {
  switch (number) {
    case 1:
    case 7:
      return Special::Home;
    case 2:
      return Special::Ins;
    case 3:
      return Special::Del;
    case 4:
    case 8:
      return Special::End;
    case 5:
      return Special::PgUp;
    case 6:
      return Special::PgDn;
    case 11:
      return Special::F1;
    case 12:
      return Special::F2;
    case 13:
      return Special::F3;
    case 14:
      return Special::F4;
    case 15:
      return Special::F5;
    case 17:
      return Special::F6;
    case 18:
      return Special::F7;
    case 19:
      return Special::F8;
    case 20:
      return Special::F9;
    case 21:
      return Special::F10;
    case 23:
      return Special::F11;
    case 24:
      return Special::F12;
    default:
      return std::nullopt;
  }
}

// rxvt's Shift+F3 .. Shift+F10 (Shift+F1 and F2 share 23~ and 24~ with F11 and F12).
std::optional<Special> RxvtShiftedFunction(int number) {
  switch (number) {
    case 25:
      return Special::F3;
    case 26:
      return Special::F4;
    case 28:
      return Special::F5;
    case 29:
      return Special::F6;
    case 31:
      return Special::F7;
    case 32:
      return Special::F8;
    case 33:
      return Special::F9;
    case 34:
      return Special::F10;
    default:
      return std::nullopt;
  }
}

std::optional<Special> LetterKey(char final) {
  switch (final) {
    case 'A':
      return Special::Up;
    case 'B':
      return Special::Down;
    case 'C':
      return Special::Right;
    case 'D':
      return Special::Left;
    case 'F':
      return Special::End;
    case 'H':
      return Special::Home;
    case 'P':
      return Special::F1;
    case 'Q':
      return Special::F2;
    case 'R':
      return Special::F3;
    case 'S':
      return Special::F4;
    case 'Z':
      return Special::BackTab;
    default:
      return std::nullopt;
  }
}

// The numeric keypad in application mode (ESC O j .. ESC O y, ESC O M).
std::optional<uint16_t> KeypadWord(char final) {
  switch (final) {
    case 'M':
      return bios_key::Enter;
    case 'j':
      return Word(0x37, '*');
    case 'k':
      return Word(0x4E, '+');
    case 'l':
      return Word(0x33, ',');
    case 'm':
      return Word(0x4A, '-');
    case 'n':
      return Word(0x53, '.');
    case 'o':
      return Word(0x35, '/');
    case 'X':
      return Word(0x0D, '=');
    default:
      break;
  }
  if (final >= 'p' && final <= 'y') {
    static constexpr uint8_t kScan[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B,
                                          0x4C, 0x4D, 0x47, 0x48, 0x49};
    int digit = final - 'p';
    return Word(kScan[digit], static_cast<uint8_t>('0' + digit));
  }
  return std::nullopt;
}

// The xterm modifier parameter (1 + bits) to the bits; 0 when absent.
int ModBits(int param) {
  return param > 1 ? param - 1 : 0;
}

std::optional<uint16_t> TildeSequenceKey(const ControlSequence& seq, int extra_mods) {
  const int p0 = seq.Param(0, 0);
  if (p0 == 27 && seq.count >= 3)  // modifyOtherKeys: 27 ; modifiers ; character
    return CharWithMods(static_cast<uint32_t>(seq.params[2]), ModBits(seq.params[1]) | extra_mods);
  const int mods = ModBits(seq.Param(1, 0)) | extra_mods;
  if (auto key = TildeKey(p0)) return SpecialWord(*key, mods);
  if (auto key = RxvtShiftedFunction(p0)) return SpecialWord(*key, mods | kShift);
  return std::nullopt;
}

std::optional<uint16_t> CsiKey(const ControlSequence& seq, int extra_mods) {
  if (seq.marker != 0 || (seq.intermediate != 0 && seq.final != '$')) return std::nullopt;
  const int p0 = seq.Param(0, 0);
  switch (seq.final) {
    case '~':
      return TildeSequenceKey(seq, extra_mods);
    case '$':    // rxvt: Shift
    case '^':    // rxvt: Ctrl
    case '@': {  // rxvt: Ctrl+Shift
      const int mods = extra_mods | (seq.final == '$'   ? kShift
                                     : seq.final == '^' ? kCtrl
                                                        : kCtrl | kShift);
      if (auto key = TildeKey(p0)) return SpecialWord(*key, mods);
      return std::nullopt;
    }
    case 'u':  // the kitty keyboard protocol: character ; modifiers
      return CharWithMods(static_cast<uint32_t>(p0), ModBits(seq.Param(1, 0)) | extra_mods);
    case 'a':  // rxvt: Shift with the arrows
    case 'b':
    case 'c':
    case 'd':
      return SpecialWord(*LetterKey(UpperAscii(seq.final)), kShift | extra_mods);
    default:
      break;
  }
  auto key = LetterKey(seq.final);
  if (!key) return std::nullopt;
  // CSI 1 ; m X, or the older CSI m X.
  const int mods = seq.count >= 2 ? ModBits(seq.params[1]) : ModBits(p0);
  return SpecialWord(*key, mods | extra_mods);
}

std::optional<uint16_t> Ss3Key(const ControlSequence& seq, int extra_mods) {
  if (seq.marker != 0 || seq.intermediate != 0) return std::nullopt;
  // Konsole and others put a modifier digit before the final: ESC O 5 P.
  const int mods = (seq.count > 0 ? ModBits(seq.params[seq.count - 1]) : 0) | extra_mods;
  const char f = seq.final;
  if (f >= 'a' && f <= 'd')  // rxvt: Ctrl with the arrows
    return SpecialWord(*LetterKey(UpperAscii(f)), kCtrl | mods);
  if (f != 'M' && f != 'X') {
    if (auto key = LetterKey(f)) return SpecialWord(*key, mods);
  }
  return KeypadWord(f);
}

}  // namespace

uint16_t KeyOfByte(uint8_t byte) {
  if (byte < 0x20 || byte == 0x7F) return ControlWord(byte);
  return Word(AsciiScan(byte), byte);
}

std::optional<uint16_t> KeyOfCharacter(char32_t cp) {
  return CharWithMods(static_cast<uint32_t>(cp), 0);
}

std::optional<uint16_t> KeyOfSequence(const ControlSequence& seq, int extra_modifiers) {
  return seq.introducer == 'O' ? Ss3Key(seq, extra_modifiers) : CsiKey(seq, extra_modifiers);
}

std::optional<uint16_t> LinuxConsoleFunctionKey(char final, int extra_modifiers) {
  if (final < 'A' || final > 'E') return std::nullopt;
  return SpecialWord(static_cast<Special>(final - 'A'), extra_modifiers);
}

}  // namespace quelt
