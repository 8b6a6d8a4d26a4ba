// Keys as KeyCodes: the character code, or minus the BIOS scan code for a key
// without a character (F1 is -59, Up -72).
#pragma once

#include <cstdint>

namespace quelt {

using KeyCode = int16_t;

namespace keycode {
constexpr KeyCode Backspace = 8, Tab = 9, Enter = 13, Esc = 27, Space = 32;
constexpr KeyCode AltD = -32;
constexpr KeyCode F1 = -59, F2 = -60, F3 = -61, F4 = -62, F5 = -63, F6 = -64, F7 = -65, F8 = -66;
constexpr KeyCode Home = -71, Up = -72, Left = -75, Right = -77, End = -79, Down = -80, Ins = -82,
                  Del = -83;
}  // namespace keycode

KeyCode GetKey();
void FlushKeys();
void WaitAnyKey();
KeyCode GetKeyWithClock();

}  // namespace quelt
