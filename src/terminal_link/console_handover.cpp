#include "terminal_link/console_handover.h"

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

// The terminal cleared in its own colours, the cursor at its top left.
std::string Cleared(const GlyphEncoding& glyphs) {
  return "\x1b[0m" + glyphs.exit_line_drawing + "\x1b[H\x1b[2J";
}

void AppendPosition(std::string& out, int row, int column) {
  out += "\x1b[" + std::to_string(row) + ';' + std::to_string(column) + 'H';
}

// The cleared terminal with the console's rows through last_row written from its
// top left (the cursor row's text cut before cut_column, 0: not cut) and the
// cursor at cursor_row, cursor_column (screen rows; cursor_row may be the row
// under the screen). On a terminal shorter than the rows down to the cursor, the
// top rows go, as if the console had scrolled them away.
std::string ConsoleRows(const uint8_t* screen, int last_row, int cursor_row, int cursor_column,
                        int cut_column, int terminal_rows, const GlyphEncoding& glyphs) {
  std::string out = Cleared(glyphs);
  const int first_row = std::max(1, cursor_row - terminal_rows + 1);
  for (int row = first_row; row <= last_row; ++row) {
    std::string text = RowText(screen, row);
    if (row == cursor_row && cut_column > 0)
      text.resize(std::min<size_t>(text.size(), cut_column - 1));
    if (text.empty()) continue;
    AppendPosition(out, row - first_row + 1, 1);
    out += EncodeLine(glyphs, text);
  }
  AppendPosition(out, cursor_row - first_row + 1, cursor_column);
  return out;
}

}  // namespace

std::string ConsoleHandover(const uint8_t* screen, const CursorState& cursor, int terminal_rows,
                            const GlyphEncoding& glyphs) {
  if (!ConsoleTextOnly(screen) || terminal_rows < 1) return Cleared(glyphs);
  const int cursor_row = std::clamp<int>(cursor.row, 1, kScreenRows);
  const int cursor_column = std::clamp<int>(cursor.column, 1, kScreenColumns);
  return ConsoleRows(screen, cursor_row, cursor_row, cursor_column, cursor_column, terminal_rows,
                     glyphs);
}

std::string ConsoleFarewell(const uint8_t* screen, const CursorState& cursor,
                            const GridViewport& view, int terminal_rows,
                            const GlyphEncoding& glyphs) {
  if (!ConsoleTextOnly(screen) || terminal_rows < 1 ||
      view.terminal_row.size() < static_cast<size_t>(kScreenRows))
    return {};
  const int cursor_row = std::clamp<int>(cursor.row, 1, kScreenRows);
  std::string out = Cleared(glyphs);
  // The terminal row (0-based) the prompt goes on: the cursor's, or the one
  // under the last row written.
  int prompt_row = std::max(0, view.terminal_row[static_cast<size_t>(cursor_row - 1)]);
  for (int row = 1; row <= cursor_row; ++row) {
    const int shown_at = view.terminal_row[static_cast<size_t>(row - 1)];
    const std::string text = RowText(screen, row);
    if (shown_at < 0 || text.empty()) continue;
    AppendPosition(out, shown_at + 1, 1);
    out += EncodeLine(glyphs, text);
    prompt_row = std::max(prompt_row, shown_at + 1);
  }
  if (prompt_row < terminal_rows) {
    AppendPosition(out, prompt_row + 1, 1);
  } else {
    // Under the terminal's last row: a line end there scrolls the rows up by one.
    AppendPosition(out, terminal_rows, 1);
    out += "\r\n";
  }
  return out;
}

}  // namespace quelt
