#include "host/terminal_machine.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "dos/child_program.h"
#include "dos/environment.h"
#include "machine/console.h"
#include "machine/cp437.h"
#include "machine/vga.h"
#include "terminal/console_handover.h"
#include "terminal/glyph_encoding.h"
#include "terminal/terminal_capability.h"
#include "terminal/terminal_input.h"
#include "terminal/terminal_probe.h"
#include "terminal/terminal_renderer.h"
#include "terminal/terminal_session.h"

namespace quelt {

namespace {

// How long the start waits for the answers to its questions (the cursor
// position, the colours; the device attributes answer ends the wait at once),
// and how long after the questions an answer is still expected.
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

// The BIOS ring as the place decoded keys go.
class RingSink final : public KeySink {
 public:
  RingSink(Machine& machine, int* start_row) : machine_(machine), start_row_(start_row) {}
  bool HasRoom() override { return !machine_.keys.Full(); }
  void Push(uint16_t key) override { machine_.keys.Push(key); }
  void CursorReport(int row, int /*column*/) override { *start_row_ = row; }
  bool TextFieldOpen() override { return machine_.text_field_open; }

 private:
  Machine& machine_;
  int* start_row_;
};

}  // namespace

struct TerminalMachine::State {
  State(TerminalProfile profile, int terminal_fd)
      : renderer(profile), input(terminal_fd), fd(terminal_fd) {}
  TerminalRenderer renderer;
  TerminalInput input;
  int fd = -1;
  int start_row = 1;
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
  machine->state_ = std::make_unique<State>(plan.profile, terminal_session::TerminalFd());
  State& s = *machine->state_;
  terminal_session::SetScreenReset(s.renderer.ResetSequence());
  terminal_session::SetChildPidQuery(RunningChildPid);
  terminal_session::InstallSignalHandlers();
  ResetConsole();
  Dac.Reset();
  SetCurrentMachine(machine.get());
  setenv(terminal_session::kAlternateScreenVariable, "1", 1);

  int columns = 0, rows = 0;
  if (terminal_session::Size(&columns, &rows)) s.renderer.SetTerminalSize(columns, rows);

  // Ask where the cursor is on the user's screen before taking it over, then what
  // the terminal can show on the alternate screen, where a question a terminal
  // does not know and prints a byte of is painted over by the first frame; the
  // device attributes request goes last: its answer ends the one wait. Keys
  // typed meanwhile are kept.
  terminal_session::EnterRawMode();
  terminal_session::Send("\x1b[6n");
  terminal_session::Enter();
  terminal_session::Send(ProbeQueries(plan));
  uint64_t start = Monotonic();
  s.input.ExpectAnswers(owed_answer::kCursorPosition | OwedAnswers(plan),
                        start + kCursorReportGraceUs);
  uint64_t give_up = start + kCursorReportWaitUs;
  RingSink sink(*machine, &s.start_row);
  // With no questions beside it the cursor position alone is waited for, as it
  // is the one answer needed.
  const bool colour_questions = plan.ask_direct_colour || plan.ask_palette || plan.ask_margins;
  s.input.WaitFor(give_up, sink, [&s, colour_questions] {
    return s.input.Answers().device_attributes ||
           (!colour_questions && !(s.input.Owed() & owed_answer::kCursorPosition));
  });
  const int known_columns = s.renderer.TerminalColumns(), known_rows = s.renderer.TerminalRows();
  const TerminalProfile profile = DecideProfile(plan, s.input.Answers());
  s.renderer = TerminalRenderer(profile);
  s.renderer.SetTerminalSize(known_columns, known_rows);
  // The programs QUELT starts draw with the colours decided here, without asking
  // the terminal again.
  setenv(kDecidedColoursVariable, DecidedColoursSetting(profile).c_str(), 1);
  // A palette that is set gets back the colours the terminal reported.
  terminal_session::SetScreenReset(
      s.renderer.ResetSequence() +
      (profile.settable_palette ? PaletteRestore(s.input.Answers()) : std::string()));
  terminal_session::SetMarginReset(s.renderer.MarginResetSequence());
  return machine;
}

TerminalMachine::~TerminalMachine() {
  unsetenv(terminal_session::kAlternateScreenVariable);
  unsetenv(kDecidedColoursVariable);
  terminal_session::Close();
  terminal_session::SetChildPidQuery(nullptr);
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
void HandleEvents(TerminalRenderer& renderer) {
  terminal_session::Events events = terminal_session::TakeEvents();
  if (events.resized || events.resumed) {
    int columns = 0, rows = 0;
    if (terminal_session::Size(&columns, &rows)) renderer.SetTerminalSize(columns, rows);
    renderer.Invalidate();
  }
}

// The terminal is gone (hang-up): end as SIGHUP would, also when SIGHUP is
// ignored (nohup): there is nobody left to show anything to.
[[noreturn]] void EndOnHangUp() {
  terminal_session::Restore();
  signal(SIGHUP, SIG_DFL);
  raise(SIGHUP);
  std::_Exit(128 + SIGHUP);
}

}  // namespace

void TerminalMachine::EndIfHungUp() {
  State& s = *state_;
  if (s.input.HungUp() && !s.input.HasUndecoded()) EndOnHangUp();
}

void TerminalMachine::PumpKeys() {
  State& s = *state_;
  HandleEvents(s.renderer);
  EndIfHungUp();
  // While the terminal is too small the notice is shown and keys wait.
  if (s.renderer.TooSmall()) return;
  RingSink sink(*this, &s.start_row);
  s.input.Decode(Monotonic(), sink);
  EndIfHungUp();
}

void TerminalMachine::WaitForKey(uint64_t deadline_us) {
  State& s = *state_;
  for (;;) {
    PumpKeys();
    if (!keys.Empty()) return;
    Present();
    EndIfHungUp();
    uint64_t now = Monotonic();
    if (now >= deadline_us) return;
    uint64_t wake = deadline_us;
    bool watch_terminal = !s.renderer.TooSmall() && terminal_session::Entered();
    if (watch_terminal && s.input.SequenceDeadline() != 0)
      wake = std::min(wake, s.input.SequenceDeadline());
    if (s.renderer.HasBlinkingCells()) wake = std::min(wake, NextBlinkToggle(now));
    // While keys wait (the size notice, the terminal not ours after a resume in
    // the background) the terminal is still watched for a hang-up.
    struct pollfd fds[2] = {{terminal_session::WakeFd(), POLLIN, 0},
                            {s.fd, static_cast<short>(watch_terminal ? POLLIN : 0), 0}};
    int ready = poll(fds, 2, PollTimeout(now, wake));
    if (ready > 0) s.input.NotePollResult(fds[1].revents);
    // The wait ran out at the caller's deadline with nothing to read and nothing
    // to show: return at once (an idle clock wakes here once a second, and a
    // further look at the keys and the screen would find what the poll found).
    if (ready == 0 && wake == deadline_us) {
      if (watch_terminal) s.input.SeenEmptyUntil(Monotonic() + kEmptyInputValidUs);
      return;
    }
    s.input.SeenEmptyUntil(0);  // something came, or the wait was cut short: look again
  }
}

void TerminalMachine::SleepUntil(uint64_t deadline_us) {
  State& s = *state_;
  for (;;) {
    HandleEvents(s.renderer);
    Present();
    EndIfHungUp();
    uint64_t now = Monotonic();
    if (now >= deadline_us) return;
    uint64_t wake = deadline_us;
    if (s.renderer.HasBlinkingCells()) wake = std::min(wake, NextBlinkToggle(now));
    // Keys wait; only a hang-up of the terminal ends the sleep early.
    struct pollfd fds[2] = {{terminal_session::WakeFd(), POLLIN, 0}, {s.fd, 0, 0}};
    if (poll(fds, 2, PollTimeout(now, wake)) > 0) s.input.NotePollResult(fds[1].revents);
  }
}

void TerminalMachine::DiscardTypedInput() {
  state_->input.Discard();
}

void TerminalMachine::Present() {
  State& s = *state_;
  HandleEvents(s.renderer);
  // Resumed in the background: nothing is drawn over the shell's screen until
  // the terminal is ours again.
  if (!terminal_session::TakeBackIfInFront()) return;
  std::string bytes = s.renderer.Render(ScreenMemory, Cursor, Dac, BlinkPhaseOn(Monotonic()));
  if (!terminal_session::Send(bytes)) s.input.SetHungUp();
}

std::string TerminalMachine::GetEnv(std::string_view name) {
  return HostEnvironmentVariable(name);
}

ChildResult TerminalMachine::RunChild(const ChildRun& run) {
  State& s = *state_;
  // The child gets the terminal as its user set it up: the screen's reset (its
  // own colours, cursor and palette), cleared, with the console text the shell
  // wrote for it (F7's notice) from column 1, not the shell's centred picture.
  // Resumed in the background, nothing is drawn over the shell's screen.
  const bool in_front = terminal_session::TakeBackIfInFront();
  HandleEvents(s.renderer);
  terminal_session::LeaveForChild();
  if (in_front)
    terminal_session::Send(ConsoleHandover(ScreenMemory, Cursor, s.renderer.TerminalRows(),
                                           s.renderer.Profile().glyphs));
  terminal_session::SetChildRunning(true);
  ChildResult result;
  result.status = SpawnChild(run, &result.report);
  terminal_session::SetChildRunning(false);
  // In front again as a rule; resumed in the background, Present takes it later.
  terminal_session::TakeBackIfInFront();
  s.renderer.Invalidate();
  s.input.Reset();
  return result;
}

}  // namespace quelt
