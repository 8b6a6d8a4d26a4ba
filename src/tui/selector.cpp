/*
 * Draws two labels, the current choice in the brighter pairing, then waits for one key. Every pass
 * redraws both labels, so an ignored key changes nothing, and only Enter or Esc leaves the loop.
 */
#include "tui/selector.h"

#include "machine/console.h"
#include "tui/keyboard.h"

namespace quelt {

namespace {

constexpr size_t kLabelCapacity = 10;
constexpr uint8_t kChosenAttr = 0x3F;  // bright white on cyan
constexpr uint8_t kOtherAttr = 0x1F;   // bright white on blue

}  // namespace

int16_t AskYesNo(SelectorSpec spec) {
  // The labels are texts of at most 10 characters.
  if (spec.first_label.size() > kLabelCapacity) spec.first_label.resize(kLabelCapacity);
  if (spec.second_label.size() > kLabelCapacity) spec.second_label.resize(kLabelCapacity);
  int16_t choice = 1;
  for (;;) {
    MoveCursor(spec.column, spec.row);
    CurrentAttr = choice == 1 ? kChosenAttr : kOtherAttr;
    WriteText(spec.first_label);
    CurrentAttr = choice == 2 ? kChosenAttr : kOtherAttr;
    WriteText(spec.second_label);
    switch (GetKeyWithClock()) {
      case keycode::Left:
        // With two labels either arrow swaps the choice: Left takes 2 to 3, wrapped to 1, and
        // Right takes 1 to 0, wrapped to 2.
        if (++choice > 2) choice = 1;
        break;
      case keycode::Right:
        if (--choice < 1) choice = 2;
        break;
      case keycode::Enter:
        return choice;
      case keycode::Esc:
        return 3;
      default:
        break;
    }
  }
}

}  // namespace quelt
