/*
 * Moves key words through a ring whose head and tail are byte offsets, two to a slot.
 */
#include "machine/keyboard_buffer.h"

namespace quelt {

bool KeyboardBuffer::Push(uint16_t word) {
  if (Full()) return false;
  slots_[(tail_ - kStart) / 2] = word;
  tail_ = Advance(tail_);
  return true;
}

uint16_t KeyboardBuffer::Pop() {
  uint16_t word = slots_[(head_ - kStart) / 2];
  head_ = Advance(head_);
  return word;
}

int KeyboardBuffer::Size() const {
  // Head 0x3C and tail 0x20 give -14, and adding 16 yields 2 keys.
  int diff = (tail_ - head_) / 2;
  return diff < 0 ? diff + 16 : diff;
}

}  // namespace quelt
