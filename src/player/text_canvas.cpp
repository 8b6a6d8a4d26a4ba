/*
 * Keeps a grid of character cells, each a code page 437 byte with a colour attribute, and turns it
 * into escape sequences for a terminal. The drawing methods all end in PutChar, which ignores
 * positions outside the grid, so shapes may overlap its edges. PresentCanvas compares two canvases
 * and sends only the cells that differ, translating each byte back to UTF-8.
 */
#include "player/text_canvas.h"

#include <algorithm>

#include "terminal/cp437.h"

namespace quelt::player {

namespace {

// The text-mode colour numbers (blue = 1, red = 4) against ANSI's (red = 1, blue = 4).
constexpr int kAnsiOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};
// Indexed by the text-mode colour number directly, so true colour does not go through kAnsiOrder.
constexpr uint32_t kVgaRgb[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                  0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                  0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// Appends only the parameters; the caller writes the start of the sequence, the separators and the
// closing "m".
void AppendColour(std::string& out, int colour, bool background, ColourMode mode) {
  if (mode == ColourMode::kTrueColour) {
    uint32_t rgb = kVgaRgb[colour & 15];
    out += background ? "48;2;" : "38;2;";
    out += std::to_string(rgb >> 16) + ";" + std::to_string((rgb >> 8) & 0xFF) + ";" +
           std::to_string(rgb & 0xFF);
    return;
  }
  // Bit 3 marks a bright colour, which has a code range of its own. Text colour 9, light blue,
  // gives 90 + 4 = 94; background 1 gives 40 + 4 = 44.
  int base = (colour & 8) ? (background ? 100 : 90) : (background ? 40 : 30);
  out += std::to_string(base + kAnsiOrder[colour & 7]);
}

}  // namespace

TextCanvas::TextCanvas(int columns, int rows)
    : columns_(columns), rows_(rows), cells_(static_cast<size_t>(columns * rows)) {}

void TextCanvas::PutChar(int column, int row, uint8_t ch, uint8_t attr) {
  if (column < 1 || column > columns_ || row < 1 || row > rows_) return;
  // Positions count from 1: on 80 columns, column 1 of row 2 is cell 80.
  cells_[static_cast<size_t>((row - 1) * columns_ + column - 1)] = {ch, attr};
}

void TextCanvas::PutText(int column, int row, std::string_view text, uint8_t attr, int width) {
  int n = static_cast<int>(text.size());
  // A negative width means no limit.
  if (width >= 0) n = std::min(n, width);
  for (int i = 0; i < n; ++i) PutChar(column + i, row, static_cast<uint8_t>(text[i]), attr);
}

void TextCanvas::Fill(int x1, int y1, int x2, int y2, uint8_t ch, uint8_t attr) {
  for (int r = y1; r <= y2; ++r) {
    for (int c = x1; c <= x2; ++c) PutChar(c, r, ch, attr);
  }
}

void TextCanvas::DrawPanel(int x1, int y1, int x2, int y2) {
  // Below 4 columns by 3 rows there is no room for the frame, and nothing is drawn.
  if (x2 < x1 + 3 || y2 < y1 + 2) return;
  Fill(x1, y1, x2, y2, 0xDB, 0x01);
  // The frame lies one cell in from the left and right edges. Light lines at the top and left and
  // black ones at the bottom and right make the panel look raised; the other two corners stay
  // plain.
  for (int c = x1 + 2; c <= x2 - 2; ++c) {
    PutChar(c, y1, 0xC4, 0x19);
    PutChar(c, y2, 0xC4, 0x10);
  }
  PutChar(x1 + 1, y1, 0xD6, 0x19);
  for (int r = y1 + 1; r < y2; ++r) {
    PutChar(x1 + 1, r, 0xBA, 0x19);
    PutChar(x2 - 1, r, 0xBA, 0x10);
  }
  PutChar(x2 - 1, y2, 0xBD, 0x10);
}

TextCell TextCanvas::At(int column, int row) const {
  if (column < 1 || column > columns_ || row < 1 || row > rows_) return {};
  return cells_[static_cast<size_t>((row - 1) * columns_ + column - 1)];
}

std::string TextCanvas::RowText(int row) const {
  std::string text;
  for (int c = 1; c <= columns_; ++c) text.push_back(static_cast<char>(At(c, row).ch));
  return text;
}

std::string Utf8ToCp437(std::string_view utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    uint8_t b = static_cast<uint8_t>(utf8[i]);
    char32_t cp = 0;
    int extra = 0;
    if (b < 0x80) {
      cp = b;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F, extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F, extra = 2;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07, extra = 3;
    } else {
      cp = 0xFFFD;
    }
    ++i;
    for (int k = 0; k < extra; ++k, ++i) {
      // The byte that breaks a sequence is not consumed, so it is decoded on its own next: C3 41
      // gives a replacement character and then "A".
      if (i >= utf8.size() || (static_cast<uint8_t>(utf8[i]) & 0xC0) != 0x80) {
        cp = 0xFFFD;
        break;
      }
      cp = (cp << 6) | (static_cast<uint8_t>(utf8[i]) & 0x3F);
    }
    // Control characters become blanks, as their codes would show as symbols in code page 437.
    if (cp < 0x20 || cp == 0x7F) {
      out.push_back(' ');
      continue;
    }
    int code = UnicodeToCp437(cp);
    out.push_back(code < 0 ? '?' : static_cast<char>(code));
  }
  return out;
}

std::string PresentCanvas(const TextCanvas* before, const TextCanvas& after, ColourMode mode,
                          int terminal_columns, int terminal_rows) {
  std::string out;
  int columns = std::min(after.Columns(), terminal_columns);
  int rows = std::min(after.Rows(), terminal_rows);
  // `before` must be what the terminal shows now; without one, or after a change of size,
  // everything is cleared and sent.
  bool full =
      before == nullptr || before->Columns() != after.Columns() || before->Rows() != after.Rows();
  if (full) out += "\x1b[0m\x1b[2J";
  int current_attr = -1;
  int cursor_row = -1, cursor_column = -1;
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= columns; ++c) {
      TextCell cell = after.At(c, r);
      if (!full && before->At(c, r) == cell) continue;
      // Printing moves the cursor one cell on, so a run of changed cells needs a single move.
      if (cursor_row != r || cursor_column != c) {
        out += "\x1b[" + std::to_string(r) + ";" + std::to_string(c) + "H";
      }
      uint8_t ch = cell.ch;
      uint8_t attr = cell.attr;
      // A full block is sent as a space in its colour: no font leaves gaps then.
      if (ch == 0xDB) {
        ch = ' ';
        // The text colour becomes the background too: 0x01 turns into 0x11.
        attr = static_cast<uint8_t>((attr & 0x0F) << 4 | (attr & 0x0F));
      }
      if (attr != current_attr) {
        out += "\x1b[0;";
        AppendColour(out, attr & 0x0F, false, mode);
        out += ";";
        AppendColour(out, (attr >> 4) & 0x0F, true, mode);
        out += "m";
        current_attr = attr;
      }
      out += Cp437GlyphUtf8(ch);
      cursor_row = r;
      cursor_column = c + 1;
    }
  }
  // Equal canvases give an empty string; otherwise the colours are reset for whatever is printed
  // next.
  if (!out.empty()) out += "\x1b[0m";
  return out;
}

}  // namespace quelt::player
