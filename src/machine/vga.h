// The VGA palette hardware of the colour text mode: the 256-colour DAC with its
// index and data ports (3C7h read index, 3C8h write index, 3C9h data, three 6-bit
// components a colour, the index advancing by itself), the attribute controller's
// mapping of the 16 text colours onto DAC entries, and the vertical-retrace bit of
// the input status port 3DAh.
#pragma once

#include <array>
#include <cstdint>

namespace quelt {

constexpr uint16_t kDacReadIndexPort = 0x3C7;
constexpr uint16_t kDacWriteIndexPort = 0x3C8;
constexpr uint16_t kDacDataPort = 0x3C9;
constexpr uint16_t kInputStatusPort = 0x3DA;
constexpr uint8_t kRetraceBit = 0x08;
constexpr int kRetraceHz = 70;

struct Rgb6 {
  uint8_t r, g, b;
  bool operator==(const Rgb6&) const = default;
};

class VgaDac {
 public:
  VgaDac() { Reset(); }
  // Loads the palette the BIOS sets for the colour text mode: the 64 colours of
  // the EGA table in entries 0-63, black in the rest.
  void Reset();
  void WriteIndex(uint8_t index);
  void ReadIndex(uint8_t index);
  void WriteData(uint8_t value);
  uint8_t ReadData();
  Rgb6 Entry(int index) const { return entries_[index]; }
  void SetEntry(int index, Rgb6 rgb) { entries_[index] = rgb; }
  // Bumped on every write to an entry, so a display can tell that colours changed.
  uint64_t Generation() const { return generation_; }

 private:
  std::array<Rgb6, 256> entries_{};
  uint8_t write_index_ = 0, write_component_ = 0;
  uint8_t read_index_ = 0, read_component_ = 0;
  uint8_t pending_[3] = {0, 0, 0};
  uint64_t generation_ = 0;
};

// DAC entry that text colour 0-15 is shown with (attribute controller defaults:
// 0-5 and 7 as themselves, 6 as 20, 8-15 as 56-63).
constexpr int TextColourDacIndex(int colour) {
  return colour == 6 ? 20 : colour < 8 ? colour : 56 + (colour - 8);
}

// 6-bit DAC component to 8 bits (0..63 -> 0..255, rounded).
constexpr uint8_t Rgb6To8(uint8_t c) {
  return static_cast<uint8_t>((c * 255 + 31) / 63);
}

extern VgaDac Dac;

}  // namespace quelt
