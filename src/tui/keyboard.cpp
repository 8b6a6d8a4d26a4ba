#include "tui/keyboard.h"

#include "machine/machine.h"
#include "status/status.h"

namespace quelt {

KeyCode GetKey() {
  WaitUntilKeyWaiting();
  const uint8_t ch = ReadKeyByte();
  if (ch != 0) return ch;
  // A key without a character: the next byte is its scan code.
  return static_cast<KeyCode>(-static_cast<int>(ReadKeyByte()));
}

void FlushKeys() {
  // The tail is read first: reading it takes in the keys typed so far.
  for (;;) {
    const uint16_t tail = KeyBufferTail();
    const uint16_t head = KeyBufferHead();
    if (tail == head) break;
    GetKey();
  }
  // A scan code still owed by a half-read extended key belongs to a key typed
  // before the call as well.
  Machine& machine = CurrentMachine();
  if (machine.pending_scan >= 0) ReadKeyByte();
  // Keys that have been typed but could not enter the ring yet go too.
  machine.DiscardTypedInput();
}

void WaitAnyKey() {
  FlushKeys();
  WaitUntilKeyWaiting();
  GetKey();
}

KeyCode GetKeyWithClock() {
  while (!KeyWaiting()) {
    ShowTime();
    ShowDate();
    WaitForKeyOrNextSecond();
  }
  return GetKey();
}

}  // namespace quelt
