// Two labels side by side, one highlighted, chosen with Enter.
#pragma once

#include <cstdint>
#include <string>

namespace quelt {

struct SelectorSpec {
  std::string first_label;   // at most 10 characters
  std::string second_label;  // at most 10 characters
  uint8_t column = 1;
  uint8_t row = 1;
};

// 1 or 2 for the label taken with Enter, 3 for Esc.
int16_t AskYesNo(SelectorSpec spec);

}  // namespace quelt
