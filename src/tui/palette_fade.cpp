// The VGA palette work of the intro and outro: the DESQview check, reading the
// DAC, and fading a range of colours in or out one retrace at a time.
#include "machine/machine.h"
#include "machine/vga.h"
#include "tui/intro.h"

namespace quelt {

namespace {

// A fade's step count is 1 to 255: it is a divisor, and the pass counter is 8 bits
// wide. A count outside that range is taken as the nearest one inside it.
uint16_t ValidSteps(uint16_t steps) {
  if (steps < 1) return 1;
  if (steps > 255) return 255;
  return steps;
}

// One pass of a fade: colours first to last at s/steps of the copy's values,
// written as soon as a vertical retrace is reported.
void FadePass(uint8_t first, uint8_t last, unsigned s, unsigned steps, const PaletteCopy& copy) {
  PortOut(kDacWriteIndexPort, first);
  // The platform's status port blocks until the next retrace, so this loop waits
  // rather than spins.
  while ((PortIn(kInputStatusPort) & kRetraceBit) == 0) {
  }
  for (int c = first; c <= last; ++c)
    for (int k = 0; k < 3; ++k)
      PortOut(kDacDataPort, static_cast<uint8_t>(copy[3 * c + k] * s / steps));
}

}  // namespace

bool DesqViewPresent() {
  return DesqViewInstallCheck() != 0xFF;
}

void ReadPalette(PaletteCopy& copy) {
  PortOut(kDacReadIndexPort, 0);
  for (uint8_t& value : copy) value = PortIn(kDacDataPort);
}

void FadeIn(uint8_t first, uint8_t last, uint16_t steps, const PaletteCopy& copy) {
  steps = ValidSteps(steps);
  for (unsigned s = 0; s <= steps; ++s) FadePass(first, last, s, steps, copy);
}

void FadeOut(uint8_t first, uint8_t last, uint16_t steps, const PaletteCopy& copy) {
  steps = ValidSteps(steps);
  for (unsigned s = steps + 1; s-- > 0;) FadePass(first, last, s, steps, copy);
}

}  // namespace quelt
