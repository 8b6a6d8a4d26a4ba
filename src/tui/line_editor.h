// One-line input field with insert and overwrite modes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quelt {

// What Tab may put in place of the last element of the text before the cursor:
// where that element begins, and the texts that may take its place, in order.
struct Completions {
  size_t element = 0;
  std::vector<std::string> candidates;
};

// Tab completion for a field, as a shell completes: the first Tab puts the
// longest beginning that all candidates share in place of the element (a single
// candidate whole); each Tab right after one that found several puts the next
// candidate there, round and round, until another key. A completion never makes
// the text longer than capacity characters.
struct Completer {
  std::function<Completions(std::string_view before_cursor)> find;
  size_t capacity = 0;
};

// Edits text in place in the field of width cells at (column, row). Enter keeps
// the edit (true), Esc gives back the text of the call's start (false). text
// holds at most 255 characters. A text longer than the field scrolls sideways to
// keep the cursor inside it; nothing is drawn past the field's last cell.
// Without a completer, Tab moves the cursor five characters on when that stays
// within the text; with one, Tab completes.
bool EditLine(std::string& text, uint8_t column, uint8_t row, uint8_t width,
              const Completer* completer = nullptr);

}  // namespace quelt
