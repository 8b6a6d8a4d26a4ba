// The machine the shell runs on: what differs between a real terminal and the
// in-memory machine of the tests. The shell never calls a Machine directly; it
// uses the DOS- and BIOS-shaped procedures below, which reach the current machine.
//
// None of the waits here spins: each blocks in the machine until a key arrives or
// its deadline passes.
//
// Folder src/machine: the bottom layer; uses no other folder of src.
#pragma once

#include <cstdint>
#include <ctime>
#include <limits>
#include <string>
#include <string_view>

#include "machine/keyboard_buffer.h"

namespace quelt {

constexpr uint64_t kNoDeadline = std::numeric_limits<uint64_t>::max();

// The local wall clock, as the DOS date and time services give it.
struct LocalDateTime {
  int year = 1980, month = 1, day = 1, day_of_week = 2;  // 0 = Sunday
  int hour = 0, minute = 0, second = 0;
  int microsecond = 0;
};

// The date and time of a broken-down calendar time (a leap second shows as :59).
LocalDateTime LocalDateTimeOf(const std::tm& tm, int microsecond);

// One run of a child program, in the DOS view: the program path and command tail
// as the shell passed them (already cut to the lengths RunChild allows) and the DOS
// current directory it was started in.
struct ChildRun {
  std::string program;
  std::string tail;
  std::string directory;
  // The child is the user's own command interpreter (F7), whose programs are the
  // user's: it gets nothing meant for the shell's own children (the player).
  bool for_user = false;
};

// How a child program ended: its exit status (128 + the signal for one killed by
// a signal, -1 when it could not be started), and the last line of error output
// that the command interpreter reported for the program it ran, if it reported
// one (empty otherwise); for a child that could not be started, why, when that
// is known (the system's message).
struct ChildResult {
  int status = 0;
  std::string report;
  bool Failed() const { return status != 0; }
};

class Machine {
 public:
  virtual ~Machine() = default;

  // The BIOS keyboard buffer. Keys are moved into it from the input source by
  // PumpKeys and WaitForKey; a key that finds the ring full waits at the source.
  KeyboardBuffer keys;
  // The scan code that ReadKeyByte owes after returning 0 for an extended key.
  int pending_scan = -1;
  // True while a line editor's field takes typed text. A terminal's bracketed
  // paste goes to such a field (up to its first line end) and is dropped at any
  // other time, so that pasted text never acts as keys.
  bool text_field_open = false;
  // The retrace frame last reported through port 3DAh.
  uint64_t last_retrace_frame = std::numeric_limits<uint64_t>::max();

  // Moves the keys typed so far into the ring, as far as there is room, without waiting.
  virtual void PumpKeys() = 0;
  // Blocks until the ring holds a key or the monotonic clock reaches deadline_us.
  // Shows the screen first.
  virtual void WaitForKey(uint64_t deadline_us) = 0;
  // Drops everything typed that has not reached the ring yet, without waiting.
  virtual void DiscardTypedInput() = 0;

  virtual uint64_t MonotonicMicros() = 0;
  virtual LocalDateTime Now() = 0;
  // Sleeps until the monotonic clock reaches deadline_us. Shows the screen first.
  // Keys typed meanwhile are moved into the ring as they come, as by PumpKeys.
  virtual void SleepUntil(uint64_t deadline_us) = 0;

  // Shows ScreenMemory, the cursor and the palette as they are now.
  virtual void Present() = 0;

  // AL after the DESQview installation check (INT 21h, AX=2B01h, CX=4445h,
  // DX=5351h): 0xFF when DESQview is not running.
  virtual uint8_t DesqViewCheck() = 0;
  virtual std::string GetEnv(std::string_view name) = 0;
  // Runs a child program and returns when it has ended.
  virtual ChildResult RunChild(const ChildRun& run) = 0;
};

Machine& CurrentMachine();
void SetCurrentMachine(Machine* machine);

// --- BIOS keyboard -----------------------------------------------------------
// True when the keyboard buffer holds a key or ReadKeyByte owes a scan code.
bool KeyWaiting();
// Waits for a key and returns its character; for a key without one it returns 0
// and the next call the scan code; Ctrl+Break (key word 0) gives 3.
uint8_t ReadKeyByte();
// The head and tail words of the keyboard buffer (0040:001A, 0040:001C); reading
// the tail first takes in the keys typed so far.
uint16_t KeyBufferHead();
uint16_t KeyBufferTail();
// Blocks until a key is waiting (no busy polling).
void WaitUntilKeyWaiting();
// Blocks until a key is waiting or the second of the wall clock has changed.
void WaitForKeyOrNextSecond();

// --- time ----------------------------------------------------------------------
void Delay(unsigned milliseconds);
// Microseconds on the monotonic clock, for measuring how long a piece of work runs.
uint64_t MonotonicClockMicros();

// --- screen ----------------------------------------------------------------------
// Shows the screen as it is now, for work that keeps the program busy without
// waiting (the screen is otherwise shown whenever the program waits).
void ShowScreenNow();
struct DosDate {
  int year, month, day, day_of_week;
};
struct DosTime {
  int hour, minute, second, hundredths;
};
DosDate GetDate();
DosTime GetTime();

// --- ports -----------------------------------------------------------------------
// The VGA DAC ports 3C7h, 3C8h, 3C9h and the input status port 3DAh. Each
// vertical retrace (70 a second) is reported once by 3DAh; reading it when the
// current one has been reported already sleeps until the next one. The screen is
// shown at every retrace, so palette changes appear one frame at a time.
void PortOut(uint16_t port, uint8_t value);
uint8_t PortIn(uint16_t port);

// --- DOS services held by the machine --------------------------------------------
uint8_t DesqViewInstallCheck();
std::string GetEnvironmentVariable(std::string_view name);

}  // namespace quelt
