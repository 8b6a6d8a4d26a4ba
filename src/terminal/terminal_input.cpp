/*
 * Turns the raw bytes of a terminal descriptor into key words and cursor reports for a KeySink.
 * WaitFor sleeps in poll and runs Decode when the descriptor has something to tell; Decode refills
 * input_ through ReadAvailable and takes bytes off its front. While the probe window is open,
 * answers to the start's questions are taken out before DecodeKey sees the bytes. decoder_ carries
 * the paste and report state from one key to the next, and stalled_since_ times an unfinished
 * sequence across calls.
 */
#include "terminal/terminal_input.h"

#include <errno.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "terminal/terminal_session.h"

namespace quelt {

namespace {

// Ctrl+Z as the decoder gives it (scan code of Z, character 26).
constexpr uint16_t kSuspendKey = 0x2C1A;

uint64_t MonotonicUs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000 + static_cast<uint64_t>(ts.tv_nsec) / 1000;
}

}  // namespace

void TerminalInput::WaitFor(uint64_t give_up_us, KeySink& sink, const std::function<bool()>& done) {
  while (!done() && !hung_up_) {
    uint64_t now = MonotonicUs();
    if (now >= give_up_us) break;
    // Rounded up, so the wait never ends just short of the deadline.
    struct pollfd pfd = {fd_, POLLIN, 0};
    int ready = poll(&pfd, 1, static_cast<int>((give_up_us - now + 999) / 1000));
    // A signal only restarts the loop, so done and the deadline are tested again.
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    NotePollResult(pfd.revents);
    Decode(MonotonicUs(), sink);
  }
}

void TerminalInput::NotePollResult(short revents) {
  // With POLLIN also set, bytes are still waiting: the hangup counts only once they have been
  // read.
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
    return false;
  }
  input_.append(buffer, static_cast<size_t>(n));
  return true;
}

void TerminalInput::Decode(uint64_t now, KeySink& sink) {
  // When the sink is full, the undecoded bytes stay in input_ for the next call.
  while (sink.HasRoom()) {
    if (input_.empty()) {
      if (now < seen_empty_until_) break;
      if (!ReadAvailable()) break;
      stalled_since_ = 0;
      continue;
    }
    if (now < probe_replies_until_) {
      // An answer to the start's questions, perhaps late: taken out, never a key.
      Reply reply = ScanReply(input_);
      if (reply.kind == ReplyKind::kIncomplete) {
        if (ReadAvailable()) {
          stalled_since_ = 0;
          continue;
        }
        // now is fixed for the whole call, so a stall first noted here measures 0 and can run out
        // only in a later call. After that the bytes fall through to DecodeKey as ordinary input.
        if (stalled_since_ == 0) stalled_since_ = now;
        if (now - stalled_since_ < kSequenceTimeoutUs) break;
      } else if (reply.kind != ReplyKind::kNone) {
        if (reply.kind == ReplyKind::kDeviceAttributes) answers_.device_attributes = true;
        if (reply.kind == ReplyKind::kPalette) answers_.palette = true;
        if (reply.colour >= 0)
          answers_.colours[static_cast<size_t>(reply.colour)] = reply.colour_spec;
        if (reply.kind == ReplyKind::kModeReport && reply.mode == 69 &&
            (reply.mode_value == 1 || reply.mode_value == 2))
          answers_.left_right_margins = true;
        if (reply.direct_colour) answers_.direct_colour = true;
        input_.erase(0, reply.length);
        stalled_since_ = 0;
        continue;
      }
    }
    // Asked again for each key, since the key just pushed may have opened or closed a field.
    decoder_.text_field_open = sink.TextFieldOpen();
    DecodeResult r = DecodeKey(input_, decoder_, false);
    if (r.kind == DecodeKind::kNeedMore) {
      if (ReadAvailable()) {
        stalled_since_ = 0;  // a following byte decides at once
        continue;
      }
      if (stalled_since_ == 0) stalled_since_ = now;
      if (now - stalled_since_ < kSequenceTimeoutUs) break;
      // Forced, the decoder takes at least one byte, so the loop moves on: a lone ESC becomes
      // 0x011B.
      r = DecodeKey(input_, decoder_, true);
    }
    stalled_since_ = 0;
    input_.erase(0, r.consumed);
    decoder_ = r.next;
    if (r.kind == DecodeKind::kKey) {
      if (r.key == kSuspendKey) {
        terminal_session::Suspend();
        seen_empty_until_ = 0;
        continue;
      }
      sink.Push(r.key);
    } else if (r.kind == DecodeKind::kCursorReport) {
      sink.CursorReport(r.row, r.column);
    }
  }
}

void TerminalInput::Discard() {
  // Drops what the kernel has queued; the loop below takes what still arrives.
  // cursor_report_pending is kept, so a late answer is still known as a report.
  if (fd_ >= 0) tcflush(fd_, TCIFLUSH);
  while (ReadAvailable()) input_.clear();
  input_.clear();
  stalled_since_ = 0;
  seen_empty_until_ = 0;
  decoder_.in_paste = false;
  decoder_.paste_kept = false;
  decoder_.paste_line_ended = false;
}

// Clears the timers only: bytes in input_ and an open paste carry on.
void TerminalInput::Reset() {
  stalled_since_ = 0;
  seen_empty_until_ = 0;
}

}  // namespace quelt
