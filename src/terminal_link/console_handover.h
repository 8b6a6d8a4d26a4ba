// What a child program finds on the terminal when the shell hands it over: the
// terminal as its user set it up, not the shell's picture.
//
// The terminal is cleared in its own default colours (a white background stays
// white) and the cursor stands at column 1 of the terminal, wherever the shell's
// centred screen stood on a larger one. When the screen holds console text
// alone (every cell in the console's colour 0x07, light grey on black: a cleared
// screen with lines written on it, as before the command interpreter runs), its
// rows down to the cursor are written from the terminal's top left in the
// terminal's colours and the cursor is placed after them as on the screen, so
// the child's output and its line editor start where the terminal's cursor is.
// Any other picture (the countdown before the player) is not the child's: the
// child gets the cleared terminal with the cursor in its first cell.
//
// The same console text is what a terminal without an alternate screen is left
// showing when the program ends (ConsoleFarewell).
#pragma once

#include <cstdint>
#include <string>

#include "machine/console.h"
#include "terminal_render/glyph_encoding.h"
#include "terminal_render/terminal_renderer.h"

namespace quelt {

// The bytes that bring the terminal (terminal_rows rows) from any picture to the
// handover state above. screen is the 80x25 ScreenMemory.
std::string ConsoleHandover(const uint8_t* screen, const CursorState& cursor, int terminal_rows,
                            const GlyphEncoding& glyphs);

// The bytes that end the program on a terminal that keeps no alternate screen,
// where its last picture stays: the console the screen holds (the DOS screen the
// outro brought back, console text alone) in the terminal's own colours, its
// rows down to the cursor's written whole from the terminal's column 1 on the
// rows the renderer showed them on (view), and the cursor at column 1 of the row
// under the last of them that holds text (the cursor's own row at the least),
// where the user's shell then shows its prompt. Empty when the screen holds any
// other picture.
std::string ConsoleFarewell(const uint8_t* screen, const CursorState& cursor,
                            const GridViewport& view, int terminal_rows,
                            const GlyphEncoding& glyphs);

}  // namespace quelt
