#include "terminal_link/terminal_input.h"

#include <errno.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "machine/bios_keys.h"
#include "terminal_link/terminal_report.h"
#include "terminal_link/terminal_session.h"
#include "terminal_link/terminal_trace.h"

namespace quelt {

namespace {

// The trace's lines, out of the way of the untraced path, which costs a branch.
[[gnu::cold, gnu::noinline]] void TraceRead(std::string_view bytes) {
  TraceLine("read", TraceEscaped(bytes));
}
[[gnu::cold, gnu::noinline]] void TraceToken(const Token& token, std::string_view bytes) {
  TraceLine("token", TokenDescription(token) + " <- " + TraceEscaped(bytes));
}

}  // namespace

void TerminalInput::NotePollResult(short revents) {
  if ((revents & POLLIN) == 0 && (revents & (POLLHUP | POLLERR | POLLNVAL))) hung_up_ = true;
}

bool TerminalInput::ReadAvailable() {
  if (fd_ < 0) return false;
  struct pollfd pfd = {fd_, POLLIN, 0};
  if (poll(&pfd, 1, 0) <= 0) return false;
  if ((pfd.revents & POLLIN) == 0) {
    NotePollResult(pfd.revents);
    return false;
  }
  char buffer[4096];
  ssize_t n = read(fd_, buffer, sizeof buffer);
  if (n <= 0) {
    if (n == 0 || (errno != EINTR && errno != EAGAIN)) hung_up_ = true;
    if (TraceOn() && hung_up_) TraceLine("hang-up", "");
    return false;
  }
  if (TraceOn()) [[unlikely]]
    TraceRead(std::string_view(buffer, static_cast<size_t>(n)));
  input_.append(buffer, static_cast<size_t>(n));
  return true;
}

uint64_t TerminalInput::StallLimit(uint64_t now) const {
  const bool answer_due = tokenizer_.owed != 0 && now < answers_due_until_;
  return MayBeAnswer(input_, tokenizer_.owed, answer_due) ? kAnswerTimeoutUs : kSequenceTimeoutUs;
}

void TerminalInput::Decode(uint64_t now, KeySink& sink) {
  while (sink.HasRoom()) {
    if (input_.empty()) {
      if (now < seen_empty_until_ || !ReadAvailable()) break;
      stalled_since_ = 0;
      continue;
    }
    tokenizer_.text_field_open = sink.TextFieldOpen();
    Token token = NextToken(input_, tokenizer_, false);
    if (token.kind == TokenKind::kNeedMore) {
      if (ReadAvailable()) {
        stalled_since_ = 0;  // a following byte decides at once
        continue;
      }
      if (stalled_since_ == 0) stalled_since_ = now;
      if (now - stalled_since_ < StallLimit(stalled_since_)) break;
      token = NextToken(input_, tokenizer_, true);
    }
    stalled_since_ = 0;
    Take(token, sink);
  }
}

void TerminalInput::Take(const Token& token, KeySink& sink) {
  tokenizer_ = token.next;
  // The token's text is a view into the input: it is read before the erase.
  const bool answer = TakeAnswer(token, &answers_) || token.kind == TokenKind::kCursorReport;
  const std::string_view bytes = std::string_view(input_).substr(0, token.consumed);
  if (answer && replies_.size() < kKeptReplies) replies_.emplace_back(bytes);
  if (TraceOn()) [[unlikely]]
    TraceToken(token, bytes);
  const uint16_t key = token.key;
  const bool is_key = token.kind == TokenKind::kKey;
  if (token.kind == TokenKind::kCursorReport) {
    cursor_reports_.push_back(CursorReport{token.row, token.column});
    if (further_cursor_reports_ > 0) {
      --further_cursor_reports_;
      tokenizer_.owed |= owed_answer::kCursorPosition;
    }
  }
  input_.erase(0, token.consumed);
  if (!is_key) return;
  if (key == bios_key::CtrlZ) {  // no key: the program stops as at a shell
    terminal_session::Suspend();
    seen_empty_until_ = 0;
    return;
  }
  sink.Push(key);
}

void TerminalInput::Discard() {
  // Each byte dropped is traced once, after the read that brought it.
  auto drop = [this] {
    if (TraceOn() && !input_.empty()) TraceLine("discard", TraceEscaped(input_));
    input_.clear();
  };
  if (fd_ >= 0) tcflush(fd_, TCIFLUSH);
  while (ReadAvailable()) drop();
  drop();
  stalled_since_ = 0;
  seen_empty_until_ = 0;
  // What was cut off is gone with the rest; the answers still owed stay owed.
  const uint8_t owed = tokenizer_.owed;
  tokenizer_ = TokenizerState();
  tokenizer_.owed = owed;
}

void TerminalInput::Reset() {
  stalled_since_ = 0;
  seen_empty_until_ = 0;
}

}  // namespace quelt
