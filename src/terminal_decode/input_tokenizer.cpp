#include "terminal_decode/input_tokenizer.h"

#include <optional>

#include "base/utf8.h"
#include "machine/bios_keys.h"
#include "terminal_decode/key_decoder.h"

namespace quelt {

namespace {

// Longest escape sequence or string looked for; one still unfinished after that
// many bytes is dropped as broken.
constexpr size_t kMaxSequence = 4096;

constexpr uint8_t kEsc = 0x1B, kBel = 0x07;

Token Make(TokenKind kind, size_t consumed, TokenizerState next) {
  Token t;
  t.kind = kind;
  t.consumed = consumed;
  t.next = next;
  return t;
}

Token Key(size_t consumed, uint16_t word, TokenizerState state) {
  Token t = Make(TokenKind::kKey, consumed, state);
  t.key = word;
  return t;
}

Token Ignored(size_t consumed, TokenizerState state) {
  return Make(TokenKind::kIgnored, consumed, state);
}

Token NeedMore(TokenizerState state) {
  return Make(TokenKind::kNeedMore, 0, state);
}

// One UTF-8 character at the start of input (its first byte is 0x80 or above).
// A stretch that is no character is dropped; one cut short by the end of input
// waits for the rest, unless force.
Token Utf8Key(std::string_view input, TokenizerState state, bool force) {
  const Utf8Char ch = DecodeUtf8(input);
  if (ch.status == Utf8Char::kTruncated) return force ? Ignored(ch.length, state) : NeedMore(state);
  if (ch.status == Utf8Char::kBroken) return Ignored(ch.length, state);
  std::optional<uint16_t> word = KeyOfCharacter(ch.code);
  if (!word) return Ignored(ch.length, state);
  return Key(ch.length, *word, state);
}

enum class ParseStatus { kDone, kNeedMore, kBroken };

struct Parsed {
  ParseStatus status = ParseStatus::kNeedMore;
  size_t length = 0;  // bytes from the start of input through the final byte
};

// Parses a control sequence from input[start] (just after the introducer).
// rxvt's '$' after the parameters ends a sequence as a final byte.
Parsed ParseSequence(std::string_view input, size_t start, ControlSequence* seq) {
  size_t i = start;
  bool any_param = false;
  int current = 0;
  bool in_subparam = false;
  if (i < input.size() && input[i] >= '<' && input[i] <= '?') seq->marker = input[i++];
  for (;; ++i) {
    if (i >= kMaxSequence) return {ParseStatus::kBroken, i};
    if (i >= input.size()) return {ParseStatus::kNeedMore, 0};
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
        return {ParseStatus::kDone, i + 1};
      }
      seq->intermediate = static_cast<char>(b);
    } else if (b >= 0x40 && b <= 0x7E) {
      if (any_param && seq->count < 8) seq->params[seq->count++] = current;
      seq->final = static_cast<char>(b);
      return {ParseStatus::kDone, i + 1};
    } else {
      return {ParseStatus::kBroken, i};  // a byte that cannot be inside a sequence: cut off
    }
  }
}

// A byte a string (OSC, DCS, APC, PM) can hold; any other C0 control than its
// terminators breaks it off.
bool InString(uint8_t b) {
  return b >= 0x20 || b == kBel || b == kEsc;
}

// The answer carried by a device control string: a DECRQSS reply is 1 $ r (a
// valid request) or 0 $ r (an invalid one) and what the setting is.
Token DcsToken(std::string_view body, size_t consumed, TokenizerState state) {
  if (body.size() >= 3 && (body[0] == '0' || body[0] == '1') && body.substr(1, 2) == "$r") {
    Token t = Make(TokenKind::kStatusString, consumed, state);
    t.next.owed &= static_cast<uint8_t>(~owed_answer::kStatusString);
    t.status_valid = body[0] == '1';
    t.text = body.substr(3);
    return t;
  }
  Token t = Make(TokenKind::kDcs, consumed, state);
  t.text = body;
  return t;
}

// ESC and the byte after it, typed: Alt with that key where the BIOS has an Alt
// code for it, Esc (then the key on its own) otherwise.
Token EscapeAsTyped(std::string_view input, TokenizerState state) {
  const uint8_t second = static_cast<uint8_t>(input[1]);
  return HasAltCode(second) ? Key(2, AltKeyOf(second), state) : Key(1, bios_key::Esc, state);
}

// A string that is not terminated where it stops (cut off by the wait, broken off
// by a control byte or a new sequence, or overlong). While the terminal owes an
// answer it is taken for an answer: the bytes consumed are dropped, and with
// rest_follows so is the rest of it as it comes (a late or split answer is never
// typed). With every answer in, there is nothing it could answer: it was typed
// (Alt+P, Alt+], ...), and the bytes after its introducer are keys of their own.
Token Unterminated(std::string_view input, TokenizerState state, size_t consumed, bool rest_follows,
                   bool in_terminator) {
  if (state.owed == 0) return EscapeAsTyped(input, state);
  TokenizerState next = state;
  next.in_string = rest_follows;
  next.string_escape = in_terminator;
  return Ignored(consumed, next);
}

// A string whose introducer (ESC and one byte) is at the start of input.
Token StringToken(std::string_view input, TokenizerState state, bool force) {
  const char introducer = input[1];
  for (size_t i = 2;; ++i) {
    if (i >= kMaxSequence) return Unterminated(input, state, i, true, false);
    if (i >= input.size()) {
      if (!force) return NeedMore(state);
      return Unterminated(input, state, input.size(), true, false);
    }
    const uint8_t b = static_cast<uint8_t>(input[i]);
    size_t end = 0;  // past the terminator
    if (b == kBel) {
      end = i + 1;
    } else if (b == kEsc) {
      if (i + 1 >= input.size()) {
        if (!force) return NeedMore(state);
        return Unterminated(input, state, input.size(), true, true);  // cut inside its terminator
      }
      // Broken off by a new sequence.
      if (input[i + 1] != '\\') return Unterminated(input, state, i, false, false);
      end = i + 2;
    } else if (!InString(b)) {
      // Broken off by a control byte, which stands for itself.
      return Unterminated(input, state, i, false, false);
    } else {
      continue;
    }
    const std::string_view body = input.substr(2, i - 2);
    if (introducer == 'P') return DcsToken(body, end, state);
    if (introducer != ']') return Ignored(end, state);  // APC, PM: nothing asked for
    Token t = Make(TokenKind::kOsc, end, state);
    t.text = body;
    return t;
  }
}

// The rest of a string cut off by a wait: dropped a byte at a time (so the
// answers do not depend on how the bytes were split into reads) up to its end.
Token DropStringRest(std::string_view input, TokenizerState state, bool force);

// The rest of a control sequence cut off by a wait, up to its final byte.
Token DropSequenceRest(std::string_view input, TokenizerState state, bool force);

Token CursorReportOrKey(const ControlSequence& seq, size_t consumed, TokenizerState state,
                        int extra_mods) {
  if (state.owed & owed_answer::kCursorPosition) {
    Token t = Make(TokenKind::kCursorReport, consumed, state);
    t.row = seq.Param(0, 1);
    t.column = seq.Param(1, 1);
    t.next.owed &= static_cast<uint8_t>(~owed_answer::kCursorPosition);
    return t;
  }
  // A modified F3 is CSI 1 ; m R with m from 2 up; another row or no modifier
  // is a position report no one waits for any more.
  if (seq.Param(0, 1) != 1 || seq.Param(1, 1) <= 1) return Ignored(consumed, state);
  if (auto key = KeyOfSequence(seq, extra_mods)) return Key(consumed, *key, state);
  return Ignored(consumed, state);
}

// A complete CSI sequence: an answer, a mouse report, a paste mark or a key.
Token CsiToken(const ControlSequence& seq, size_t consumed, TokenizerState state, int extra_mods) {
  if (seq.marker == '?' && seq.final == 'c' && seq.intermediate == 0) {
    Token t = Make(TokenKind::kDeviceAttributes, consumed, state);
    t.next.owed = 0;  // asked last: every earlier answer is in
    return t;
  }
  if (seq.marker == '?' && seq.intermediate == '$' && seq.final == 'y' && seq.count >= 2) {
    Token t = Make(TokenKind::kModeReport, consumed, state);
    t.mode = seq.params[0];
    t.mode_value = seq.params[1];
    t.next.owed &= static_cast<uint8_t>(~owed_answer::kModeReport);
    return t;
  }
  const bool mouse = (seq.marker == '<' && (seq.final == 'M' || seq.final == 'm')) ||
                     (seq.marker == 0 && seq.final == 'M' && seq.count >= 3);  // urxvt's form
  if (mouse) return Make(TokenKind::kMouse, consumed, state);
  if (seq.marker == 0 && seq.intermediate == 0 && seq.final == '~' && seq.Param(0, 0) == 200) {
    TokenizerState next = state;
    next.in_paste = true;
    next.paste_kept = state.text_field_open;
    next.paste_line_ended = false;
    return Make(TokenKind::kPaste, consumed, next);
  }
  if (seq.marker == 0 && seq.intermediate == 0 && seq.final == 'R' && seq.count >= 2)
    return CursorReportOrKey(seq, consumed, state, extra_mods);
  if (auto key = KeyOfSequence(seq, extra_mods)) return Key(consumed, *key, state);
  return Ignored(consumed, state);
}

// An escape sequence starting at input[offset] (ESC [ ... or ESC O ...).
Token DecodeEscapeSequence(std::string_view input, size_t offset, TokenizerState state, bool force,
                           int extra_mods) {
  const char introducer = input[offset + 1];
  const size_t body = offset + 2;
  if (introducer == '[' && body < input.size() && input[body] == 'M') {
    // A mouse report of the X10 and normal forms: ESC [ M and three raw bytes
    // (button, column, row), any of which may look like a key (0x20 is Space).
    if (body + 4 > input.size()) return force ? Ignored(input.size(), state) : NeedMore(state);
    return Make(TokenKind::kMouse, body + 4, state);
  }
  if (introducer == '[' && body < input.size() && input[body] == '[') {
    // The Linux console's F1-F5: ESC [ [ A .. ESC [ [ E.
    if (body + 1 >= input.size()) return force ? Ignored(input.size(), state) : NeedMore(state);
    const char f = input[body + 1];
    if (auto key = LinuxConsoleFunctionKey(f, extra_mods)) return Key(body + 2, *key, state);
    const bool printable = f >= 0x20 && f <= 0x7E;
    return Ignored(printable ? body + 2 : body + 1, state);
  }
  ControlSequence seq;
  seq.introducer = introducer;
  const Parsed parsed = ParseSequence(input, body, &seq);
  if (parsed.status == ParseStatus::kNeedMore) {
    if (!force) return NeedMore(state);
    TokenizerState next = state;
    next.in_sequence = true;  // its final byte is still to come: dropped then
    return Ignored(input.size(), next);
  }
  if (parsed.status == ParseStatus::kBroken) return Ignored(parsed.length, state);
  if (introducer == '[') return CsiToken(seq, parsed.length, state, extra_mods);
  if (auto key = KeyOfSequence(seq, extra_mods)) return Key(parsed.length, *key, state);
  return Ignored(parsed.length, state);
}

// ESC ESC [ ... is Alt with a key sequence; otherwise the first ESC is Esc.
Token DecodeAltSequence(std::string_view input, TokenizerState state, bool force) {
  if (input.size() == 2) return force ? Key(1, bios_key::Esc, state) : NeedMore(state);
  const uint8_t third = static_cast<uint8_t>(input[2]);
  if (third != '[' && third != 'O') return Key(1, bios_key::Esc, state);
  if (input.size() == 3) return force ? Key(1, bios_key::Esc, state) : NeedMore(state);
  Token inner = DecodeEscapeSequence(input, 1, state, force, kAltModifier);
  if (inner.kind == TokenKind::kNeedMore || inner.kind == TokenKind::kKey) return inner;
  TokenizerState next = state;
  next.in_sequence = inner.next.in_sequence;
  return Ignored(inner.consumed, next);  // only keys are taken with Alt
}

// ESC and one more byte that starts a string (OSC, DCS, APC, PM). Followed by a
// control byte, or by nothing when the wait is over, the two are a key instead.
Token DecodeStringStart(std::string_view input, TokenizerState state, bool force) {
  const bool string = input.size() > 2 && InString(static_cast<uint8_t>(input[2]));
  if (!string) {
    if (input.size() == 2 && !force) return NeedMore(state);
    return EscapeAsTyped(input, state);
  }
  return StringToken(input, state, force);
}

Token DecodeEscape(std::string_view input, TokenizerState state, bool force) {
  if (input.size() == 1) return force ? Key(1, bios_key::Esc, state) : NeedMore(state);
  const uint8_t second = static_cast<uint8_t>(input[1]);
  if (second == '[' || second == 'O') {
    if (input.size() == 2) {
      // ESC O alone after the wait is Alt+O; ESC [ is Esc, then [.
      if (!force) return NeedMore(state);
      return second == 'O' ? Key(2, AltKeyOf(second), state) : Key(1, bios_key::Esc, state);
    }
    const uint8_t third = static_cast<uint8_t>(input[2]);
    if (second == 'O' && (third < 0x20 || third > 0x7E)) return Key(2, AltKeyOf('O'), state);
    return DecodeEscapeSequence(input, 0, state, force, 0);
  }
  if (second == ']' || second == 'P' || second == '_' || second == '^')
    return DecodeStringStart(input, state, force);
  if (second == kEsc) return DecodeAltSequence(input, state, force);
  if (HasAltCode(second)) return Key(2, AltKeyOf(second), state);
  // Esc typed just before a key with no Alt code (Enter, Space, Backspace, a
  // symbol): Esc, then that key.
  return Key(1, bios_key::Esc, state);
}

// Inside a bracketed paste everything is text up to the end mark ESC [ 2 0 1 ~.
// Kept for a field up to its first line end (one Enter), dropped after that and
// wholly when no field was open as it began.
Token DecodePaste(std::string_view input, TokenizerState state, bool force) {
  static constexpr std::string_view kEnd = "\x1b[201~";
  const uint8_t b = static_cast<uint8_t>(input[0]);
  if (b == kEsc) {
    const size_t n = input.size() < kEnd.size() ? input.size() : kEnd.size();
    if (input.substr(0, n) != kEnd.substr(0, n)) return Ignored(1, state);
    if (n < kEnd.size()) return force ? Ignored(n, state) : NeedMore(state);
    TokenizerState next = state;
    next.in_paste = false;
    next.paste_kept = false;
    next.paste_line_ended = false;
    return Make(TokenKind::kPaste, n, next);
  }
  // Dropped text goes a byte at a time, so the answers do not depend on how the
  // terminal's bytes were split into reads.
  if (!state.paste_kept || state.paste_line_ended) return Ignored(1, state);
  if (b == '\r' || b == '\n') {
    TokenizerState next = state;
    next.paste_line_ended = true;
    return Key(1, bios_key::Enter, next);
  }
  if (b == '\t') return Key(1, bios_key::Tab, state);
  if (b < 0x20 || b == 0x7F) return Ignored(1, state);
  if (b >= 0x80) return Utf8Key(input, state, force);
  return Key(1, KeyOfByte(b), state);
}

Token DropStringRest(std::string_view input, TokenizerState state, bool force) {
  TokenizerState ended = state;
  ended.in_string = ended.string_escape = false;
  const uint8_t b = static_cast<uint8_t>(input[0]);
  if (state.string_escape) return b == '\\' ? Ignored(1, ended) : NextToken(input, ended, force);
  if (b == kBel) return Ignored(1, ended);
  if (b == kEsc) {
    if (input.size() == 1) {
      if (!force) return NeedMore(state);
      TokenizerState next = state;  // perhaps the start of the terminator
      next.string_escape = true;
      return Ignored(1, next);
    }
    if (input[1] == '\\') return Ignored(2, ended);
    return NextToken(input, ended, force);  // broken off by a new sequence
  }
  if (!InString(b)) return NextToken(input, ended, force);
  return Ignored(1, state);
}

Token DropSequenceRest(std::string_view input, TokenizerState state, bool force) {
  TokenizerState ended = state;
  ended.in_sequence = false;
  const uint8_t b = static_cast<uint8_t>(input[0]);
  if (b >= 0x20 && b <= 0x3F) return Ignored(1, state);  // parameters, intermediates
  if (b >= 0x40 && b <= 0x7E) return Ignored(1, ended);  // the final byte
  return NextToken(input, ended, force);
}

}  // namespace

Token NextToken(std::string_view input, TokenizerState state, bool force) {
  if (input.empty()) return NeedMore(state);
  if (state.in_string) return DropStringRest(input, state, force);
  if (state.in_sequence) return DropSequenceRest(input, state, force);
  if (state.in_paste) return DecodePaste(input, state, force);
  const uint8_t b = static_cast<uint8_t>(input[0]);
  if (b == kEsc) return DecodeEscape(input, state, force);
  if (b >= 0x80) return Utf8Key(input, state, force);
  return Key(1, KeyOfByte(b), state);
}

bool MayBeAnswer(std::string_view input, uint8_t owed, bool answer_due) {
  if (input.empty() || static_cast<uint8_t>(input[0]) != kEsc) return false;
  if (input.size() == 1) return answer_due;
  const char second = input[1];
  if (second == ']' || second == 'P' || second == '_' || second == '^') return owed != 0;
  if (second != '[') return false;
  return input.size() == 2 || input[2] == '?' || answer_due;
}

}  // namespace quelt
