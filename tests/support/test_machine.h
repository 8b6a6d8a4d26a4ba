// The in-memory machine the shell is tested on: scripted keys, a virtual clock
// that the waits and Delay advance, the palette and the retrace timeline, the
// DESQview answer, an environment and a record of child-program runs.
//
// Installing a TestMachine also resets the screen, the cursor, the attribute and
// the palette, so every test starts from power-on.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/bios_keys.h"
#include "machine/console.h"
#include "machine/machine.h"

namespace quelt::testing {

// BIOS key words (scan code << 8 | character) of the keys the shell knows: the
// programs' own (machine/bios_keys.h), and the word typing a character.
namespace key {
using namespace ::quelt::bios_key;
// A key that types character ch (scan code left 0, which no caller looks at).
constexpr uint16_t Char(uint8_t ch) {
  return ch;
}
}  // namespace key

// Thrown when the shell waits for a key (with or without a deadline) and the
// script holds no more: it ends a test that drives the shell until its keys run out.
struct ScriptExhausted : std::runtime_error {
  ScriptExhausted() : std::runtime_error("the key script is exhausted") {}
};

class TestMachine : public Machine {
 public:
  TestMachine();
  ~TestMachine() override;

  // Keys typed now (they are already waiting) or at a time on the virtual clock.
  void Type(std::initializer_list<uint16_t> words);
  void TypeText(std::string_view text);
  void TypeAt(uint64_t at_ms, uint16_t word);
  // Called whenever the shell waits for a key with none left in the script. It
  // may type more keys; if it types none, a wait with a deadline (a clock wait)
  // lets the time pass and a wait without one throws ScriptExhausted. Without
  // the hook every wait that finds the script empty throws.
  std::function<void(TestMachine&)> on_script_exhausted;

  // The virtual clock: the wall clock starts at the given local time.
  void SetWallClock(int year, int month, int day, int hour, int minute, int second);
  uint64_t NowMs() const { return now_us_ / 1000; }
  uint64_t NowUs() const { return now_us_; }
  void AdvanceMs(uint64_t ms) { now_us_ += ms * 1000; }
  // Virtual time every read of the monotonic clock takes: a machine where each
  // step of busy work (one file looked up, one sort pass) costs that long.
  uint64_t clock_read_cost_us = 0;

  void SetDesqView(bool running) { desqview_ = running; }
  std::map<std::string, std::string> environment;

  // Child programs run so far; on_child runs in place of each (for instance to
  // change files the way a program would).
  std::vector<ChildRun> children;
  std::function<void(const ChildRun&)> on_child;
  // How each run ends; without it every run succeeds.
  std::function<ChildResult(const ChildRun&)> child_result;

  // Counters that let tests see how the machine was used.
  int presents = 0;
  std::function<void(TestMachine&)> on_present;  // runs at each Present
  int key_waits = 0;                             // blocking waits for a key
  int sleeps = 0;                                // blocking sleeps (Delay, retrace)

  // Machine
  void PumpKeys() override;
  void WaitForKey(uint64_t deadline_us) override;
  void DiscardTypedInput() override;
  uint64_t MonotonicMicros() override {
    now_us_ += clock_read_cost_us;
    return now_us_;
  }
  LocalDateTime Now() override;
  void SleepUntil(uint64_t deadline_us) override;
  void Present() override {
    ++presents;
    if (on_present) on_present(*this);
  }
  uint8_t DesqViewCheck() override { return desqview_ ? 0x00 : 0xFF; }
  std::string GetEnv(std::string_view name) override;
  ChildResult RunChild(const ChildRun& run) override;

 private:
  struct ScriptedKey {
    uint64_t at_us;
    uint16_t word;
  };
  std::vector<ScriptedKey> script_;  // in order of time
  uint64_t now_us_ = 0;
  int64_t wall_base_seconds_ = 0;  // local wall time (seconds since 1970, as if UTC) at now_us_ 0
  bool desqview_ = false;
};

// Screen inspection helpers for cell-by-cell checks.
uint8_t CharAt(int column, int row);
uint8_t AttrAt(int column, int row);
// The characters of columns [column, column + length) of a row.
std::string TextAt(int column, int row, int length);
// The whole row as characters (80 of them).
std::string RowText(int row);

}  // namespace quelt::testing
