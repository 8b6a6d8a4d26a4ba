// The BIOS keyboard buffer: a ring of 16 key words between the head and tail
// offsets of the BIOS data area (0040:001A and 0040:001C). One slot always stays
// free, so it holds at most 15 keys. A key word is the scan code in the high byte
// and the character in the low byte; 0x0000 stands for Ctrl+Break.
#pragma once

#include <array>
#include <cstdint>

namespace quelt {

class KeyboardBuffer {
 public:
  static constexpr uint16_t kStart = 0x1E;  // offsets in the BIOS data segment
  static constexpr uint16_t kEnd = 0x3E;
  static constexpr int kCapacity = 15;

  bool Empty() const { return head_ == tail_; }
  bool Full() const { return Advance(tail_) == head_; }
  // Stores a key at the tail; false (and nothing stored) when the ring is full.
  bool Push(uint16_t word);
  // Takes the key at the head; the ring must not be empty.
  uint16_t Pop();
  uint16_t Head() const { return head_; }
  uint16_t Tail() const { return tail_; }
  int Size() const;
  void Clear() { head_ = tail_ = kStart; }

 private:
  static uint16_t Advance(uint16_t offset) {
    offset += 2;
    return offset == kEnd ? kStart : offset;
  }
  std::array<uint16_t, 16> slots_{};
  uint16_t head_ = kStart;
  uint16_t tail_ = kStart;
};

}  // namespace quelt
