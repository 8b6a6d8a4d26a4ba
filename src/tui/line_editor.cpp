// One-line input field: insert and overwrite modes, cursor keys, deletion,
// clearing; Enter keeps the edit, Esc gives back the text of the call's start.
#include "tui/line_editor.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "machine/console.h"
#include "machine/machine.h"
#include "tui/keyboard.h"
#include "tui/screen_primitives.h"

namespace quelt {

namespace {

constexpr uint8_t kFieldAttr = 0x3F;
constexpr uint8_t kFieldShade = 0xB0;
constexpr size_t kMaxText = 255;

// Draws the width cells of the field: the text from its character first on,
// then light shades up to the field's end. Nothing is written past the field.
void DrawField(const std::string& text, int first, int column, int row, int width) {
  MoveCursor(column, row);
  CurrentAttr = kFieldAttr;
  const std::string shown = text.substr(static_cast<size_t>(first), static_cast<size_t>(width));
  WriteText(shown);
  for (int i = static_cast<int>(shown.size()); i < width; ++i) WriteChar(kFieldShade);
}

// The first character of the text the field shows. A text that fits is shown
// whole (the cursor may then stand just right of a full field, where typing
// appends). A longer one scrolls sideways just enough to keep the cursor, at
// text position, inside the field, and shows as much of the text as it can.
int FirstShown(int first, int position, int length, int width) {
  if (length <= width) return 0;
  if (position < first) first = position;
  if (position > first + width - 1) first = position - width + 1;
  return std::min(first, length - width + 1);
}

// Marks the field open for pasted text while the editor runs.
class FieldOpen {
 public:
  FieldOpen() { CurrentMachine().text_field_open = true; }
  ~FieldOpen() { CurrentMachine().text_field_open = false; }
  FieldOpen(const FieldOpen&) = delete;
  FieldOpen& operator=(const FieldOpen&) = delete;
};

// The longest beginning that all the texts share.
std::string CommonBeginning(const std::vector<std::string>& texts) {
  std::string common = texts.front();
  for (const std::string& t : texts) {
    size_t same = 0;
    while (same < common.size() && same < t.size() && common[same] == t[same]) ++same;
    common.resize(same);
  }
  return common;
}

// Tab completion in one call of the editor (see Completer).
class TabCompletion {
 public:
  explicit TabCompletion(const Completer& completer) : completer_(completer) {}

  // Tab with the cursor at text position position.
  void Tab(std::string& text, int& position) {
    if (cycling_) {
      Put(candidates_[next_], text, position);
      next_ = (next_ + 1) % candidates_.size();
      return;
    }
    Completions found = completer_.find(std::string_view(text).substr(0, position));
    const size_t element = std::min(found.element, static_cast<size_t>(position));
    const size_t kept = text.size() - (static_cast<size_t>(position) - element);
    const size_t longest = std::min(completer_.capacity, kMaxText);
    std::erase_if(found.candidates,
                  [&](const std::string& c) { return kept + c.size() > longest; });
    if (found.candidates.empty()) return;
    element_ = element;
    if (found.candidates.size() == 1) {
      Put(found.candidates.front(), text, position);
      return;
    }
    const std::string common = CommonBeginning(found.candidates);
    if (common.size() >= static_cast<size_t>(position) - element_) Put(common, text, position);
    candidates_ = std::move(found.candidates);
    next_ = 0;
    cycling_ = true;
  }

  // Any other key ends the cycling through the candidates.
  void OtherKey() { cycling_ = false; }

 private:
  // replacement in place of the text from the element to the cursor, the
  // cursor after it.
  void Put(const std::string& replacement, std::string& text, int& position) const {
    text.replace(element_, static_cast<size_t>(position) - element_, replacement);
    position = static_cast<int>(element_ + replacement.size());
  }

  const Completer& completer_;
  bool cycling_ = false;  // the last key was a Tab that found several candidates
  size_t element_ = 0;    // where the element that Tab replaces begins
  std::vector<std::string> candidates_;
  size_t next_ = 0;  // the candidate the next Tab puts in
};

}  // namespace

bool EditLine(std::string& text, uint8_t column, uint8_t row, uint8_t width,
              const Completer* completer) {
  const FieldOpen field_open;
  if (text.size() > kMaxText) text.resize(kMaxText);
  const std::string entry = text;
  // The cursor's place in the text: the character under it is text[position].
  int position = static_cast<int>(text.size());
  int first = 0;  // the text's first character in the field
  bool insert_mode = true;
  bool done = false;
  bool kept = false;
  std::optional<TabCompletion> completion;
  if (completer != nullptr) completion.emplace(*completer);
  while (!done) {
    const int length = static_cast<int>(text.size());
    first = FirstShown(first, position, length, width);
    SetCursorShape(0, 0);
    DrawField(text, first, column, row, width);
    MoveCursor(column + position - first, row);
    SetCursorShape(insert_mode ? 13 : 0, 14);
    const KeyCode key = GetKey();
    if (completion && key != keycode::Tab) completion->OtherKey();
    switch (key) {
      case keycode::Home:
        position = 0;
        break;
      case keycode::End:
        position = length;
        break;
      case keycode::Left:
        if (position > 0) --position;
        break;
      case keycode::Right:
        if (position < length) ++position;
        break;
      case keycode::Backspace:
        if (position > 0) text.erase(static_cast<size_t>(--position), 1);
        break;
      case keycode::Del:
        if (position < length) text.erase(static_cast<size_t>(position), 1);
        break;
      case keycode::Ins:
        insert_mode = !insert_mode;
        break;
      case keycode::Tab:
        if (completion) {
          completion->Tab(text, position);
        } else if (position + 5 <= length) {
          position += 5;  // five characters on, as long as that stays within the text
        }
        break;
      case keycode::AltD:
        text.clear();
        position = 0;
        break;
      case keycode::Enter:
        kept = true;
        done = true;
        break;
      case keycode::Esc:
        text = entry;
        done = true;
        break;
      default:
        if (key >= 32 && key <= 254) {
          const char ch = static_cast<char>(key);
          const auto at = static_cast<size_t>(position);
          if (!insert_mode) {
            // Replaces a character of the text, or appends while the text is
            // shorter than the field: typing never makes it longer than width.
            if (position < length) {
              text[at] = ch;
              ++position;
            } else if (position < width) {
              text.push_back(ch);
              ++position;
            }
          } else if (length < width) {
            text.insert(at, 1, ch);
            ++position;
          }
        }
        break;
    }
  }
  SetCursorShape(0, 0);
  return kept;
}

}  // namespace quelt
