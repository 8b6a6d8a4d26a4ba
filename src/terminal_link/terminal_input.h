// The keys of the terminal: bytes read from /dev/tty without waiting, read by the
// input tokenizer into BIOS key words for whoever takes them (the shell's BIOS
// ring, the player's keys) and into the answers to the start's questions.
//
// A byte that may start a longer sequence (a lone Esc) waits kSequenceTimeoutUs
// for the next one before it is taken on its own; what may be the start of an
// answer (CSI ?, a string while answers are owed, or an Esc while answers are
// due) waits kAnswerTimeoutUs, as a terminal's answer may arrive split. Ctrl+Z
// is no key: it suspends the program as it would at a shell
// (terminal_session::Suspend). The end of the terminal (read returning 0 or an
// error, POLLHUP) is kept as HungUp.
//
// Folder src/terminal_link: uses the input tokenizer (src/terminal_decode), the
// probe's answers and the terminal session.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "terminal_decode/input_tokenizer.h"
#include "terminal_link/terminal_probe.h"

namespace quelt {

// How long a byte that may start a longer sequence waits for the next one.
constexpr uint64_t kSequenceTimeoutUs = 50000;
// How long what may be the start of an answer waits for the rest of it.
constexpr uint64_t kAnswerTimeoutUs = 500000;

// Where decoded keys go.
class KeySink {
 public:
  virtual ~KeySink() = default;
  // Whether one more key fits; when not, decoding stops and the bytes wait.
  virtual bool HasRoom() = 0;
  virtual void Push(uint16_t key) = 0;
  // Whether a line editor's field takes typed text now (a bracketed paste goes
  // to such a field and is dropped at any other time).
  virtual bool TextFieldOpen() { return false; }
};

class TerminalInput {
 public:
  explicit TerminalInput(int fd) : fd_(fd) {}

  // Reads what the terminal has now (without waiting) and decodes it into sink
  // while it has room; now_us is the monotonic clock.
  void Decode(uint64_t now_us, KeySink& sink);
  // Reads what the terminal has now without waiting; false when nothing came.
  bool ReadAvailable();
  // Drops what was typed and not decoded yet (and what the terminal holds).
  void Discard();
  // Forgets an unfinished sequence and the fresh look (after a child program).
  void Reset();

  // When the unfinished sequence at the start of the input is to be decided on
  // its own (0: there is none): a wait should end then.
  uint64_t SequenceDeadline() const {
    return stalled_since_ == 0 ? 0 : stalled_since_ + StallLimit(stalled_since_);
  }
  // A wait found the terminal with nothing to read until this time: checks for
  // a key made before it need no system call.
  void SeenEmptyUntil(uint64_t until_us) { seen_empty_until_ = until_us; }
  bool HasUndecoded() const { return !input_.empty(); }

  // The terminal is gone (hang-up): no key will come any more.
  bool HungUp() const { return hung_up_; }
  void SetHungUp() { hung_up_ = true; }
  // Notes a hang-up that poll() reported in revents for the terminal.
  void NotePollResult(short revents);

  // Questions were sent whose answers (owed_answer bits) the terminal now owes;
  // they are expected until due_until_us (an Esc then waits as long as an
  // answer's start would), and recognised whenever they come.
  void ExpectAnswers(uint8_t owed, uint64_t due_until_us) {
    tokenizer_.owed |= owed;
    answers_due_until_ = due_until_us;
  }
  uint8_t Owed() const { return tokenizer_.owed; }
  // Cursor position questions asked after the one ExpectAnswers stands for: each
  // report that comes owes the next, until these have come too.
  void ExpectFurtherCursorReports(int count) { further_cursor_reports_ = count; }
  // The cursor position reports taken, in the order they came.
  const std::vector<CursorReport>& CursorReports() const { return cursor_reports_; }
  // The row of the first cursor position report (1 when none came).
  int ReportedCursorRow() const { return cursor_reports_.empty() ? 1 : cursor_reports_[0].row; }
  // The answers to the start's questions (terminal_probe) taken so far.
  const ProbeAnswers& Answers() const { return answers_; }
  // The bytes of each answer taken (a cursor report, the answer to a question),
  // as they came; the first kKeptReplies of them.
  static constexpr size_t kKeptReplies = 64;
  const std::vector<std::string>& Replies() const { return replies_; }
  int Fd() const { return fd_; }

 private:
  // How long the waiting bytes may stall before they are forced.
  uint64_t StallLimit(uint64_t now) const;
  // Acts on one token and takes its bytes out of the input.
  void Take(const Token& token, KeySink& sink);

  int fd_;
  std::string input_;  // bytes read from the terminal and not decoded yet
  TokenizerState tokenizer_;
  uint64_t stalled_since_ = 0;     // when the input became an unfinished sequence; 0 = not
  uint64_t seen_empty_until_ = 0;  // before this time the terminal had nothing to read
  bool hung_up_ = false;
  uint64_t answers_due_until_ = 0;
  int further_cursor_reports_ = 0;
  std::vector<CursorReport> cursor_reports_;
  ProbeAnswers answers_;
  std::vector<std::string> replies_;
};

}  // namespace quelt
