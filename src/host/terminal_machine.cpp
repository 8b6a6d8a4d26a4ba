#include "host/terminal_machine.h"

#include <errno.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <vector>

#include "base/handover.h"
#include "dos/child_program.h"
#include "dos/environment.h"
#include "machine/bios_keys.h"
#include "machine/console.h"
#include "machine/cp437.h"
#include "machine/vga.h"
#include "terminal_link/console_handover.h"
#include "terminal_link/terminal_capability.h"
#include "terminal_link/terminal_input.h"
#include "terminal_link/terminal_link.h"
#include "terminal_link/terminal_probe.h"
#include "terminal_link/terminal_report.h"
#include "terminal_link/terminal_session.h"
#include "terminal_render/glyph_encoding.h"
#include "terminal_render/terminal_renderer.h"

namespace quelt {

namespace {

// The BIOS ring as the place decoded keys go.
class RingSink final : public KeySink {
 public:
  explicit RingSink(Machine& machine) : machine_(machine) {}
  bool HasRoom() override { return !machine_.keys.Full(); }
  void Push(uint16_t key) override { machine_.keys.Push(key); }
  bool TextFieldOpen() override { return machine_.text_field_open; }

 private:
  Machine& machine_;
};

// Where keys go while the size notice shows: they are held for the screen that
// comes back, but Esc and Ctrl+C, which ask to leave QUELT (a user who cannot
// enlarge the terminal is not trapped behind the notice).
class NoticeSink final : public KeySink {
 public:
  NoticeSink(Machine& machine, std::vector<uint16_t>& held) : machine_(machine), held_(held) {}
  bool HasRoom() override { return !leave_; }
  void Push(uint16_t key) override {
    if (key == bios_key::Esc || key == bios_key::CtrlC) {
      leave_ = true;
    } else {
      held_.push_back(key);
    }
  }
  bool TextFieldOpen() override { return machine_.text_field_open; }
  bool Leave() const { return leave_; }

 private:
  Machine& machine_;
  std::vector<uint16_t>& held_;
  bool leave_ = false;
};

}  // namespace

struct TerminalMachine::State {
  explicit State(int terminal_fd)
      : link(terminal_fd, GridPlacement::kCentred),
        renderer(link.Renderer()),
        input(link.Input()) {}
  TerminalLink link;
  TerminalRenderer& renderer;
  TerminalInput& input;
  // Keys typed while the size notice showed, in order, for the ring.
  std::vector<uint16_t> held_keys;
  bool local_time_known = false;
  time_t local_time_second = 0;
  struct tm local_time {};
};

namespace {

// The rows the screen now up can spare on a shorter terminal, for the renderer.
void TakeSpareRows(TerminalRenderer& renderer) {
  renderer.SetSpareRows({ScreenSpareRows.first, ScreenSpareRows.second});
}

}  // namespace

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
  machine->state_ = std::make_unique<State>(terminal_session::TerminalFd());
  State& s = *machine->state_;
  terminal_session::SetChildPidQuery(RunningChildPid);
  terminal_session::InstallSignalHandlers();
  ResetConsole();
  Dac.Reset();
  SetCurrentMachine(machine.get());
  setenv(kAlternateScreenVariable, "1", 1);
  // Where the cursor is on the user's screen, then what the terminal can show;
  // keys typed meanwhile are kept.
  TerminalLink::Setup setup;
  setup.placement = GridPlacement::kCentred;
  setup.ask_cursor_row = true;
  setup.ask_alternate_screen = true;
  RingSink sink(*machine);
  s.link.Start(setup, sink);
  // The programs QUELT starts draw with the profile decided here, without asking
  // the terminal again.
  setenv(kDecidedProfileVariable, ProfileSetting(s.renderer.Profile()).c_str(), 1);
  return machine;
}

TerminalMachine::~TerminalMachine() {
  // A terminal that keeps no alternate screen keeps the last picture: the end
  // leaves the console the outro brought back there, in the terminal's own
  // colours, the banner once and the prompt's line under it (no farewell line).
  State& s = *state_;
  if (!s.link.KeepsAlternateScreen() && terminal_session::Entered()) {
    TakeSpareRows(s.renderer);
    const std::string console =
        ConsoleFarewell(ScreenMemory, Cursor, s.renderer.Viewport(), s.renderer.TerminalRows(),
                        s.renderer.Profile().glyphs);
    if (!console.empty()) {
      terminal_session::SetFarewell("");
      terminal_session::Restore();
      terminal_session::Send(console);
    }
  }
  unsetenv(kAlternateScreenVariable);
  unsetenv(kDecidedProfileVariable);
  terminal_session::Close();
  terminal_session::SetChildPidQuery(nullptr);
  SetCurrentMachine(nullptr);
}

int TerminalMachine::StartCursorRow() const {
  // A terminal shorter than the screen shows the screen without its spare rows:
  // the screen row its cursor's row shows.
  TerminalRenderer& r = state_->renderer;
  TakeSpareRows(r);
  const int cursor_row = state_->link.CursorRow();
  const int row = r.TerminalRows() < kScreenRows ? r.GridRowAt(cursor_row) : 0;
  return std::clamp(row > 0 ? row : cursor_row, 1, kScreenRows);
}

std::string TerminalMachine::TerminalReport() const {
  return FindingsReport(state_->link.Findings());
}

void TerminalMachine::SetFarewellLine(std::string cp437_text) {
  // Where the terminal keeps no alternate screen, an end that leaves no console
  // (Esc at the size notice, a signal) leaves the screen cleared in the
  // terminal's colours, the line at its top.
  const std::string line = EncodeLine(state_->renderer.Profile().glyphs, cp437_text);
  terminal_session::SetFarewell(
      state_->link.KeepsAlternateScreen() ? line : "\x1b[0m\x1b[H\x1b[2J" + line);
}

uint64_t TerminalMachine::MonotonicMicros() {
  return MonotonicMicroseconds();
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

// The terminal is gone (hang-up): end as SIGHUP would, also when SIGHUP is
// ignored (nohup): there is nobody left to show anything to.
[[noreturn]] void EndOnHangUp() {
  terminal_session::Restore();
  signal(SIGHUP, SIG_DFL);
  raise(SIGHUP);
  std::_Exit(128 + SIGHUP);
}

// Esc or Ctrl+C at the size notice: QUELT ends at once, as a quit does (status
// 0), with the terminal given back; there is no screen to show an outro on.
[[noreturn]] void EndAtNotice() {
  terminal_session::Restore();
  std::exit(0);
}

}  // namespace

void TerminalMachine::EndIfHungUp() {
  State& s = *state_;
  if (s.input.HungUp() && !s.input.HasUndecoded()) EndOnHangUp();
}

void TerminalMachine::PumpKeys() {
  State& s = *state_;
  s.link.TakeEvents();
  TakeSpareRows(s.renderer);
  EndIfHungUp();
  // While the terminal is too small the notice is shown and keys are held for
  // the screen, but the two that leave.
  if (s.renderer.TooSmall()) {
    NoticeSink notice(*this, s.held_keys);
    s.input.Decode(MonotonicMicroseconds(), notice);
    if (notice.Leave()) EndAtNotice();
    EndIfHungUp();
    return;
  }
  // The keys held at the notice come first, as far as the ring has room.
  size_t taken = 0;
  while (taken < s.held_keys.size() && !keys.Full()) keys.Push(s.held_keys[taken++]);
  s.held_keys.erase(s.held_keys.begin(), s.held_keys.begin() + static_cast<std::ptrdiff_t>(taken));
  if (!s.held_keys.empty()) return;
  RingSink sink(*this);
  s.input.Decode(MonotonicMicroseconds(), sink);
  EndIfHungUp();
}

void TerminalMachine::WaitForKey(uint64_t deadline_us) {
  State& s = *state_;
  for (;;) {
    PumpKeys();
    if (!keys.Empty()) return;
    Present();
    EndIfHungUp();
    // A new size the drawing took may have ended the size notice: the keys held
    // at it are taken before any wait, which nothing else would end.
    if (!s.held_keys.empty() && !s.renderer.TooSmall()) continue;
    const uint64_t now = MonotonicMicroseconds();
    if (now >= deadline_us) return;
    uint64_t wake = deadline_us;
    if (s.renderer.HasBlinkingCells()) wake = std::min(wake, NextBlinkToggle(now));
    // While keys wait (the terminal not ours after a resume in the background)
    // the terminal is still watched for a hang-up; at the size notice its keys
    // are read (and held).
    const bool watch_terminal = terminal_session::Entered();
    // The wait ran out at the caller's deadline with nothing to read and nothing
    // to show: return at once (an idle clock wakes here once a second, and a
    // further look at the keys and the screen would find what the poll found).
    if (s.link.Wait(wake, watch_terminal).timed_out && wake == deadline_us) return;
  }
}

void TerminalMachine::SleepUntil(uint64_t deadline_us) {
  State& s = *state_;
  for (;;) {
    // Keys are taken into the ring as they come, where they wait for whoever
    // reads keys next (as when they are taken then), so that Ctrl+Z suspends at
    // once, in a fade or a delay as anywhere else.
    PumpKeys();
    Present();
    EndIfHungUp();
    const uint64_t now = MonotonicMicroseconds();
    if (now >= deadline_us) return;
    uint64_t wake = deadline_us;
    if (s.renderer.HasBlinkingCells()) wake = std::min(wake, NextBlinkToggle(now));
    // A full ring or a terminal not ours leaves the keys waiting at the terminal
    // (watched only for a hang-up), which would otherwise wake the sleep again at
    // once; at the size notice they are read (and held). Nothing else ends the
    // sleep early.
    const bool watch_keys = (!keys.Full() || s.renderer.TooSmall()) && terminal_session::Entered();
    s.link.Wait(wake, watch_keys);
  }
}

void TerminalMachine::DiscardTypedInput() {
  state_->held_keys.clear();
  state_->input.Discard();
}

void TerminalMachine::Present() {
  State& s = *state_;
  s.link.TakeEvents();
  TakeSpareRows(s.renderer);
  // Resumed in the background: nothing is drawn over the shell's screen until
  // the terminal is ours again.
  if (!terminal_session::TakeBackIfInFront()) return;
  std::string bytes =
      s.renderer.Render(ScreenMemory, Cursor, Dac, BlinkPhaseOn(MonotonicMicroseconds()));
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
  s.link.TakeEvents();
  terminal_session::LeaveForChild();
  if (in_front)
    terminal_session::Send(ConsoleHandover(ScreenMemory, Cursor, s.renderer.TerminalRows(),
                                           s.renderer.Profile().glyphs));
  terminal_session::SetChildRunning(true);
  ChildResult result;
  // The screen QUELT draws on and the profile it decided are for its player;
  // an interpreter the user works in (F7) starts programs that must find the
  // terminal as it is.
  static constexpr std::string_view kPrivate[] = {kAlternateScreenVariable,
                                                  kDecidedProfileVariable};
  result.status = SpawnChild(run, &result.report, kPrivate);
  terminal_session::SetChildRunning(false);
  // In front again as a rule; resumed in the background, Present takes it later.
  terminal_session::TakeBackIfInFront();
  s.renderer.Invalidate();
  s.input.Reset();
  return result;
}

}  // namespace quelt
