#include "tui/markup.h"

#include <cstdint>

#include "base/ascii.h"
#include "machine/console.h"

namespace quelt {

namespace {

constexpr size_t kMarkupCapacity = 255;

// A colour-code digit: upper-cased, then '0'-'9' as 0-9 and everything from ':'
// on as its code minus 55, in 8 bits. A-F give 10-15; other characters give other
// values by the same rule (G 16, ':' 3, space 240).
uint8_t DigitValue(uint8_t c) {
  c = static_cast<uint8_t>(UpperAscii(static_cast<char>(c)));
  return c < ':' ? static_cast<uint8_t>(c - 48) : static_cast<uint8_t>(c - 55);
}

}  // namespace

void WriteMarkup(std::string_view text) {
  // A markup text holds at most 255 characters; longer input is cut as assigning
  // it to such a text would cut it.
  text = text.substr(0, kMarkupCapacity);
  if (text.find('|') == std::string_view::npos) {
    WriteText(text);
    WriteLineEnd();
    return;
  }
  const size_t length = text.size();
  auto at = [&](size_t p) { return static_cast<uint8_t>(text[p - 1]); };  // p counts from 1
  // The position is wider than 8 bits: in a text of 255 characters an 8-bit
  // position would wrap to 0 after the last character and the loop never end.
  size_t p = 1;
  while (p <= length) {
    if (p + 1 <= length && at(p) == '|' && at(p + 1) == '|') {
      if (p + 3 > length) {
        // The digits would lie beyond the end: show what is left as it stands.
        for (; p <= length; ++p) WriteChar(at(p));
        return;
      }
      const uint8_t high = DigitValue(at(p + 2));
      const uint8_t low = DigitValue(at(p + 3));
      CurrentAttr = static_cast<uint8_t>(16 * high + low);
      p += 4;
      // A code at the very end sets the attribute and shows nothing.
      if (p > length) return;
    }
    // The character after a code is written whatever it is, even a bar.
    WriteChar(at(p));
    ++p;
  }
}

}  // namespace quelt
