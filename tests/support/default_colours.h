// The RGB the text colours show with the default palette, as a terminal that
// takes 24-bit colours draws them.
#pragma once

#include "machine/vga.h"
#include "support/vterm_screen.h"

namespace quelt::testing {

// The RGB of text colour `colour` (0-15) with the default palette.
inline Rgb8 DefaultTextColour(int colour) {
  static const VgaDac dac;
  Rgb6 c = dac.Entry(TextColourDacIndex(colour));
  return Rgb8{Rgb6To8(c.r), Rgb6To8(c.g), Rgb6To8(c.b)};
}

}  // namespace quelt::testing
