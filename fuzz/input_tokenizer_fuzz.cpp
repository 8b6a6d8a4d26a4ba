// Terminal input bytes through the input tokenizer.
//
// The input is either taken as raw terminal bytes, or (selected by the first
// byte) read as a stream of tokens: raw bytes mixed with well-formed escape
// sequences (ESC [ or ESC O, an optional private marker, parameters of digits
// with ';' and ':', an optional intermediate, a final byte) and strings (ESC ],
// ESC P or ESC _, text, then ST or BEL) built from the data. The first byte also
// chooses the answers owed at the start and a point where the input waits (as
// a terminal's answer split by a delay does).
//
// Invariants checked on every input:
//  1. Progress: every answer other than kNeedMore consumes at least one byte and
//     no more than it was given; kNeedMore consumes nothing.
//  2. Nothing stays pending: after feeding all bytes, asking with force until the
//     input is used up never answers kNeedMore, so every byte is consumed.
//  3. Bounded buffering: kNeedMore is never answered for more than 4100 waiting
//     bytes (a broken sequence cannot make the reader hold input without end).
//  4. Chunking does not matter: the bytes fed one at a time (as a terminal may
//     deliver them) give exactly the answers, the consumed counts and the final
//     state that the bytes fed all at once give.
//  5. No key word 0: that word is Ctrl+Break, which no byte sequence may fake.
//  6. No sequence leaks characters: a well-formed escape sequence or string that
//     starts outside a bracketed paste is taken by one answer as a whole
//     (possibly with an ESC before it, for Alt); no answer starts or ends inside
//     it, so none of its bytes comes out as a key of its own. Two forms are not
//     generated since terminals use them differently: '$' after parameters (rxvt
//     ends Shift keys with it) and '[' right after ESC [ (the Linux console's
//     F1-F5). A mouse report (ESC [ M) takes the three bytes after it raw,
//     whatever they are, so a sequence those bytes begin is not counted as split.
//  7. A wait does not leak either: with the input forced at the waiting point,
//     no key starts inside a generated sequence, or a string while answers are
//     owed, that the point falls in after its first two bytes (within those the
//     caller waits longer).
//  8. A string while no answer is owed, cut by such a wait, was typed: its
//     introducer comes out as a key (Alt with it, or Esc) of at most two bytes,
//     and the bytes after it are decoded on their own.
//  9. Every answer's words in the trace (TokenDescription) are printable ASCII:
//     no byte a terminal sends reaches the trace file as it is.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal_decode/input_tokenizer.h"
#include "terminal_link/terminal_report.h"

namespace {

using quelt::NextToken;
using quelt::Token;
using quelt::TokenizerState;
using quelt::TokenKind;

void Check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "invariant broken: %s\n", what);
    abort();
  }
}

struct Answer {
  TokenKind kind;
  size_t start;  // offset of the first consumed byte in the whole input
  size_t consumed;
  uint16_t key;
  int row, column;
  TokenizerState state_before;
  bool operator==(const Answer& o) const {
    return kind == o.kind && start == o.start && consumed == o.consumed && key == o.key &&
           row == o.row && column == o.column && state_before == o.state_before;
  }
};

constexpr size_t kMaxPending = 4100;

void Record(const Token& r, size_t pos, const TokenizerState& before, std::vector<Answer>* out) {
  if (r.kind == TokenKind::kKey) Check(r.key != 0, "key word 0 (Ctrl+Break) decoded");
  for (char c : quelt::TokenDescription(r))
    Check(c >= 0x20 && c <= 0x7E, "a byte not printable in a token's trace words");
  out->push_back(Answer{r.kind, pos, r.consumed, r.key, r.row, r.column, before});
}

// Decodes input[*pos..end) without force as far as it goes, appending answers.
void DecodeAvailable(std::string_view input, size_t end, size_t* pos, TokenizerState* state,
                     std::vector<Answer>* out) {
  while (*pos < end) {
    std::string_view rest = input.substr(*pos, end - *pos);
    Token r = NextToken(rest, *state, false);
    if (r.kind == TokenKind::kNeedMore) {
      Check(r.consumed == 0, "kNeedMore consumed bytes");
      Check(rest.size() <= kMaxPending, "kNeedMore for an unbounded amount of input");
      return;
    }
    Check(r.consumed >= 1 && r.consumed <= rest.size(), "consumed out of range");
    Record(r, *pos, *state, out);
    *pos += r.consumed;
    *state = r.next;
  }
}

// Forces out whatever is left of input[*pos..end).
void DecodeForced(std::string_view input, size_t end, size_t* pos, TokenizerState* state,
                  std::vector<Answer>* out) {
  while (*pos < end) {
    std::string_view rest = input.substr(*pos, end - *pos);
    Token r = NextToken(rest, *state, true);
    Check(r.kind != TokenKind::kNeedMore, "kNeedMore with force: bytes left pending");
    Check(r.consumed >= 1 && r.consumed <= rest.size(), "forced consumed out of range");
    Record(r, *pos, *state, out);
    *pos += r.consumed;
    *state = r.next;
  }
}

struct Span {
  size_t start, end;    // [start, end)
  char introducer = 0;  // of a string (']', 'P', '_'); 0 for a control sequence
};

// A generated string: introducer, text from the data, a terminator.
void BuildString(uint8_t form, const std::function<uint8_t()>& next, std::string* out) {
  static constexpr char kIntroducers[] = {']', 'P', '_'};
  out->push_back('\x1b');
  out->push_back(kIntroducers[(form >> 1) % 3]);
  const int length = next() % 24;
  for (int k = 0; k < length; ++k) {
    const uint8_t c = next();
    out->push_back(static_cast<char>(c < 0x20 ? c + 0x20 : c == 0x7F ? '?' : c));
  }
  if (form & 0x80)
    out->push_back('\a');
  else
    *out += "\x1b\\";
}

// A generated control sequence.
void BuildSequence(uint8_t form, const std::function<uint8_t()>& next, std::string* out) {
  const size_t start = out->size();
  out->push_back('\x1b');
  out->push_back((form & 1) ? 'O' : '[');
  if (form & 2) out->push_back(static_cast<char>('<' + ((form >> 2) & 3)));
  int params = next() % 6;
  for (int p = 0; p < params; ++p) {
    if (p > 0) out->push_back((next() & 7) == 0 ? ':' : ';');
    uint8_t digits = next();
    if (digits & 0x80)
      *out += std::to_string(digits & 0x7F) + std::to_string(next());
    else if (digits != 0)
      *out += std::to_string(digits);
  }
  uint8_t inter = next();
  if (inter & 1) {
    char c = static_cast<char>(0x20 + ((inter >> 1) & 0x0F));
    if (c != '$') out->push_back(c);
  }
  char final = static_cast<char>(0x40 + next() % 0x3F);  // 0x40-0x7E
  if (final == '[' && out->size() == start + 2) final = 'A';
  out->push_back(final);
}

// Builds the token stream; the spans of the generated sequences go to spans.
std::string BuildTokens(const uint8_t* data, size_t size, std::vector<Span>* spans) {
  std::string out;
  size_t i = 0;
  const std::function<uint8_t()> next = [&]() -> uint8_t { return i < size ? data[i++] : 0; };
  while (i < size) {
    uint8_t b = next();
    if (b != 0xFF && b != 0xFE) {
      out.push_back(static_cast<char>(b));
      continue;
    }
    Span span{out.size(), 0};
    const uint8_t form = next();
    if (b == 0xFE) {
      BuildString(form, next, &out);
      span.introducer = out[span.start + 1];
    } else {
      BuildSequence(form, next, &out);
    }
    span.end = out.size();
    spans->push_back(span);
  }
  return out;
}

// ESC [ M, perhaps behind an ESC for Alt: a mouse report of the X10 form.
bool IsMouseReportAt(std::string_view input, size_t at) {
  if (input.substr(at, 1) == "\x1b" && input.substr(at + 1, 3) == "\x1b[M") return true;
  return input.substr(at, 3) == "\x1b[M";
}

// The answer of answers that covers byte at (the one whose bytes hold it).
const Answer* Covering(const std::vector<Answer>& answers, size_t at) {
  for (const Answer& a : answers)
    if (a.start <= at && at < a.start + a.consumed) return &a;
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t flags = data[0];
  TokenizerState initial;
  initial.owed = static_cast<uint8_t>((flags >> 1) & 0x1F);
  const uint8_t wait_at = data[1];
  std::vector<Span> spans;
  std::string input = (flags & 1) ? std::string(reinterpret_cast<const char*>(data + 2), size - 2)
                                  : BuildTokens(data + 2, size - 2, &spans);

  // All at once, then forced.
  std::vector<Answer> whole;
  size_t pos = 0;
  TokenizerState state = initial;
  DecodeAvailable(input, input.size(), &pos, &state, &whole);
  DecodeForced(input, input.size(), &pos, &state, &whole);
  Check(pos == input.size(), "not every byte consumed");
  const TokenizerState whole_state = state;

  // One byte at a time, then forced.
  std::vector<Answer> bytewise;
  pos = 0;
  state = initial;
  for (size_t end = 1; end <= input.size(); ++end)
    DecodeAvailable(input, end, &pos, &state, &bytewise);
  DecodeForced(input, input.size(), &pos, &state, &bytewise);
  Check(bytewise.size() == whole.size(), "chunking changed the number of answers");
  for (size_t k = 0; k < whole.size(); ++k)
    Check(bytewise[k] == whole[k], "chunking changed an answer");
  Check(state == whole_state, "chunking changed the final state");

  // No answer boundary inside a generated sequence that began outside a paste.
  std::vector<const Span*> checked;  // the spans a wait is checked in
  for (const Span& span : spans) {
    const Answer* covering = Covering(whole, span.start);
    if (covering == nullptr || covering->state_before.in_paste ||
        covering->state_before.in_string || covering->state_before.in_sequence)
      continue;
    if (covering->start < span.start && IsMouseReportAt(input, covering->start)) continue;
    Check(covering->start <= span.start, "an answer starts inside an escape sequence");
    Check(covering->start + covering->consumed >= span.end,
          "an escape sequence was split: its tail came out as keys");
    if (!IsMouseReportAt(input, covering->start)) checked.push_back(&span);
  }

  // A wait at one point: the bytes up to it forced, then the rest.
  if (input.empty()) return 0;
  const size_t split = wait_at % input.size();
  std::vector<Answer> waited;
  pos = 0;
  state = initial;
  DecodeAvailable(input, split, &pos, &state, &waited);
  DecodeForced(input, split, &pos, &state, &waited);
  DecodeAvailable(input, input.size(), &pos, &state, &waited);
  DecodeForced(input, input.size(), &pos, &state, &waited);
  Check(pos == input.size(), "not every byte consumed after a wait");
  for (const Span* span : checked) {
    if (split <= span->start + 2 || split >= span->end) continue;
    if (span->introducer != 0) {
      // The state the string starts in, the same with the wait as without: the
      // wait falls after its first two bytes.
      const Answer* first = Covering(waited, span->start);
      Check(first != nullptr && first->start == span->start, "a wait moved a string's start");
      if (first->state_before.owed == 0) {
        Check(first->kind == TokenKind::kKey && first->consumed <= 2,
              "a string nothing was asked for, cut by a wait, was not given back as typed");
        continue;
      }
    }
    for (const Answer& a : waited) {
      const bool inside = a.start > span->start && a.start < span->end;
      Check(!(inside && a.kind == TokenKind::kKey), "a wait let a sequence's tail out as keys");
    }
  }
  return 0;
}
