#include "terminal_link/terminal_link.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>

#include "base/handover.h"
#include "terminal_link/terminal_probe.h"
#include "terminal_link/terminal_report.h"
#include "terminal_link/terminal_trace.h"

namespace quelt {

namespace {

// How long a wait that found no input stands for a fresh look at the terminal:
// the checks for a key that follow it at once (the shell's clock loop makes
// three) need no system call of their own. A key typed meanwhile is read by the
// next wait, which returns at once for it.
constexpr uint64_t kEmptyInputValidUs = 1000;

// Milliseconds poll() should wait to reach wake_us (rounded up, so the wait
// never ends just short of it and spins).
int PollTimeout(uint64_t now_us, uint64_t wake_us) {
  if (wake_us == TerminalLink::kNoWake) return -1;
  if (wake_us <= now_us) return 0;
  const uint64_t ms = (wake_us - now_us + 999) / 1000;
  return ms > 1000000 ? 1000000 : static_cast<int>(ms);
}

}  // namespace

const char* ColourModeName(ColourMode mode) {
  switch (mode) {
    case ColourMode::kTrueColour:
      return "truecolor";
    case ColourMode::k256:
      return "256";
    case ColourMode::k16:
      return "16";
    case ColourMode::kMono:
      return "mono";
  }
  return "16";
}

uint64_t MonotonicMicroseconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000 + static_cast<uint64_t>(ts.tv_nsec) / 1000;
}

std::string ProfileSetting(const TerminalProfile& profile) {
  auto flag = [](bool on) { return on ? "yes" : "no"; };
  return std::string("colours=") + ColourModeName(profile.colours) +
         " palette=" + flag(profile.settable_palette) +
         " margins=" + flag(profile.left_right_margins);
}

bool TakeProfileSetting(std::string_view setting, TerminalProfile* profile) {
  TerminalProfile p = *profile;
  p.settable_palette = p.left_right_margins = false;
  bool colours = false;
  while (!setting.empty()) {
    const size_t space = setting.find(' ');
    const std::string_view pair = setting.substr(0, space);
    setting = space == std::string_view::npos ? std::string_view() : setting.substr(space + 1);
    const size_t equals = pair.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view name = pair.substr(0, equals), value = pair.substr(equals + 1);
    if (name == "colours") {
      for (ColourMode mode :
           {ColourMode::kTrueColour, ColourMode::k256, ColourMode::k16, ColourMode::kMono}) {
        if (value != ColourModeName(mode)) continue;
        p.colours = mode;
        colours = true;
      }
    } else if (name == "palette") {
      p.settable_palette = value == "yes";
    } else if (name == "margins") {
      p.left_right_margins = value == "yes";
    }
  }
  if (!colours) return false;
  if (p.colours != ColourMode::k16) p.settable_palette = false;
  *profile = p;
  return true;
}

TerminalLink::TerminalLink(int fd, GridPlacement placement)
    : renderer_(TerminalProfile(), placement), input_(fd) {}

void TerminalLink::Start(const Setup& setup, KeySink& early_keys) {
  environment_ = ReadTerminalEnvironment();
  const ColourPlan plan = PlanColours(environment_);
  TerminalProfile profile = plan.profile;
  const char* handed = setup.take_handed_profile ? std::getenv(kDecidedProfileVariable) : nullptr;
  const bool taken = handed != nullptr && TakeProfileSetting(handed, &profile);
  profile_handed_ = taken;
  const bool questions =
      setup.draws && !taken &&
      (plan.ask_direct_colour || plan.ask_palette || plan.ask_margins || plan.ask_cursor_style);
  renderer_ = TerminalRenderer(profile, setup.placement);
  if (setup.draws) terminal_session::SetScreenReset(renderer_.ResetSequence());
  int columns = 0, rows = 0;
  if (terminal_session::Size(&columns, &rows)) renderer_.SetTerminalSize(columns, rows);

  terminal_session::EnterRawMode();
  if (setup.ask_cursor_row) Ask("\x1b[6n");
  // The bottom right cell, where a user's cursor hardly ever is.
  if (setup.ask_cursor_row && setup.ask_alternate_screen &&
      terminal_session::Size(&columns, &rows) &&
      Ask(AlternateScreenQuestion(CursorReport{rows, columns}))) {
    alternate_screen_asked_ = true;
    spot_ = CursorReport{rows, columns};
    input_.ExpectFurtherCursorReports(1);
  }
  terminal_session::Enter();
  uint8_t owed = setup.ask_cursor_row ? owed_answer::kCursorPosition : 0;
  if (questions && Ask(ProbeQueries(plan))) owed |= OwedAnswers(plan);
  if (owed != 0) {
    const uint64_t start = MonotonicMicroseconds();
    input_.ExpectAnswers(owed, start + kAnswerDueUs);
    // With no questions beside it the cursor position alone is waited for, as it
    // is the one answer needed.
    const uint8_t awaited =
        owed & owed_answer::kDeviceAttributes ? owed_answer::kDeviceAttributes : owed;
    while ((input_.Owed() & awaited) != 0 && !input_.HungUp()) {
      if (MonotonicMicroseconds() >= start + kAnswerWaitUs) break;
      Wait(start + kAnswerWaitUs, true);
      input_.Decode(MonotonicMicroseconds(), early_keys);
    }
    if (questions) profile = DecideProfile(plan, input_.Answers());
  }
  if (!setup.draws) return;
  const int known_columns = renderer_.TerminalColumns(), known_rows = renderer_.TerminalRows();
  renderer_ = TerminalRenderer(profile, setup.placement);
  renderer_.SetTerminalSize(known_columns, known_rows);
  // A palette that is set gets back the colours the terminal reported.
  terminal_session::SetScreenReset(
      renderer_.ResetSequence() +
      (profile.settable_palette ? PaletteRestore(input_.Answers()) : std::string()));
  terminal_session::SetMarginReset(renderer_.MarginResetSequence());
  if (TraceOn()) TraceLine("profile", ProfileDescription(Findings()));
}

bool TerminalLink::Ask(std::string bytes) {
  if (TraceOn()) TraceLine("ask", TraceEscaped(bytes));
  const bool sent = terminal_session::Send(bytes);
  questions_.push_back(std::move(bytes));
  return sent;
}

TerminalFindings TerminalLink::Findings() const {
  TerminalFindings f;
  f.environment = environment_;
  f.profile_handed = profile_handed_;
  f.profile = renderer_.Profile();
  if (!terminal_session::Size(&f.columns, &f.rows)) f.columns = f.rows = 0;
  f.alternate_screen_asked = alternate_screen_asked_;
  f.alternate_screen = KeepsAlternateScreen();
  f.questions = questions_;
  f.replies = input_.Replies();
  f.answers = input_.Answers();
  return f;
}

terminal_session::Events TerminalLink::TakeEvents() {
  const terminal_session::Events events = terminal_session::TakeEvents();
  if (events.resized || events.resumed) {
    int columns = 0, rows = 0;
    if (terminal_session::Size(&columns, &rows)) renderer_.SetTerminalSize(columns, rows);
    renderer_.Invalidate();
  }
  return events;
}

TerminalLink::Woken TerminalLink::Wait(uint64_t wake_us, bool watch_keys, int extra_fd) {
  const uint64_t now = MonotonicMicroseconds();
  uint64_t wake = wake_us;
  if (watch_keys && input_.SequenceDeadline() != 0)
    wake = std::min(wake, input_.SequenceDeadline());
  // While keys wait the terminal is still watched for a hang-up. A descriptor
  // below 0 (no terminal, no signal pipe) is passed over by poll().
  struct pollfd fds[3] = {{terminal_session::WakeFd(), POLLIN, 0},
                          {input_.Fd(), static_cast<short>(watch_keys ? POLLIN : 0), 0},
                          {extra_fd, POLLIN, 0}};
  const int ready = poll(fds, extra_fd >= 0 ? 3 : 2, PollTimeout(now, wake));
  Woken woken;
  if (ready > 0) {
    input_.NotePollResult(fds[1].revents);
    woken.extra = extra_fd >= 0 && (fds[2].revents & POLLIN) != 0;
  }
  woken.timed_out = ready == 0 && wake == wake_us;
  input_.SeenEmptyUntil(woken.timed_out && watch_keys ? MonotonicMicroseconds() + kEmptyInputValidUs
                                                      : 0);
  return woken;
}

}  // namespace quelt
