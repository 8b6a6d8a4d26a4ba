// WriteMarkup with any text, from any cursor position and attribute.
//
// The first two bytes place the cursor (column 1-80, row 1-25), the third is
// CurrentAttr, the rest is the markup text, handed over in a buffer of exactly
// its size. Invariants: WriteMarkup reads nothing past the text and writes
// nothing outside ScreenMemory (AddressSanitizer reports either); afterwards the
// cursor is on the screen; a text of no more than 255 characters holding no
// colour code leaves CurrentAttr as it was; a text of printable characters
// without a bar shows its first character at the cursor (when the writing does
// not scroll the screen).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "machine/console.h"
#include "tui/markup.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "invariant broken: %s\n", what);
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  quelt::ResetConsole();
  const int column = 1 + data[0] % quelt::kScreenColumns;
  const int row = 1 + data[1] % quelt::kScreenRows;
  quelt::MoveCursor(column, row);
  const uint8_t attr = data[2];
  quelt::CurrentAttr = attr;

  const size_t length = size - 3;
  std::unique_ptr<char[]> text(new char[length > 0 ? length : 1]);
  if (length > 0) std::memcpy(text.get(), data + 3, length);
  const std::string_view markup(text.get(), length);

  quelt::WriteMarkup(markup);

  Check(quelt::CursorColumn() >= 1 && quelt::CursorColumn() <= quelt::kScreenColumns,
        "cursor column off the screen");
  Check(quelt::CursorRow() >= 1 && quelt::CursorRow() <= quelt::kScreenRows,
        "cursor row off the screen");

  const std::string_view kept = markup.substr(0, 255);
  const bool has_code = kept.find("||") != std::string_view::npos;
  if (!has_code) Check(quelt::CurrentAttr == attr, "the attribute changed without a colour code");

  bool plain = !kept.empty() && kept.find('|') == std::string_view::npos;
  for (unsigned char c : kept) plain = plain && c >= 0x20 && c < 0x7F;
  // Text and its line end stay on the screen when they end before the last row.
  const bool scrolls = row + (column - 1 + static_cast<int>(kept.size())) / 80 >= 25;
  if (plain && !scrolls) {
    const int offset = quelt::CellOffset(column, row);
    Check(quelt::ScreenMemory[offset] == static_cast<uint8_t>(kept[0]),
          "the first character is not at the cursor");
    Check(quelt::ScreenMemory[offset + 1] == attr, "the first character has another attribute");
  }
  return 0;
}
