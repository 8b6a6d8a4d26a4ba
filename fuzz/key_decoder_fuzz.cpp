// Terminal input bytes through the key decoder.
//
// The input is either taken as raw terminal bytes, or (selected by the first
// byte) read as a stream of tokens: raw bytes mixed with well-formed escape
// sequences (ESC [ or ESC O, an optional private marker, parameters of digits
// with ';' and ':', an optional intermediate, a final byte) built from the data.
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
//  6. No sequence leaks characters: a well-formed escape sequence that starts
//     outside a bracketed paste is taken by one answer as a whole (possibly with
//     an ESC before it, for Alt); no answer starts or ends inside it, so none of
//     its bytes comes out as a key of its own. Two forms are not generated since
//     terminals use them differently: '$' after parameters (rxvt ends Shift keys
//     with it) and '[' right after ESC [ (the Linux console's F1-F5). A mouse
//     report (ESC [ M) takes the three bytes after it raw, whatever they are, so
//     a sequence those bytes begin is not counted as split.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/key_decoder.h"

namespace {

using quelt::DecodeKey;
using quelt::DecodeKind;
using quelt::DecodeResult;
using quelt::DecoderState;

void Check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "invariant broken: %s\n", what);
    abort();
  }
}

struct Answer {
  DecodeKind kind;
  size_t start;  // offset of the first consumed byte in the whole input
  size_t consumed;
  uint16_t key;
  int row, column;
  DecoderState state_before;
  bool operator==(const Answer& o) const {
    return kind == o.kind && start == o.start && consumed == o.consumed && key == o.key &&
           row == o.row && column == o.column && state_before == o.state_before;
  }
};

constexpr size_t kMaxPending = 4100;

// Decodes input[*pos..end) without force as far as it goes, appending answers.
void DecodeAvailable(std::string_view input, size_t end, size_t* pos, DecoderState* state,
                     std::vector<Answer>* out) {
  while (*pos < end) {
    std::string_view rest = input.substr(*pos, end - *pos);
    DecodeResult r = DecodeKey(rest, *state, false);
    if (r.kind == DecodeKind::kNeedMore) {
      Check(r.consumed == 0, "kNeedMore consumed bytes");
      Check(rest.size() <= kMaxPending, "kNeedMore for an unbounded amount of input");
      return;
    }
    Check(r.consumed >= 1 && r.consumed <= rest.size(), "consumed out of range");
    if (r.kind == DecodeKind::kKey) Check(r.key != 0, "key word 0 (Ctrl+Break) decoded");
    out->push_back(Answer{r.kind, *pos, r.consumed, r.key, r.row, r.column, *state});
    *pos += r.consumed;
    *state = r.next;
  }
}

// Forces out whatever is left.
void DecodeForced(std::string_view input, size_t* pos, DecoderState* state,
                  std::vector<Answer>* out) {
  while (*pos < input.size()) {
    std::string_view rest = input.substr(*pos);
    DecodeResult r = DecodeKey(rest, *state, true);
    Check(r.kind != DecodeKind::kNeedMore, "kNeedMore with force: bytes left pending");
    Check(r.consumed >= 1 && r.consumed <= rest.size(), "forced consumed out of range");
    if (r.kind == DecodeKind::kKey) Check(r.key != 0, "key word 0 (Ctrl+Break) decoded");
    out->push_back(Answer{r.kind, *pos, r.consumed, r.key, r.row, r.column, *state});
    *pos += r.consumed;
    *state = r.next;
  }
}

struct Span {
  size_t start, end;  // [start, end)
};

// Builds the token stream; the spans of the generated sequences go to spans.
std::string BuildTokens(const uint8_t* data, size_t size, std::vector<Span>* spans) {
  std::string out;
  size_t i = 0;
  auto next = [&]() -> uint8_t { return i < size ? data[i++] : 0; };
  while (i < size) {
    uint8_t b = next();
    if (b != 0xFF) {
      out.push_back(static_cast<char>(b));
      continue;
    }
    // A generated sequence.
    Span span{out.size(), 0};
    uint8_t form = next();
    out.push_back('\x1b');
    out.push_back((form & 1) ? 'O' : '[');
    if (form & 2) out.push_back(static_cast<char>('<' + ((form >> 2) & 3)));
    int params = next() % 6;
    for (int p = 0; p < params; ++p) {
      if (p > 0) out.push_back((next() & 7) == 0 ? ':' : ';');
      uint8_t digits = next();
      if (digits & 0x80)
        out += std::to_string(digits & 0x7F) + std::to_string(next());
      else if (digits != 0)
        out += std::to_string(digits);
    }
    uint8_t inter = next();
    if (inter & 1) {
      char c = static_cast<char>(0x20 + ((inter >> 1) & 0x0F));
      if (c != '$') out.push_back(c);
    }
    char final = static_cast<char>(0x40 + next() % 0x3F);  // 0x40-0x7E
    if (final == '[' && out.size() == span.start + 2) final = 'A';
    out.push_back(final);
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  DecoderState initial;
  initial.cursor_report_pending = (flags & 2) != 0;
  std::vector<Span> spans;
  std::string input = (flags & 1) ? std::string(reinterpret_cast<const char*>(data + 1), size - 1)
                                  : BuildTokens(data + 1, size - 1, &spans);

  // All at once, then forced.
  std::vector<Answer> whole;
  size_t pos = 0;
  DecoderState state = initial;
  DecodeAvailable(input, input.size(), &pos, &state, &whole);
  DecodeForced(input, &pos, &state, &whole);
  Check(pos == input.size(), "not every byte consumed");
  const DecoderState whole_state = state;

  // One byte at a time, then forced.
  std::vector<Answer> bytewise;
  pos = 0;
  state = initial;
  for (size_t end = 1; end <= input.size(); ++end)
    DecodeAvailable(input, end, &pos, &state, &bytewise);
  DecodeForced(input, &pos, &state, &bytewise);
  Check(bytewise.size() == whole.size(), "chunking changed the number of answers");
  for (size_t k = 0; k < whole.size(); ++k)
    Check(bytewise[k] == whole[k], "chunking changed an answer");
  Check(state == whole_state, "chunking changed the final state");

  // No answer boundary inside a generated sequence that began outside a paste.
  size_t a = 0;
  for (const Span& span : spans) {
    while (a < whole.size() && whole[a].start + whole[a].consumed <= span.start) ++a;
    if (a >= whole.size()) break;
    const Answer& covering = whole[a];
    if (covering.state_before.in_paste) continue;
    if (covering.start < span.start && IsMouseReportAt(input, covering.start)) continue;
    Check(covering.start <= span.start, "an answer starts inside an escape sequence");
    Check(covering.start + covering.consumed >= span.end,
          "an escape sequence was split: its tail came out as keys");
  }
  return 0;
}
