/*
 * Models the DAC as 256 colours reached through separate read and write positions, each an index
 * plus a component counter. Setting an index restarts its counter at red, and every third data
 * access moves on to the next colour.
 */
#include "machine/vga.h"

namespace quelt {

VgaDac Dac;

void VgaDac::Reset() {
  for (int i = 0; i < 256; ++i) entries_[i] = Rgb6{0, 0, 0};
  // EGA colour number bits: 0 blue, 1 green, 2 red at 2/3 intensity; 3 blue,
  // 4 green, 5 red at 1/3 intensity.
  for (int i = 0; i < 64; ++i) {
    // Colour 20 has bits 2 and 4 set, giving red 42, green 21 and blue 0.
    auto component = [i](int high_bit, int low_bit) {
      return static_cast<uint8_t>(((i >> high_bit) & 1) * 42 + ((i >> low_bit) & 1) * 21);
    };
    entries_[i] = Rgb6{component(2, 5), component(1, 4), component(0, 3)};
  }
  write_index_ = write_component_ = read_index_ = read_component_ = 0;
  ++generation_;
}

void VgaDac::WriteIndex(uint8_t index) {
  write_index_ = index;
  write_component_ = 0;
}

void VgaDac::ReadIndex(uint8_t index) {
  read_index_ = index;
  read_component_ = 0;
}

void VgaDac::WriteData(uint8_t value) {
  pending_[write_component_] = value & 0x3F;
  if (++write_component_ == 3) {
    // Stored only once all three components are in, so a half-written colour never shows.
    entries_[write_index_] = Rgb6{pending_[0], pending_[1], pending_[2]};
    // The 8-bit index wraps from 255 to 0.
    ++write_index_;
    write_component_ = 0;
    ++generation_;
  }
}

uint8_t VgaDac::ReadData() {
  const Rgb6& e = entries_[read_index_];
  uint8_t value = read_component_ == 0 ? e.r : read_component_ == 1 ? e.g : e.b;
  if (++read_component_ == 3) {
    ++read_index_;
    read_component_ = 0;
  }
  return value;
}

}  // namespace quelt
