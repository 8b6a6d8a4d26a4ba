/*
 * Turns DOS- and BIOS-style calls into calls on one current Machine, which SetCurrentMachine must
 * install before any of them needs it. Key reading combines the machine's ring with pending_scan,
 * the second half of an extended key. Palette ports go to the global Dac instead, while the status
 * port paces its caller by the machine's clock.
 */
#include "machine/machine.h"

#include <cstdlib>

#include "machine/console.h"
#include "machine/vga.h"

namespace quelt {

namespace {
Machine* current_machine = nullptr;
}  // namespace

LocalDateTime LocalDateTimeOf(const std::tm& tm, int microsecond) {
  LocalDateTime now;
  now.year = tm.tm_year + 1900;
  now.month = tm.tm_mon + 1;
  now.day = tm.tm_mday;
  now.day_of_week = tm.tm_wday;
  now.hour = tm.tm_hour;
  now.minute = tm.tm_min;
  now.second = tm.tm_sec < 59 ? tm.tm_sec : 59;
  now.microsecond = microsecond;
  return now;
}

Machine& CurrentMachine() {
  if (current_machine == nullptr) std::abort();
  return *current_machine;
}

void SetCurrentMachine(Machine* machine) {
  current_machine = machine;
}

bool KeyWaiting() {
  Machine& m = CurrentMachine();
  // An owed scan code counts as a key, so a caller that polls before each read gets both halves.
  if (m.pending_scan >= 0) return true;
  m.PumpKeys();
  return !m.keys.Empty();
}

uint8_t ReadKeyByte() {
  Machine& m = CurrentMachine();
  if (m.pending_scan >= 0) {
    uint8_t scan = static_cast<uint8_t>(m.pending_scan);
    m.pending_scan = -1;
    return scan;
  }
  // No scan code is owed here, so returning means the ring holds a key, as Pop requires.
  WaitUntilKeyWaiting();
  uint16_t word = m.keys.Pop();
  // Tested before the split, since word 0 would otherwise pass for an extended key with scan code
  // 0.
  if (word == 0) return 3;  // Ctrl+Break
  uint8_t ch = word & 0xFF;
  // Word 0x4800 returns 0 now and 0x48 on the next call.
  if (ch == 0) m.pending_scan = word >> 8;
  return ch;
}

uint16_t KeyBufferHead() {
  return CurrentMachine().keys.Head();
}

uint16_t KeyBufferTail() {
  Machine& m = CurrentMachine();
  m.PumpKeys();
  return m.keys.Tail();
}

void WaitUntilKeyWaiting() {
  Machine& m = CurrentMachine();
  while (!KeyWaiting()) m.WaitForKey(kNoDeadline);
}

void WaitForKeyOrNextSecond() {
  Machine& m = CurrentMachine();
  if (KeyWaiting()) return;
  LocalDateTime now = m.Now();
  // Wake just after the second turns, so the clock shows the new second.
  uint64_t deadline = m.MonotonicMicros() + (1000000 - now.microsecond) + 1000;
  // At 400000 microseconds into a second, the deadline lies 601000 microseconds ahead.
  m.WaitForKey(deadline);
}

void Delay(unsigned milliseconds) {
  Machine& m = CurrentMachine();
  m.SleepUntil(m.MonotonicMicros() + uint64_t{milliseconds} * 1000);
}

uint64_t MonotonicClockMicros() {
  return CurrentMachine().MonotonicMicros();
}

void ShowScreenNow() {
  CurrentMachine().Present();
}

DosDate GetDate() {
  LocalDateTime now = CurrentMachine().Now();
  return DosDate{now.year, now.month, now.day, now.day_of_week};
}

DosTime GetTime() {
  LocalDateTime now = CurrentMachine().Now();
  return DosTime{now.hour, now.minute, now.second, now.microsecond / 10000};
}

void PortOut(uint16_t port, uint8_t value) {
  switch (port) {
    case kDacReadIndexPort:
      Dac.ReadIndex(value);
      break;
    case kDacWriteIndexPort:
      Dac.WriteIndex(value);
      break;
    case kDacDataPort:
      Dac.WriteData(value);
      break;
    default:
      break;
  }
}

uint8_t PortIn(uint16_t port) {
  switch (port) {
    case kDacDataPort:
      return Dac.ReadData();
    case kInputStatusPort: {
      Machine& m = CurrentMachine();
      uint64_t frame = m.MonotonicMicros() * kRetraceHz / 1000000;
      // The initial last_retrace_frame is the largest uint64_t, so a first read returns without
      // sleeping.
      if (frame == m.last_retrace_frame) {
        ++frame;
        // Rounded up so that the wake time falls inside the frame: frame 1 gives 14286, whereas
        // 14285 would still compute as frame 0.
        m.SleepUntil((frame * 1000000 + kRetraceHz - 1) / kRetraceHz);
      }
      m.last_retrace_frame = frame;
      m.Present();
      return kRetraceBit;
    }
    default:
      return 0xFF;
  }
}

uint8_t DesqViewInstallCheck() {
  return CurrentMachine().DesqViewCheck();
}

std::string GetEnvironmentVariable(std::string_view name) {
  return CurrentMachine().GetEnv(name);
}

}  // namespace quelt
