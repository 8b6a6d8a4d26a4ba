// Random screens through the terminal renderer, read back through a terminal
// emulator. A string of bytes decides a run: the terminal's profile (colour
// mode, settable palette or the Linux console, left and right margins, how
// glyphs are encoded), where the grid stands, its size and the terminal's, then
// one change a frame (cells, text, a moved block of rows, the DAC, the blink
// phase, the cursor, a resize, a grid of another size, another program drawing
// over the terminal). After every frame each cell the terminal shows is compared
// with the look the grid gives it, the rest of the terminal must be blank, the
// cursor where the grid's cursor is, and rendering the same frame again must
// cost nothing. Used by the randomized test and by the fuzz target alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quelt::testing {

// Empty when every frame showed its grid; else what differed first, with the
// profile and the frame.
std::string CheckRandomFrames(const uint8_t* data, size_t size);

}  // namespace quelt::testing
