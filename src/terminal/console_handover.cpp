#include "terminal/console_handover.h"

#include <algorithm>
#include <string_view>

namespace quelt {

namespace {

// The console's own colour: what a cleared DOS screen and its programs' text are in.
constexpr uint8_t kConsoleAttr = 0x07;

bool ConsoleTextOnly(const uint8_t* screen) {
  for (int i = 0; i < kScreenColumns * kScreenRows; ++i)
    if (screen[i * 2 + 1] != kConsoleAttr) return false;
  return true;
}

// A row's text without its trailing blanks (0x00 and 0xFF show as blanks).
std::string RowText(const uint8_t* screen, int row) {
  std::string text;
  for (int column = 1; column <= kScreenColumns; ++column) {
    uint8_t ch = screen[((row - 1) * kScreenColumns + column - 1) * 2];
    text += static_cast<char>(ch == 0x00 || ch == 0xFF ? 0x20 : ch);
  }
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

void AppendPosition(std::string& out, int row, int column) {
  out += "\x1b[" + std::to_string(row) + ';' + std::to_string(column) + 'H';
}

}  // namespace

std::string ConsoleHandover(const uint8_t* screen, const CursorState& cursor, int terminal_rows,
                            const GlyphEncoding& glyphs) {
  std::string out = "\x1b[0m";
  out += glyphs.exit_line_drawing;
  out += "\x1b[H\x1b[2J";
  if (!ConsoleTextOnly(screen) || terminal_rows < 1) return out;
  const int cursor_row = std::clamp<int>(cursor.row, 1, kScreenRows);
  const int cursor_column = std::clamp<int>(cursor.column, 1, kScreenColumns);
  // On a terminal shorter than the rows down to the cursor, the top rows go, as
  // if the console had scrolled them away.
  const int first_row = std::max(1, cursor_row - terminal_rows + 1);
  for (int row = first_row; row <= cursor_row; ++row) {
    std::string text = RowText(screen, row);
    if (row == cursor_row) text.resize(std::min<size_t>(text.size(), cursor_column - 1));
    if (text.empty()) continue;
    AppendPosition(out, row - first_row + 1, 1);
    out += EncodeLine(glyphs, text);
  }
  AppendPosition(out, cursor_row - first_row + 1, cursor_column);
  return out;
}

}  // namespace quelt
