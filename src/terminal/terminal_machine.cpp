#include "terminal/terminal_machine.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "dos/child_program.h"
#include "dos/environment.h"
#include "machine/console.h"
#include "machine/vga.h"
#include "terminal/cp437.h"
#include "terminal/glyph_encoding.h"
#include "terminal/key_decoder.h"
#include "terminal/terminal_capability.h"
#include "terminal/terminal_probe.h"
#include "terminal/terminal_renderer.h"
#include "terminal/terminal_session.h"

namespace quelt {

namespace {

// How long a byte that may start a longer sequence (a lone ESC) waits for the
// next one before it is taken on its own.
constexpr uint64_t kSequenceTimeoutUs = 50000;
// How long the start waits for the answers to its questions (the cursor
// position, the colours; the device attributes answer ends the wait at once),
// and how long a late answer is still recognised as one.
constexpr uint64_t kCursorReportWaitUs = 100000;
constexpr uint64_t kCursorReportGraceUs = 2000000;
// How long a wait that found no input stands for a fresh look at the terminal:
// the checks for a key that follow it at once (the clock's loop makes three)
// need no system call of their own. A key typed meanwhile is read by the next
// wait, which returns at once for it.
constexpr uint64_t kEmptyInputValidUs = 1000;

uint64_t Monotonic() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000 + static_cast<uint64_t>(ts.tv_nsec) / 1000;
}

// Milliseconds poll() should wait to reach deadline_us (rounded up, so the wait
// never ends just short of it and spins).
int PollTimeout(uint64_t now_us, uint64_t deadline_us) {
  if (deadline_us == kNoDeadline) return -1;
  if (deadline_us <= now_us) return 0;
  uint64_t ms = (deadline_us - now_us + 999) / 1000;
  return ms > 1000000 ? 1000000 : static_cast<int>(ms);
}

}  // namespace

struct TerminalMachine::State {
  explicit State(TerminalProfile profile) : renderer(profile) {}
  TerminalRenderer renderer;
  int fd = -1;
  std::string input;  // bytes read from the terminal and not decoded yet
  DecoderState decoder;
  uint64_t stalled_since = 0;  // when the input became an unfinished sequence; 0 = not
  uint64_t cursor_report_until = 0;
  // Until then answers to the start's questions are taken out of the input.
  uint64_t probe_replies_until = 0;
  ProbeAnswers answers;
  uint64_t input_seen_empty_until = 0;  // before this time the terminal had nothing to read
  int start_row = 1;
  bool hung_up = false;
  bool local_time_known = false;
  time_t local_time_second = 0;
  struct tm local_time {};
};

TerminalMachine::TerminalMachine() = default;

std::unique_ptr<TerminalMachine> TerminalMachine::Open(std::string* error) {
  if (!terminal_session::Open(error)) return nullptr;
  // A terminal that cannot place the cursor is left exactly as it is: nothing
  // has been sent to it and its settings are untouched.
  if (std::string reason; !FullScreenTerminal(std::getenv("TERM"), &reason)) {
    terminal_session::Close();
    if (error)
      *error = "cannot run on this terminal: " + reason +
               " (a full-screen terminal such as xterm is needed)";
    return nullptr;
  }
  tzset();
  std::unique_ptr<TerminalMachine> machine(new TerminalMachine());
  const ColourPlan plan = PlanColours(ReadTerminalEnvironment());
  machine->state_ = std::make_unique<State>(plan.profile);
  State& s = *machine->state_;
  s.fd = terminal_session::TerminalFd();
  terminal_session::SetScreenReset(s.renderer.ResetSequence());
  terminal_session::InstallSignalHandlers();
  ResetConsole();
  Dac.Reset();
  SetCurrentMachine(machine.get());
  setenv(kAlternateScreenVariable, "1", 1);

  struct winsize ws;
  if (ioctl(s.fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    s.renderer.SetTerminalSize(ws.ws_col, ws.ws_row);
  }

  // Ask where the cursor is on the user's screen before taking it over, and what
  // the terminal can show, in one write with the device attributes request last:
  // its answer ends the wait. Keys typed meanwhile are kept.
  terminal_session::EnterRawMode();
  const std::string queries = "\x1b[6n" + ProbeQueries(plan);
  ssize_t written = write(s.fd, queries.data(), queries.size());
  (void)written;
  s.decoder.cursor_report_pending = true;
  uint64_t start = Monotonic();
  s.cursor_report_until = start + kCursorReportGraceUs;
  s.probe_replies_until = start + kCursorReportGraceUs;
  uint64_t give_up = start + kCursorReportWaitUs;
  // With no questions beside it the cursor position alone is waited for, as it
  // is the one answer needed.
  const bool colour_questions = plan.ask_direct_colour || plan.ask_palette || plan.ask_margins;
  while (!s.answers.device_attributes && (colour_questions || s.decoder.cursor_report_pending)) {
    uint64_t now = Monotonic();
    if (now >= give_up) break;
    struct pollfd pfd = {s.fd, POLLIN, 0};
    int ready = poll(&pfd, 1, PollTimeout(now, give_up));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    char buffer[256];
    ssize_t n = read(s.fd, buffer, sizeof buffer);
    if (n <= 0) break;
    s.input.append(buffer, static_cast<size_t>(n));
    machine->DecodeInput(Monotonic());
  }
  const int columns = s.renderer.TerminalColumns(), rows = s.renderer.TerminalRows();
  s.renderer = TerminalRenderer(DecideProfile(plan, s.answers));
  s.renderer.SetTerminalSize(columns, rows);
  // A palette that is set gets back the colours the terminal reported.
  terminal_session::SetScreenReset(
      s.renderer.ResetSequence() +
      (s.renderer.Profile().settable_palette ? PaletteRestore(s.answers) : std::string()));
  terminal_session::SetMarginReset(s.renderer.MarginResetSequence());
  terminal_session::Enter();
  return machine;
}

TerminalMachine::~TerminalMachine() {
  unsetenv(kAlternateScreenVariable);
  terminal_session::Close();
  SetCurrentMachine(nullptr);
}

int TerminalMachine::StartCursorRow() const {
  // A terminal shorter than the screen shows on its first row the first screen
  // row below the ones left off: its rows are that many rows lower on the screen.
  const TerminalRenderer& r = state_->renderer;
  const int left_off = r.TooSmall() ? 0 : std::max(0, kScreenRows - r.TerminalRows());
  return std::clamp(state_->start_row + left_off, 1, kScreenRows);
}

void TerminalMachine::SetSpareTopRows(int rows) {
  state_->renderer.SetSpareTopRows(rows);
}

void TerminalMachine::SetFarewellLine(std::string cp437_text) {
  terminal_session::SetFarewell(EncodeLine(state_->renderer.Profile().glyphs, cp437_text));
}

uint64_t TerminalMachine::MonotonicMicros() {
  return Monotonic();
}

LocalDateTime TerminalMachine::Now() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  // The clock's loop asks three times a second. The local time is worked out
  // once a minute (the time zone is read at the start only); within the minute
  // the seconds are counted on, since the offset from UTC is whole minutes and
  // changes only at a minute's start.
  State& s = *state_;
  const time_t seconds_on = ts.tv_sec - s.local_time_second;
  if (!s.local_time_known || seconds_on < 0 || s.local_time.tm_sec + seconds_on > 59) {
    localtime_r(&ts.tv_sec, &s.local_time);
    s.local_time_second = ts.tv_sec;
    s.local_time_known = true;
  }
  struct tm tm = s.local_time;
  tm.tm_sec += static_cast<int>(ts.tv_sec - s.local_time_second);
  return LocalDateTimeOf(tm, static_cast<int>(ts.tv_nsec / 1000));
}

namespace {

// Takes in what the signal handlers reported: a new size, a resume.
void HandleEvents(TerminalRenderer& renderer, int fd) {
  terminal_session::Events events = terminal_session::TakeEvents();
  if (events.resized || events.resumed) {
    struct winsize ws;
    if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
      renderer.SetTerminalSize(ws.ws_col, ws.ws_row);
    }
    renderer.Invalidate();
  }
}

// Reads what the terminal has now, without waiting. False when nothing came.
bool ReadAvailable(int fd, std::string& input, bool* hung_up) {
  struct pollfd pfd = {fd, POLLIN, 0};
  if (poll(&pfd, 1, 0) <= 0) return false;
  if ((pfd.revents & POLLIN) == 0) {
    if (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) *hung_up = true;
    return false;
  }
  char buffer[4096];
  ssize_t n = read(fd, buffer, sizeof buffer);
  if (n <= 0) {
    if (n == 0 || (errno != EINTR && errno != EAGAIN)) *hung_up = true;
    return false;
  }
  input.append(buffer, static_cast<size_t>(n));
  return true;
}

// The terminal is gone (hang-up): end as SIGHUP would.
[[noreturn]] void EndOnHangUp() {
  terminal_session::Restore();
  signal(SIGHUP, SIG_DFL);
  raise(SIGHUP);
  std::_Exit(128 + SIGHUP);
}

}  // namespace

void TerminalMachine::PumpKeys() {
  State& s = *state_;
  HandleEvents(s.renderer, s.fd);
  // While the terminal is too small the notice is shown and keys wait.
  if (s.renderer.TooSmall()) return;
  uint64_t now = Monotonic();
  if (s.decoder.cursor_report_pending && now >= s.cursor_report_until)
    s.decoder.cursor_report_pending = false;
  DecodeInput(now);
  if (s.hung_up && s.input.empty()) EndOnHangUp();
}

void TerminalMachine::DecodeInput(uint64_t now) {
  State& s = *state_;
  while (!keys.Full()) {
    if (s.input.empty()) {
      if (now < s.input_seen_empty_until) break;
      if (!ReadAvailable(s.fd, s.input, &s.hung_up)) break;
      s.stalled_since = 0;
      continue;
    }
    if (now < s.probe_replies_until) {
      // An answer to the start's questions, perhaps late: taken out, never a key.
      Reply reply = ScanReply(s.input);
      if (reply.kind == ReplyKind::kIncomplete) {
        if (ReadAvailable(s.fd, s.input, &s.hung_up)) {
          s.stalled_since = 0;
          continue;
        }
        if (s.stalled_since == 0) s.stalled_since = now;
        if (now - s.stalled_since < kSequenceTimeoutUs) break;
      } else if (reply.kind != ReplyKind::kNone) {
        if (reply.kind == ReplyKind::kDeviceAttributes) s.answers.device_attributes = true;
        if (reply.kind == ReplyKind::kPalette) s.answers.palette = true;
        if (reply.colour >= 0)
          s.answers.colours[static_cast<size_t>(reply.colour)] = reply.colour_spec;
        if (reply.kind == ReplyKind::kModeReport && reply.mode == 69 &&
            (reply.mode_value == 1 || reply.mode_value == 2))
          s.answers.left_right_margins = true;
        if (reply.direct_colour) s.answers.direct_colour = true;
        s.input.erase(0, reply.length);
        s.stalled_since = 0;
        continue;
      }
    }
    s.decoder.text_field_open = text_field_open;
    DecodeResult r = DecodeKey(s.input, s.decoder, false);
    if (r.kind == DecodeKind::kNeedMore) {
      if (ReadAvailable(s.fd, s.input, &s.hung_up)) {
        s.stalled_since = 0;  // a following byte decides at once
        continue;
      }
      if (s.stalled_since == 0) s.stalled_since = now;
      if (now - s.stalled_since < kSequenceTimeoutUs) break;
      r = DecodeKey(s.input, s.decoder, true);
    }
    s.stalled_since = 0;
    s.input.erase(0, r.consumed);
    s.decoder = r.next;
    if (r.kind == DecodeKind::kKey) {
      keys.Push(r.key);
    } else if (r.kind == DecodeKind::kCursorReport) {
      s.start_row = r.row;
    }
  }
}

void TerminalMachine::WaitForKey(uint64_t deadline_us) {
  State& s = *state_;
  for (;;) {
    PumpKeys();
    if (!keys.Empty()) return;
    Present();
    uint64_t now = Monotonic();
    if (now >= deadline_us) return;
    uint64_t wake = deadline_us;
    bool watch_terminal = !s.renderer.TooSmall();
    if (watch_terminal && s.stalled_since != 0)
      wake = std::min(wake, s.stalled_since + kSequenceTimeoutUs);
    if (s.renderer.HasBlinkingCells()) wake = std::min(wake, NextBlinkToggle(now));
    struct pollfd fds[2] = {{terminal_session::WakeFd(), POLLIN, 0}, {s.fd, POLLIN, 0}};
    int ready = poll(fds, watch_terminal ? 2 : 1, PollTimeout(now, wake));
    // The wait ran out at the caller's deadline with nothing to read and nothing
    // to show: return at once (an idle clock wakes here once a second, and a
    // further look at the keys and the screen would find what the poll found).
    if (ready == 0 && wake == deadline_us) {
      if (watch_terminal) s.input_seen_empty_until = Monotonic() + kEmptyInputValidUs;
      return;
    }
    s.input_seen_empty_until = 0;  // something came, or the wait was cut short: look again
  }
}

void TerminalMachine::SleepUntil(uint64_t deadline_us) {
  State& s = *state_;
  for (;;) {
    HandleEvents(s.renderer, s.fd);
    Present();
    uint64_t now = Monotonic();
    if (now >= deadline_us) return;
    uint64_t wake = deadline_us;
    if (s.renderer.HasBlinkingCells()) wake = std::min(wake, NextBlinkToggle(now));
    struct pollfd pfd = {terminal_session::WakeFd(), POLLIN, 0};
    poll(&pfd, 1, PollTimeout(now, wake));
  }
}

void TerminalMachine::DiscardTypedInput() {
  State& s = *state_;
  tcflush(s.fd, TCIFLUSH);
  std::string dropped;
  while (ReadAvailable(s.fd, dropped, &s.hung_up)) dropped.clear();
  s.input.clear();
  s.stalled_since = 0;
  s.input_seen_empty_until = 0;
  s.decoder.in_paste = false;
  s.decoder.paste_kept = false;
  s.decoder.paste_line_ended = false;
}

void TerminalMachine::Present() {
  State& s = *state_;
  HandleEvents(s.renderer, s.fd);
  std::string bytes = s.renderer.Render(ScreenMemory, Cursor, Dac, BlinkPhaseOn(Monotonic()));
  const char* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = write(s.fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      s.hung_up = true;
      return;
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
}

std::string TerminalMachine::GetEnv(std::string_view name) {
  return HostEnvironmentVariable(name);
}

ChildResult TerminalMachine::RunChild(const ChildRun& run) {
  State& s = *state_;
  Present();
  terminal_session::LeaveForChild();
  terminal_session::SetChildRunning(true);
  ChildResult result;
  result.status = SpawnChild(run, &result.report);
  terminal_session::SetChildRunning(false);
  terminal_session::Enter();
  s.renderer.Invalidate();
  s.stalled_since = 0;
  s.input_seen_empty_until = 0;
  return result;
}

}  // namespace quelt
