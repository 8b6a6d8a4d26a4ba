#include "support/test_machine.h"

#include <algorithm>
#include <ctime>

#include "machine/vga.h"

namespace quelt::testing {

namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

}  // namespace

TestMachine::TestMachine() {
  SetCurrentMachine(this);
  ResetConsole();
  Dac.Reset();
  SetWallClock(2026, 12, 22, 10, 0, 0);
}

TestMachine::~TestMachine() {
  SetCurrentMachine(nullptr);
}

void TestMachine::Type(std::initializer_list<uint16_t> words) {
  for (uint16_t w : words) script_.push_back(ScriptedKey{now_us_, w});
  std::stable_sort(script_.begin(), script_.end(),
                   [](const ScriptedKey& a, const ScriptedKey& b) { return a.at_us < b.at_us; });
  PumpKeys();
}

void TestMachine::TypeText(std::string_view text) {
  for (char c : text) Type({key::Char(static_cast<uint8_t>(c))});
}

void TestMachine::TypeAt(uint64_t at_ms, uint16_t word) {
  script_.push_back(ScriptedKey{at_ms * 1000, word});
  std::stable_sort(script_.begin(), script_.end(),
                   [](const ScriptedKey& a, const ScriptedKey& b) { return a.at_us < b.at_us; });
}

void TestMachine::SetWallClock(int year, int month, int day, int hour, int minute, int second) {
  int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  int64_t at = days * 86400 + hour * 3600 + minute * 60 + second;
  wall_base_seconds_ = at - static_cast<int64_t>(now_us_ / 1000000);
  // Keep the sub-second phase: the wall second starts where the virtual second does.
}

LocalDateTime TestMachine::Now() {
  int64_t total_us = wall_base_seconds_ * 1000000 + static_cast<int64_t>(now_us_);
  int64_t secs = total_us / 1000000;
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return LocalDateTimeOf(tm, static_cast<int>(total_us % 1000000));
}

void TestMachine::PumpKeys() {
  while (!script_.empty() && script_.front().at_us <= now_us_ && !keys.Full()) {
    keys.Push(script_.front().word);
    script_.erase(script_.begin());
  }
}

void TestMachine::WaitForKey(uint64_t deadline_us) {
  ++key_waits;
  Present();
  PumpKeys();
  if (!keys.Empty()) return;
  bool hook_ran = false;
  if (script_.empty() && on_script_exhausted) {
    on_script_exhausted(*this);
    hook_ran = true;
  }
  PumpKeys();
  if (!keys.Empty()) return;
  // With no key left to come, a wait would never end (a clock wait would tick on
  // forever), so it ends the script, unless the hook is watching the waits: then
  // a wait with a deadline lets the time pass.
  if (script_.empty() && (!hook_ran || deadline_us == kNoDeadline)) throw ScriptExhausted();
  if (!script_.empty() && script_.front().at_us <= deadline_us) {
    now_us_ = std::max(now_us_, script_.front().at_us);
    PumpKeys();
    return;
  }
  now_us_ = std::max(now_us_, deadline_us);
}

void TestMachine::DiscardTypedInput() {
  // Everything whose time has come has been typed: drop it (keys scheduled for
  // later are not typed yet).
  script_.erase(std::remove_if(script_.begin(), script_.end(),
                               [this](const ScriptedKey& k) { return k.at_us <= now_us_; }),
                script_.end());
}

void TestMachine::SleepUntil(uint64_t deadline_us) {
  ++sleeps;
  Present();
  now_us_ = std::max(now_us_, deadline_us);
  PumpKeys();  // the keys typed meanwhile, as the real machine takes them while it sleeps
}

std::string TestMachine::GetEnv(std::string_view name) {
  auto it = environment.find(std::string(name));
  return it == environment.end() ? std::string() : it->second;
}

ChildResult TestMachine::RunChild(const ChildRun& run) {
  children.push_back(run);
  if (on_child) on_child(run);
  return child_result ? child_result(run) : ChildResult{};
}

uint8_t CharAt(int column, int row) {
  return ScreenMemory[CellOffset(column, row)];
}
uint8_t AttrAt(int column, int row) {
  return ScreenMemory[CellOffset(column, row) + 1];
}

std::string TextAt(int column, int row, int length) {
  std::string out;
  for (int c = column; c < column + length && c <= kScreenColumns; ++c)
    out.push_back(static_cast<char>(CharAt(c, row)));
  return out;
}

std::string RowText(int row) {
  return TextAt(1, row, kScreenColumns);
}

}  // namespace quelt::testing
