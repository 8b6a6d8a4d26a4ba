// One-line input field with insert and overwrite modes.
#pragma once

#include <cstdint>
#include <string>

namespace quelt {

// Edits text in place in the field of width cells at (column, row). Enter keeps
// the edit (true), Esc gives back the text of the call's start (false). text
// holds at most 255 characters. A text longer than the field scrolls sideways to
// keep the cursor inside it; nothing is drawn past the field's last cell.
bool EditLine(std::string& text, uint8_t column, uint8_t row, uint8_t width);

}  // namespace quelt
