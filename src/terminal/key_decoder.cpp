#include "terminal/key_decoder.h"

#include <array>
#include <optional>

#include "machine/cp437.h"

namespace quelt {

namespace {

// Longest escape sequence looked for; one still unfinished after that many
// bytes is swallowed as broken.
constexpr size_t kMaxSequence = 4096;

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

constexpr uint16_t Word(uint8_t scan, uint8_t ch) {
  return static_cast<uint16_t>(scan << 8 | ch);
}

constexpr uint16_t kEscWord = 0x011B, kEnterWord = 0x1C0D, kTabWord = 0x0F09,
                   kBackspaceWord = 0x0E08;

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
constexpr int kShift = 1, kAlt = 2, kCtrl = 4, kMeta = 8;

uint16_t SpecialWord(Special key, int mods) {
  const SpecialCodes& c = kSpecialCodes[static_cast<int>(key)];
  uint8_t scan = (mods & (kAlt | kMeta)) ? c.alt
                 : (mods & kCtrl)        ? c.ctrl
                 : (mods & kShift)       ? c.shift
                                         : c.plain;
  return Word(scan, 0);
}

// Alt with a printable character: its key's scan code and no character (Alt+D
// is 0x2000 for 'd' and 'D'); the digit row and - = have codes of their own.
uint16_t AltCharWord(uint8_t ch) {
  if (ch == ' ') return Word(0x39, ' ');
  if (ch >= '1' && ch <= '9') return Word(static_cast<uint8_t>(0x78 + (ch - '1')), 0);
  if (ch == '0') return Word(0x81, 0);
  if (ch == '-') return Word(0x82, 0);
  if (ch == '=') return Word(0x83, 0);
  return Word(AsciiScan(ch), 0);
}

// The characters whose keys have an Alt code of the BIOS keyboard service:
// letters, digits, - and =.
bool HasAltCode(uint8_t ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
         ch == '-' || ch == '=';
}

// A single byte below 0x20 or 0x7F, typed with Ctrl or as an editing key.
uint16_t ControlWord(uint8_t b) {
  switch (b) {
    case 0x00:
      return Word(0x03, 0);  // Ctrl+2 / Ctrl+Space
    case 0x08:
    case 0x7F:
      return kBackspaceWord;
    case 0x09:
      return kTabWord;
    case 0x0A:  // a line feed from a terminal that sends it for Enter
    case 0x0D:
      return kEnterWord;
    case 0x1B:
      return kEscWord;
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
      return kEscWord;
    case 13:
      return (mods & (kAlt | kMeta)) ? Word(0x1C, 0) : kEnterWord;
    case 9:
      return (mods & kShift) ? Word(0x0F, 0) : kTabWord;
    case 8:
    case 127:
      return (mods & (kAlt | kMeta)) ? Word(0x0E, 0) : kBackspaceWord;
    default:
      break;
  }
  if (cp >= 0x20 && cp <= 0x7E) {
    uint8_t ch = static_cast<uint8_t>(cp);
    if (mods & (kAlt | kMeta)) return AltCharWord(ch);
    if ((mods & kCtrl) && ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'))) {
      return ControlWord(static_cast<uint8_t>((ch & 0x1F)));
    }
    if ((mods & kShift) && ch >= 'a' && ch <= 'z') ch = static_cast<uint8_t>(ch - 'a' + 'A');
    return Word(AsciiScan(ch), ch);
  }
  int code = UnicodeToCp437(static_cast<char32_t>(cp));
  if (code < 0) return std::nullopt;
  return Word(0, static_cast<uint8_t>(code));
}

DecodeResult Key(size_t consumed, uint16_t word, DecoderState state) {
  DecodeResult r;
  r.kind = DecodeKind::kKey;
  r.consumed = consumed;
  r.key = word;
  r.next = state;
  return r;
}

DecodeResult Swallow(size_t consumed, DecoderState state) {
  DecodeResult r;
  r.kind = DecodeKind::kSwallowed;
  r.consumed = consumed;
  r.next = state;
  return r;
}

DecodeResult NeedMore(DecoderState state) {
  DecodeResult r;
  r.next = state;
  return r;
}

// One UTF-8 character at the start of input (its first byte is 0x80 or above).
DecodeResult DecodeUtf8(std::string_view input, DecoderState state, bool force) {
  uint8_t lead = static_cast<uint8_t>(input[0]);
  size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                  : lead >= 0xE0 && lead <= 0xEF ? 3
                  : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                 : 0;
  if (length == 0) return Swallow(1, state);
  uint32_t cp = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
  for (size_t i = 1; i < length; ++i) {
    if (i >= input.size()) return force ? Swallow(i, state) : NeedMore(state);
    uint8_t b = static_cast<uint8_t>(input[i]);
    if ((b & 0xC0) != 0x80) return Swallow(i, state);
    cp = cp << 6 | (b & 0x3F);
  }
  // Overlong forms and surrogates are not characters.
  bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
  if (overlong || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return Swallow(length, state);
  std::optional<uint16_t> word = CharWithMods(cp, 0);
  if (!word) return Swallow(length, state);
  return Key(length, *word, state);
}

// A parsed control sequence: ESC [ (or ESC O) parameters, intermediates, final.
struct Sequence {
  char marker = 0;  // a private marker < = > ? right after the introducer
  int params[8] = {};
  int count = 0;  // parameters given (an empty one counts, with value 0)
  char intermediate = 0;
  char final = 0;
  size_t length = 0;  // bytes from the ESC on
};

enum class ParseStatus { kDone, kNeedMore, kBroken };

// Parses from input[start] (just after the introducer). rxvt's '$' after the
// parameters ends a sequence as a final byte.
ParseStatus ParseSequence(std::string_view input, size_t start, Sequence* seq) {
  size_t i = start;
  bool any_param = false;
  int current = 0;
  bool in_subparam = false;
  if (i < input.size() && input[i] >= '<' && input[i] <= '?') seq->marker = input[i++];
  for (;; ++i) {
    if (i >= kMaxSequence) {
      seq->length = i;
      return ParseStatus::kBroken;
    }
    if (i >= input.size()) return ParseStatus::kNeedMore;
    uint8_t b = static_cast<uint8_t>(input[i]);
    if (b >= '0' && b <= '9') {
      if (!in_subparam && current < 100000) current = current * 10 + (b - '0');
      any_param = true;
    } else if (b == ';') {
      if (seq->count < 8) seq->params[seq->count++] = current;
      current = 0;
      in_subparam = false;
      any_param = true;
    } else if (b == ':') {
      in_subparam = true;  // sub-parameters (kitty's alternate keys) are not needed
    } else if (b >= 0x20 && b <= 0x2F) {
      if (b == '$' && seq->marker == 0 && any_param) {
        if (seq->count < 8) seq->params[seq->count++] = current;
        seq->final = '$';
        seq->length = i + 1;
        return ParseStatus::kDone;
      }
      seq->intermediate = static_cast<char>(b);
    } else if (b >= 0x40 && b <= 0x7E) {
      if (any_param && seq->count < 8) seq->params[seq->count++] = current;
      seq->final = static_cast<char>(b);
      seq->length = i + 1;
      return ParseStatus::kDone;
    } else {
      seq->length = i;  // a byte that cannot be inside a sequence: it was cut off
      return ParseStatus::kBroken;
    }
  }
}

int Param(const Sequence& seq, int index, int fallback) {
  return index < seq.count && seq.params[index] != 0 ? seq.params[index] : fallback;
}

// The xterm modifier parameter (1 + bits) to the bits; 0 when absent.
int ModBits(int param) {
  return param > 1 ? param - 1 : 0;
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
      return kEnterWord;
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

// An escape sequence that names a key (or a report), as a key word with extra
// modifier bits applied (ESC ESC ... is Alt with the sequence).
DecodeResult InterpretCsi(const Sequence& seq, DecoderState state, int extra_mods,
                          size_t consumed) {
  if (seq.marker != 0 || (seq.intermediate != 0 && seq.final != '$'))
    return Swallow(consumed, state);
  int p0 = Param(seq, 0, 0);
  switch (seq.final) {
    case '~': {
      if (p0 == 200) {
        DecoderState next = state;
        next.in_paste = true;
        next.paste_kept = state.text_field_open;
        next.paste_line_ended = false;
        return Swallow(consumed, next);
      }
      if (p0 == 27 && seq.count >= 3) {  // modifyOtherKeys: 27 ; modifiers ; character
        auto word =
            CharWithMods(static_cast<uint32_t>(seq.params[2]), ModBits(seq.params[1]) | extra_mods);
        return word ? Key(consumed, *word, state) : Swallow(consumed, state);
      }
      int mods = ModBits(Param(seq, 1, 0)) | extra_mods;
      if (auto key = TildeKey(p0)) return Key(consumed, SpecialWord(*key, mods), state);
      if (auto key = RxvtShiftedFunction(p0)) {
        return Key(consumed, SpecialWord(*key, mods | kShift), state);
      }
      return Swallow(consumed, state);
    }
    case '$':    // rxvt: Shift
    case '^':    // rxvt: Ctrl
    case '@': {  // rxvt: Ctrl+Shift
      int mods = extra_mods | (seq.final == '$'   ? kShift
                               : seq.final == '^' ? kCtrl
                                                  : kCtrl | kShift);
      if (auto key = TildeKey(p0)) return Key(consumed, SpecialWord(*key, mods), state);
      return Swallow(consumed, state);
    }
    case 'u': {  // the kitty keyboard protocol: character ; modifiers
      auto word = CharWithMods(static_cast<uint32_t>(p0), ModBits(Param(seq, 1, 0)) | extra_mods);
      return word ? Key(consumed, *word, state) : Swallow(consumed, state);
    }
    case 'R':
      // The answer to a cursor position query has the same form as a modified F3.
      if (state.cursor_report_pending && seq.count >= 2) {
        DecodeResult r;
        r.kind = DecodeKind::kCursorReport;
        r.consumed = consumed;
        r.row = Param(seq, 0, 1);
        r.column = Param(seq, 1, 1);
        r.next = state;
        r.next.cursor_report_pending = false;
        return r;
      }
      if (seq.count >= 2 && p0 != 1) return Swallow(consumed, state);  // a late position report
      break;
    case 'a':  // rxvt: Shift with the arrows
    case 'b':
    case 'c':
    case 'd': {
      char upper = static_cast<char>(seq.final - 'a' + 'A');
      return Key(consumed, SpecialWord(*LetterKey(upper), kShift | extra_mods), state);
    }
    default:
      break;
  }
  auto key = LetterKey(seq.final);
  if (!key) return Swallow(consumed, state);
  // CSI 1 ; m X, or the older CSI m X.
  int mods = seq.count >= 2 ? ModBits(seq.params[1]) : ModBits(p0);
  return Key(consumed, SpecialWord(*key, mods | extra_mods), state);
}

DecodeResult InterpretSs3(const Sequence& seq, DecoderState state, int extra_mods,
                          size_t consumed) {
  if (seq.marker != 0 || seq.intermediate != 0) return Swallow(consumed, state);
  // Konsole and others put a modifier digit before the final: ESC O 5 P.
  int mods = (seq.count > 0 ? ModBits(seq.params[seq.count - 1]) : 0) | extra_mods;
  char f = seq.final;
  if (f >= 'a' && f <= 'd') {  // rxvt: Ctrl with the arrows
    return Key(consumed, SpecialWord(*LetterKey(static_cast<char>(f - 'a' + 'A')), kCtrl | mods),
               state);
  }
  if (f != 'M' && f != 'X') {
    if (auto key = LetterKey(f)) return Key(consumed, SpecialWord(*key, mods), state);
  }
  if (auto word = KeypadWord(f)) return Key(consumed, *word, state);
  return Swallow(consumed, state);
}

// An escape sequence starting at input[offset] (ESC [ ... or ESC O ...).
// Returns kNeedMore when cut short and not forced.
DecodeResult DecodeEscapeSequence(std::string_view input, size_t offset, DecoderState state,
                                  bool force, int extra_mods) {
  char introducer = input[offset + 1];
  size_t body = offset + 2;
  if (introducer == '[' && body < input.size() && input[body] == 'M') {
    // A mouse report of the X10 and normal forms: ESC [ M and three raw bytes
    // (button, column, row), any of which may look like a key (0x20 is Space).
    if (body + 4 > input.size()) return force ? Swallow(input.size(), state) : NeedMore(state);
    return Swallow(body + 4, state);
  }
  if (introducer == '[' && body < input.size() && input[body] == '[') {
    // The Linux console's F1-F5: ESC [ [ A .. ESC [ [ E.
    if (body + 1 >= input.size()) return force ? Swallow(input.size(), state) : NeedMore(state);
    char f = input[body + 1];
    if (f >= 'A' && f <= 'E') {
      return Key(body + 2, SpecialWord(static_cast<Special>(f - 'A'), extra_mods), state);
    }
    bool printable = f >= 0x20 && f <= 0x7E;
    return Swallow(printable ? body + 2 : body + 1, state);
  }
  Sequence seq;
  ParseStatus status = ParseSequence(input, body, &seq);
  if (status == ParseStatus::kNeedMore)
    return force ? Swallow(input.size(), state) : NeedMore(state);
  if (status == ParseStatus::kBroken) return Swallow(seq.length, state);
  return introducer == '[' ? InterpretCsi(seq, state, extra_mods, seq.length)
                           : InterpretSs3(seq, state, extra_mods, seq.length);
}

DecodeResult DecodeEscape(std::string_view input, DecoderState state, bool force) {
  if (input.size() == 1) return force ? Key(1, kEscWord, state) : NeedMore(state);
  uint8_t second = static_cast<uint8_t>(input[1]);
  if (second == '[' || second == 'O') {
    if (input.size() == 2) {
      // ESC O alone after the wait is Alt+O; ESC [ is Esc, then [.
      if (!force) return NeedMore(state);
      return second == 'O' ? Key(2, AltCharWord(second), state) : Key(1, kEscWord, state);
    }
    uint8_t third = static_cast<uint8_t>(input[2]);
    if (second == 'O' && (third < 0x20 || third > 0x7E)) return Key(2, AltCharWord('O'), state);
    return DecodeEscapeSequence(input, 0, state, force, 0);
  }
  if (second == 0x1B) {
    // ESC ESC [ ... is Alt with a key sequence; otherwise the first ESC is Esc.
    if (input.size() == 2) return force ? Key(1, kEscWord, state) : NeedMore(state);
    uint8_t third = static_cast<uint8_t>(input[2]);
    if ((third == '[' || third == 'O') && input.size() == 3 && !force) return NeedMore(state);
    if ((third == '[' || third == 'O') && input.size() > 3) {
      DecodeResult inner = DecodeEscapeSequence(input, 1, state, force, kAlt);
      if (inner.kind == DecodeKind::kNeedMore) return inner;
      if (inner.kind == DecodeKind::kCursorReport || inner.next.in_paste != state.in_paste) {
        return Swallow(inner.consumed, state);
      }
      return inner;
    }
    return Key(1, kEscWord, state);
  }
  if (HasAltCode(second)) return Key(2, AltCharWord(second), state);
  // Esc typed just before a key with no Alt code (Enter, Space, Backspace, a
  // symbol): Esc, then that key.
  return Key(1, kEscWord, state);
}

// Inside a bracketed paste everything is text up to the end mark ESC [ 2 0 1 ~.
// Kept for a field up to its first line end (one Enter), dropped after that and
// wholly when no field was open as it began.
DecodeResult DecodePaste(std::string_view input, DecoderState state, bool force) {
  static constexpr std::string_view kEnd = "\x1b[201~";
  uint8_t b = static_cast<uint8_t>(input[0]);
  if (b == 0x1B) {
    size_t n = input.size() < kEnd.size() ? input.size() : kEnd.size();
    if (input.substr(0, n) == kEnd.substr(0, n)) {
      if (n == kEnd.size()) {
        DecoderState next = state;
        next.in_paste = false;
        next.paste_kept = false;
        next.paste_line_ended = false;
        return Swallow(n, next);
      }
      return force ? Swallow(n, state) : NeedMore(state);
    }
    return Swallow(1, state);
  }
  // Dropped text goes a byte at a time, so the answers do not depend on how the
  // terminal's bytes were split into reads.
  if (!state.paste_kept || state.paste_line_ended) return Swallow(1, state);
  if (b == '\r' || b == '\n') {
    DecoderState next = state;
    next.paste_line_ended = true;
    return Key(1, kEnterWord, next);
  }
  if (b == '\t') return Key(1, kTabWord, state);
  if (b < 0x20 || b == 0x7F) return Swallow(1, state);
  if (b >= 0x80) return DecodeUtf8(input, state, force);
  return Key(1, Word(AsciiScan(b), b), state);
}

}  // namespace

DecodeResult DecodeKey(std::string_view input, DecoderState state, bool force) {
  if (input.empty()) return NeedMore(state);
  if (state.in_paste) return DecodePaste(input, state, force);
  uint8_t b = static_cast<uint8_t>(input[0]);
  if (b == 0x1B) return DecodeEscape(input, state, force);
  if (b < 0x20 || b == 0x7F) return Key(1, ControlWord(b), state);
  if (b >= 0x80) return DecodeUtf8(input, state, force);
  return Key(1, Word(AsciiScan(b), b), state);
}

}  // namespace quelt
