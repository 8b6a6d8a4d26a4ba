// One-line input field: insert and overwrite modes, cursor keys, deletion,
// clearing; Enter keeps the edit, Esc gives back the text of the call's start.
#include "tui/line_editor.h"

#include "machine/console.h"
#include "machine/machine.h"
#include "tui/keyboard.h"
#include "tui/screen_primitives.h"

namespace quelt {

namespace {

constexpr uint8_t kFieldAttr = 0x3F;
constexpr uint8_t kFieldShade = 0xB0;
constexpr size_t kMaxText = 255;

void DrawField(const std::string& text, int column, int row, int width) {
  MoveCursor(column, row);
  CurrentAttr = kFieldAttr;
  WriteText(text);
  for (int i = static_cast<int>(text.size()); i < width; ++i) WriteChar(kFieldShade);
}

// Marks the field open for pasted text while the editor runs.
class FieldOpen {
 public:
  FieldOpen() { CurrentMachine().text_field_open = true; }
  ~FieldOpen() { CurrentMachine().text_field_open = false; }
  FieldOpen(const FieldOpen&) = delete;
  FieldOpen& operator=(const FieldOpen&) = delete;
};

}  // namespace

void EditLine(std::string& text, uint8_t column, uint8_t row, uint8_t width) {
  const FieldOpen field_open;
  if (text.size() > kMaxText) text.resize(kMaxText);
  const std::string entry = text;
  // The cursor is a screen column; the character under it is text[cursor - column].
  int cursor = column + static_cast<int>(text.size());
  bool insert_mode = true;
  bool done = false;
  while (!done) {
    const int length = static_cast<int>(text.size());
    const int end = column + length;
    SetCursorShape(0, 0);
    DrawField(text, column, row, width);
    MoveCursor(cursor, row);
    SetCursorShape(insert_mode ? 13 : 0, 14);
    const KeyCode key = GetKey();
    switch (key) {
      case keycode::Home:
        cursor = column;
        break;
      case keycode::End:
        cursor = end;
        break;
      case keycode::Left:
        if (cursor > column) --cursor;
        break;
      case keycode::Right:
        if (cursor < end) ++cursor;
        break;
      case keycode::Backspace:
        if (cursor > column) {
          text.erase(static_cast<size_t>(cursor - column - 1), 1);
          --cursor;
        }
        break;
      case keycode::Del:
        if (length > 0 && cursor < end) text.erase(static_cast<size_t>(cursor - column), 1);
        break;
      case keycode::Ins:
        insert_mode = !insert_mode;
        break;
      case keycode::Tab:
        // Five columns on, as long as that stays within the text.
        if (cursor + 5 <= end) cursor += 5;
        break;
      case keycode::AltD:
        text.clear();
        cursor = column;
        break;
      case keycode::Enter:
        done = true;
        break;
      case keycode::Esc:
        text = entry;
        done = true;
        break;
      default:
        if (key >= 32 && key <= 254) {
          const char ch = static_cast<char>(key);
          const size_t at = static_cast<size_t>(cursor - column);
          if (!insert_mode) {
            if (cursor < column + width) {
              if (at < text.size()) {
                text[at] = ch;
              } else {
                text.push_back(ch);
              }
              ++cursor;
            }
          } else if (length < width) {
            text.insert(at, 1, ch);
            ++cursor;
          }
        }
        break;
    }
  }
  SetCursorShape(0, 0);
}

}  // namespace quelt
