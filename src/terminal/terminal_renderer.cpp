#include "terminal/terminal_renderer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include "machine/cp437.h"
#include "terminal/colour_fallbacks.h"
#include "terminal/screen_scroll.h"

namespace quelt {

namespace {

// Colour keys: the kind in the top byte, the value below it.
constexpr uint32_t kRgbKey = 1u << 24;      // 0x01RRGGBB
constexpr uint32_t kIndexKey = 2u << 24;    // 0x020000nn, a 256-colour index
constexpr uint32_t kAnsiKey = 3u << 24;     // 0x030000nn, an ANSI colour 0-15
constexpr uint32_t kDefaultKey = 4u << 24;  // the terminal's default colour
// Monochrome: as a foreground the bold and underline flags, as a background reverse video.
constexpr uint32_t kMonoKey = 5u << 24;
constexpr uint32_t kMonoBold = 1, kMonoUnderline = 2, kMonoReverse = 4;
// A monochrome blank: any foreground without underline will do.
constexpr uint32_t kMonoBlankKey = 6u << 24;

// Whether a cell that wants foreground want can be drawn with foreground pen.
bool ForegroundFits(uint32_t want, uint32_t pen) {
  if (want == kDefaultKey) return true;
  if (want == kMonoBlankKey) return (pen & 0xFF000000u) == kMonoKey && !(pen & kMonoUnderline);
  return want == pen;
}

// The colours of the 16 text colours with the default palette.
constexpr Rgb6 kStandardColours[16] = {
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
    {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
};

// BIOS colour order (bit 0 blue, bit 2 red) to ANSI order (bit 0 red, bit 2 blue).
constexpr int BiosToAnsi(int colour) {
  return (colour & 0xA) | ((colour & 1) << 2) | ((colour >> 2) & 1);
}

int Distance(int r1, int g1, int b1, int r2, int g2, int b2) {
  return (r1 - r2) * (r1 - r2) + (g1 - g2) * (g1 - g2) + (b1 - b2) * (b1 - b2);
}

// The nearest of the fixed colours 16-255 of a 256-colour terminal (the first 16
// follow the user's scheme, so they are not used).
int Nearest256(Rgb6 c) {
  int r = Rgb6To8(c.r), g = Rgb6To8(c.g), b = Rgb6To8(c.b);
  static constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
  auto nearest_level = [](int v) {
    int best = 0;
    for (int i = 1; i < 6; ++i) {
      if (std::abs(kLevels[i] - v) < std::abs(kLevels[best] - v)) best = i;
    }
    return best;
  };
  int ri = nearest_level(r), gi = nearest_level(g), bi = nearest_level(b);
  int cube = 16 + 36 * ri + 6 * gi + bi;
  int cube_distance = Distance(r, g, b, kLevels[ri], kLevels[gi], kLevels[bi]);
  int best_grey = 232, grey_distance = 1 << 30;
  for (int i = 0; i < 24; ++i) {
    int v = 8 + 10 * i;
    int d = Distance(r, g, b, v, v, v);
    if (d < grey_distance) {
      grey_distance = d;
      best_grey = 232 + i;
    }
  }
  return grey_distance < cube_distance ? best_grey : cube;
}

// The nearest of the 16 standard text colours, as an ANSI colour.
int Nearest16(Rgb6 c) {
  int best = 0, best_distance = 1 << 30;
  for (int i = 0; i < 16; ++i) {
    const Rgb6& s = kStandardColours[i];
    int d = Distance(c.r, c.g, c.b, s.r, s.g, s.b);
    if (d < best_distance) {
      best_distance = d;
      best = i;
    }
  }
  return BiosToAnsi(best);
}

void AppendNumber(std::string& out, int value) {
  char buffer[12];
  int n = std::snprintf(buffer, sizeof buffer, "%d", value);
  out.append(buffer, static_cast<size_t>(n));
}

int DigitCount(int value) {
  return value >= 100 ? 3 : value >= 10 ? 2 : 1;
}

bool IsBlank(uint8_t glyph) {
  return glyph == 0x20;
}

uint8_t NormalGlyph(uint8_t code) {
  return code == 0x00 || code == 0xFF ? 0x20 : code;
}

}  // namespace

TerminalProfile ProfileFromEnvironment(std::string_view term, std::string_view colorterm) {
  TerminalProfile p;
  p.linux_console = term == "linux" || term.starts_with("linux-");
  if (colorterm == "truecolor" || colorterm == "24bit") {
    p.colours = ColourMode::kTrueColour;
  } else if (term.find("256color") != std::string_view::npos) {
    p.colours = ColourMode::k256;
  } else {
    p.colours = ColourMode::k16;
  }
  // The console takes RGB colours only by folding them onto its 16; the DAC goes
  // to its palette registers instead.
  if (p.linux_console) p.colours = ColourMode::k16;
  return p;
}

TerminalRenderer::TerminalRenderer(TerminalProfile profile, GridPlacement placement)
    : profile_(profile),
      placement_(placement),
      shadow_(kScreenColumns * kScreenRows),
      last_screen_(kScreenBytes),
      row_blinking_(kScreenRows) {}

void TerminalRenderer::SetGridSize(int columns, int rows) {
  columns = std::max(columns, 1);
  rows = std::max(rows, 1);
  if (columns == grid_columns_ && rows == grid_rows_) return;
  grid_columns_ = columns;
  grid_rows_ = rows;
  shadow_.assign(static_cast<size_t>(columns * rows), Cell{});
  last_screen_.assign(static_cast<size_t>(columns * rows * 2), 0);
  row_blinking_.assign(static_cast<size_t>(rows), false);
  Invalidate();
}

void TerminalRenderer::SetTerminalSize(int columns, int rows) {
  if (columns == columns_ && rows == rows_) return;
  columns_ = columns;
  rows_ = rows;
  Invalidate();
}

void TerminalRenderer::SetSpareTopRows(int rows) {
  rows = std::max(rows, 0);
  if (rows == spare_top_rows_) return;
  spare_top_rows_ = rows;
  Invalidate();
}

void TerminalRenderer::Invalidate() {
  valid_ = false;
  notice_shown_ = false;
  pen_known_ = false;
  position_known_ = false;
  cursor_visible_ = -1;
  cursor_shape_ = -1;
  palette_known_ = false;
  line_drawing_ = -1;
}

void TerminalRenderer::ResolveColours(const VgaDac& dac, uint32_t keys[16]) const {
  for (int colour = 0; colour < 16; ++colour) {
    Rgb6 c = dac.Entry(TextColourDacIndex(colour));
    if (profile_.linux_console || profile_.settable_palette) {
      keys[colour] = kAnsiKey | static_cast<uint32_t>(BiosToAnsi(colour));
      continue;
    }
    switch (profile_.colours) {
      case ColourMode::kTrueColour:
        keys[colour] = kRgbKey | static_cast<uint32_t>(Rgb6To8(c.r)) << 16 |
                       static_cast<uint32_t>(Rgb6To8(c.g)) << 8 | Rgb6To8(c.b);
        break;
      case ColourMode::k256:
        keys[colour] = kIndexKey | static_cast<uint32_t>(Nearest256(c));
        break;
      case ColourMode::k16:
        keys[colour] = kAnsiKey | static_cast<uint32_t>(Nearest16(c));
        break;
      case ColourMode::kMono:
        keys[colour] = kMonoKey;
        break;
    }
  }
}

void TerminalRenderer::AppendColour(std::string& out, uint32_t key, bool background) const {
  uint32_t kind = key & 0xFF000000u;
  uint32_t value = key & 0x00FFFFFFu;
  if (kind == kRgbKey) {
    out += background ? "48;2;" : "38;2;";
    AppendNumber(out, static_cast<int>(value >> 16));
    out += ';';
    AppendNumber(out, static_cast<int>((value >> 8) & 0xFF));
    out += ';';
    AppendNumber(out, static_cast<int>(value & 0xFF));
  } else if (kind == kIndexKey) {
    out += background ? "48;5;" : "38;5;";
    AppendNumber(out, static_cast<int>(value));
  } else if (kind == kMonoKey) {
    if (background) {
      out += value & kMonoReverse ? "7" : "27";
    } else {
      out += value & kMonoBold ? "1;" : "22;";
      out += value & kMonoUnderline ? "4" : "24";
    }
  } else if (kind == kAnsiKey) {
    int base = value < 8 ? (background ? 40 : 30) : (background ? 100 : 90);
    AppendNumber(out, base + static_cast<int>(value & 7));
  } else {
    out += background ? "49" : "39";
  }
}

void TerminalRenderer::SetPen(std::string& out, uint32_t fg, uint32_t bg) {
  bool fg_change = !pen_known_ || fg != pen_fg_;
  bool bg_change = !pen_known_ || bg != pen_bg_;
  if (!fg_change && !bg_change) return;
  out += "\x1b[";
  if (fg_change) AppendColour(out, fg, false);
  if (fg_change && bg_change) out += ';';
  if (bg_change) AppendColour(out, bg, true);
  out += 'm';
  pen_known_ = true;
  pen_fg_ = fg;
  pen_bg_ = bg;
}

void TerminalRenderer::MoveTo(std::string& out, int row, int column) {
  if (position_known_ && position_row_ == row && position_column_ == column) return;
  if (position_known_ && position_row_ == row) {
    out += "\x1b[";
    AppendNumber(out, column + 1);
    out += 'G';
  } else {
    out += "\x1b[";
    AppendNumber(out, row + 1);
    out += ';';
    AppendNumber(out, column + 1);
    out += 'H';
  }
  position_known_ = true;
  position_row_ = row;
  position_column_ = column;
}

void TerminalRenderer::UpdatePalette(std::string& out, const VgaDac& dac) {
  bool changed = false;
  for (int colour = 0; colour < 16; ++colour) {
    Rgb6 c = dac.Entry(TextColourDacIndex(colour));
    if (palette_known_ && c == palette_[colour]) continue;
    char buffer[40];
    int n = profile_.linux_console
                ? std::snprintf(buffer, sizeof buffer, "\x1b]P%X%02X%02X%02X", BiosToAnsi(colour),
                                Rgb6To8(c.r), Rgb6To8(c.g), Rgb6To8(c.b))
                : std::snprintf(buffer, sizeof buffer, "\x1b]4;%d;rgb:%02x/%02x/%02x\x1b\\",
                                BiosToAnsi(colour), Rgb6To8(c.r), Rgb6To8(c.g), Rgb6To8(c.b));
    out.append(buffer, static_cast<size_t>(n));
    palette_[colour] = c;
    changed = true;
  }
  // The console's frame buffer shows a new palette only in cells drawn after it;
  // a terminal emulator recolours what it shows.
  if (changed && palette_known_ && profile_.linux_console) valid_ = false;
  palette_known_ = true;
}

void TerminalRenderer::AppendGlyph(std::string& out, uint8_t glyph) {
  const GlyphEncoding& e = profile_.glyphs;
  if (e.utf8) {
    out += Cp437GlyphUtf8(glyph);
    return;
  }
  if (!e.enter_line_drawing.empty()) {
    int want = e.LineDrawing(glyph) ? 1 : 0;
    if (want != line_drawing_) {
      out += want ? e.enter_line_drawing : e.exit_line_drawing;
      line_drawing_ = want;
    }
  }
  out += e.Bytes(glyph);
}

void TerminalRenderer::RenderNotice(std::string& out) {
  char now[64];
  std::snprintf(now, sizeof now, "needed %dx%d, now %dx%d", MinimumColumns(), MinimumRows(),
                columns_, rows_);
  const std::string lines[2] = {"Please enlarge the terminal", now};
  out += "\x1b[0m\x1b[?25l\x1b[H\x1b[2J";
  if (!profile_.glyphs.exit_line_drawing.empty()) {
    out += profile_.glyphs.exit_line_drawing;
    line_drawing_ = 0;
  }
  int top = std::max(0, rows_ / 2 - 1);
  for (int i = 0; i < 2 && top + i < rows_; ++i) {
    std::string text = lines[i].substr(0, static_cast<size_t>(std::max(0, columns_)));
    int column = std::max(0, (columns_ - static_cast<int>(text.size())) / 2);
    out += "\x1b[";
    AppendNumber(out, top + i + 1);
    out += ';';
    AppendNumber(out, column + 1);
    out += 'H';
    out += text;
  }
  notice_shown_ = true;
  pen_known_ = false;
  position_known_ = false;
  cursor_visible_ = 0;
  has_blinking_ = false;
}

std::string TerminalRenderer::Render(const uint8_t* screen, const CursorState& cursor,
                                     const VgaDac& dac, bool blink_on) {
  std::string out;
  if (TooSmall()) {
    if (!notice_shown_) RenderNotice(out);
    valid_ = false;
    return out;
  }
  if ((profile_.linux_console || profile_.settable_palette) &&
      profile_.colours == ColourMode::k16) {
    UpdatePalette(out, dac);
  }

  const int grid_columns = grid_columns_, grid_rows = grid_rows_;
  const bool centred = placement_ == GridPlacement::kCentred;
  // A terminal shorter than the grid leaves off up to the spare top rows and
  // shows the rows below them from its first row; a centred grid on a larger
  // terminal stands in its middle, a grid at the top left shows what fits. A
  // grid with text in those top rows and nothing in as many bottom rows (a
  // notice written on the first row of a cleared screen, as F7's is) is shown
  // from its top instead, its bottom rows left off.
  const int left_off = std::min(SpareTopRows(), std::max(0, grid_rows - rows_));
  auto rows_blank = [&](int from) {
    for (int i = from * grid_columns; i < (from + left_off) * grid_columns; ++i)
      if (!IsBlank(NormalGlyph(screen[i * 2]))) return false;
    return true;
  };
  const int first_row =
      left_off > 0 && !rows_blank(0) && rows_blank(grid_rows - left_off) ? 0 : left_off;
  const int end_row = std::min(grid_rows, first_row + rows_);
  if (first_row != last_first_row_) valid_ = false;  // every row moves
  last_first_row_ = first_row;
  const int origin_row = centred && rows_ >= grid_rows ? (rows_ - grid_rows) / 2 : -first_row;
  const int origin_column = centred && columns_ >= grid_columns ? (columns_ - grid_columns) / 2 : 0;
  const int shown_columns = std::min(grid_columns, columns_ - origin_column);
  uint32_t colours[16];
  ResolveColours(dac, colours);

  std::string cells;
  if (!valid_) {
    pen_known_ = false;
    position_known_ = false;
    cells += "\x1b[0m";
    if (columns_ > shown_columns || rows_ > end_row - first_row) {
      // Black around the screen: erase with a black background.
      if (profile_.colours == ColourMode::kMono) {
        SetPen(cells, kMonoKey, kMonoKey);
      } else {
        AnsiPair pair = FixedColours() ? ReadableAnsiPair(7, 0) : AnsiPair{};
        SetPen(cells, FixedColours() ? kAnsiKey | pair.fg : colours[7],
               FixedColours() ? kAnsiKey | pair.bg : colours[0]);
      }
      cells += "\x1b[2J";
    }
    for (Cell& c : shadow_) c = Cell{};
  }

  // The colours a cell is drawn in; a blank cell shows no foreground, so any pen
  // foreground will do for it (kDefaultKey stands for "any" here).
  const bool mono = profile_.colours == ColourMode::kMono;
  const bool fixed = FixedColours();
  const GlyphEncoding& glyphs = profile_.glyphs;
  auto desired = [&](int index, Cell* cell) {
    uint8_t ch = screen[index * 2];
    uint8_t attr = screen[index * 2 + 1];
    cell->glyph = NormalGlyph(ch);
    bool blinking = (attr & 0x80) != 0;
    if (mono) {
      MonoLook look = MonoLookOf(cell->glyph, attr);
      // Blinking text changes with the phase even while it is hidden.
      const bool shows_blinking = blinking && !look.blank && !IsBlank(cell->glyph);
      if (look.blank || (blinking && !blink_on)) cell->glyph = 0x20;
      cell->bg = kMonoKey | (look.reverse ? kMonoReverse : 0);
      // A blank shows no underline, and boldness only in reverse video (where
      // many terminals brighten the background for it), so it takes no bold there.
      if (IsBlank(cell->glyph)) {
        cell->fg = look.reverse ? kMonoKey : kMonoBlankKey;
      } else {
        cell->fg = kMonoKey | (look.bold ? kMonoBold : 0) | (look.underline ? kMonoUnderline : 0);
      }
      return shows_blinking;
    }
    cell->bg = colours[(attr >> 4) & 7];
    cell->fg = colours[attr & 0x0F];
    // A full block the character set has no glyph for is a blank in its colour
    // (its stand-in would show as a letter on the background).
    if (cell->glyph == 0xDB && !glyphs.utf8 && !glyphs.LineDrawing(0xDB)) {
      cell->glyph = 0x20;
      if (!blinking || blink_on) cell->bg = cell->fg;
      cell->fg = kDefaultKey;
      return blinking;
    }
    if (fixed && (cell->bg & 0xFF) < 8) {
      AnsiPair pair =
          ReadableAnsiPair(static_cast<int>(cell->fg & 0xFF), static_cast<int>(cell->bg & 0xFF));
      cell->fg = kAnsiKey | static_cast<uint32_t>(pair.fg);
      cell->bg = kAnsiKey | static_cast<uint32_t>(pair.bg);
    }
    if (blinking && !blink_on) cell->fg = cell->bg;
    if (IsBlank(cell->glyph)) cell->fg = kDefaultKey;
    return blinking && !IsBlank(cell->glyph);
  };
  auto same = [](const Cell& want, const Cell& sent) {
    return want.glyph == sent.glyph && want.bg == sent.bg && ForegroundFits(want.fg, sent.fg);
  };

  // With the same colours (and the same blink phase, for a row with blinking
  // text), a row whose bytes did not change matches the shadow cell for cell:
  // it would send nothing, so it is not looked at.
  const bool colours_unchanged = valid_ && std::equal(colours, colours + 16, last_colours_);
  // Rows first..last (a scrolled rectangle's) are looked at whatever their bytes.
  auto draw_cells = [&](std::string& drawn, int look_first, int look_last) {
    has_blinking_ = false;
    for (int row = first_row; row < end_row; ++row) {
      const uint8_t* row_bytes = screen + row * grid_columns * 2;
      uint8_t* last_row_bytes = last_screen_.data() + row * grid_columns * 2;
      const bool look = row >= look_first && row <= look_last;
      if (!look && colours_unchanged && (!row_blinking_[row] || blink_on == last_blink_on_) &&
          std::equal(row_bytes, row_bytes + grid_columns * 2, last_row_bytes)) {
        has_blinking_ = has_blinking_ || row_blinking_[row];
        continue;
      }
      std::copy(row_bytes, row_bytes + grid_columns * 2, last_row_bytes);
      row_blinking_[row] = false;
      int last_drawn = -1;  // column of the last cell sent on this row
      for (int column = 0; column < shown_columns; ++column) {
        int index = row * grid_columns + column;
        Cell want;
        if (desired(index, &want)) row_blinking_[row] = true;
        Cell& sent = shadow_[index];
        if (valid_ && same(want, sent)) continue;

        int term_row = origin_row + row;
        int term_column = origin_column + column;
        // Re-sending a short run of unchanged cells can cost less than a move.
        bool moved = false;
        if (last_drawn >= 0 && position_known_ && position_row_ == term_row &&
            position_column_ < term_column) {
          int gap_cost = 0;
          bool fits = true;
          for (int g = last_drawn + 1; g < column && fits; ++g) {
            const Cell& s = shadow_[row * grid_columns + g];
            if (s.bg != pen_bg_ ||
                !ForegroundFits(IsBlank(s.glyph) ? (mono ? kMonoBlankKey : kDefaultKey) : s.fg,
                                pen_fg_))
              fits = false;
            if (glyphs.utf8) {
              gap_cost += static_cast<int>(Cp437GlyphUtf8(s.glyph).size());
            } else {
              if (!glyphs.enter_line_drawing.empty() &&
                  (glyphs.LineDrawing(s.glyph) ? 1 : 0) != line_drawing_)
                fits = false;
              gap_cost += static_cast<int>(glyphs.Bytes(s.glyph).size());
            }
          }
          int move_cost = 3 + DigitCount(term_column + 1);
          if (fits && gap_cost <= move_cost) {
            for (int g = last_drawn + 1; g < column; ++g) {
              AppendGlyph(drawn, shadow_[row * grid_columns + g].glyph);
            }
            position_column_ = term_column;
            moved = true;
          }
        }
        if (!moved) MoveTo(drawn, term_row, term_column);
        uint32_t fg = want.fg;
        if (want.fg == kDefaultKey) fg = pen_known_ ? pen_fg_ : colours[7];
        if (want.fg == kMonoBlankKey) {
          fg = pen_known_ && ForegroundFits(want.fg, pen_fg_) ? pen_fg_ : kMonoKey;
        }
        SetPen(drawn, fg, want.bg);
        AppendGlyph(drawn, want.glyph);
        sent.glyph = want.glyph;
        sent.fg = fg;
        sent.bg = want.bg;
        last_drawn = column;
        ++position_column_;
        if (position_column_ >= columns_)
          position_known_ = false;  // pending wrap: position unclear
      }
      has_blinking_ = has_blinking_ || row_blinking_[row];
    }
  };

  // A rectangle that moved is scrolled by the terminal when the frame costs
  // fewer bytes so: the frame is drawn both ways and the shorter is sent.
  std::optional<ScreenScroll> scroll;
  // Only the rows the terminal shows (first_row to end_row) take part, and only
  // a grid the terminal shows whole in its width.
  if (profile_.left_right_margins && colours_unchanged && shown_columns == grid_columns) {
    const size_t skipped = static_cast<size_t>(first_row) * grid_columns * 2;
    scroll = FindScreenScroll(last_screen_.data() + skipped, screen + skipped, grid_columns,
                              end_row - first_row, grid_rows / 2);
    if (scroll) {
      scroll->top += first_row;
      scroll->bottom += first_row;
    }
  }
  if (scroll) {
    DrawState before = SaveDrawState();
    std::string plain;
    draw_cells(plain, 0, -1);
    DrawState plain_state = SaveDrawState();
    const bool plain_blinking = has_blinking_;
    RestoreDrawState(std::move(before));
    std::string scrolled;
    ScrollRectangle(scrolled, origin_row, origin_column, scroll->top, scroll->bottom, scroll->left,
                    scroll->right, scroll->shift);
    draw_cells(scrolled, scroll->top, scroll->bottom);
    if (scrolled.size() < plain.size()) {
      cells += scrolled;
    } else {
      RestoreDrawState(std::move(plain_state));
      has_blinking_ = plain_blinking;
      cells += plain;
    }
  } else {
    draw_cells(cells, 0, -1);
  }
  valid_ = true;
  std::copy(colours, colours + 16, last_colours_);
  last_blink_on_ = blink_on;

  // The hardware cursor: start scan line bit 5 switches it off; a shape starting
  // in the lower half of the cell is an underline, else a block. Both blink.
  // A cursor on a row that is left off is not shown.
  const int cursor_screen_row = std::clamp<int>(cursor.row, 1, grid_rows);
  bool visible =
      (cursor.start & 0x20) == 0 && cursor_screen_row > first_row && cursor_screen_row <= end_row;
  int shape = cursor.start * 2 > cursor.end ? 3 : 1;
  if (!cells.empty() && cursor_visible_ != 0) {
    out += "\x1b[?25l";
    cursor_visible_ = 0;
  }
  out += cells;
  int cursor_row = origin_row + cursor_screen_row - 1;
  int cursor_column =
      origin_column + std::clamp<int>(cursor.column, 1, std::max(shown_columns, 1)) - 1;
  // A hidden cursor is left where the drawing ended.
  if (visible) MoveTo(out, cursor_row, cursor_column);
  if (visible && shape != cursor_shape_) {
    if (profile_.linux_console) {
      out += shape == 3 ? "\x1b[?2c" : "\x1b[?6c";
    } else {
      out += "\x1b[";
      AppendNumber(out, shape);
      out += " q";
    }
    cursor_shape_ = shape;
  }
  int want_visible = visible ? 1 : 0;
  if (want_visible != cursor_visible_) {
    out += visible ? "\x1b[?25h" : "\x1b[?25l";
    cursor_visible_ = want_visible;
  }
  return out;
}

TerminalRenderer::DrawState TerminalRenderer::SaveDrawState() const {
  DrawState state;
  state.shadow = shadow_;
  state.last_screen = last_screen_;
  state.row_blinking = row_blinking_;
  state.pen_known = pen_known_;
  state.pen_fg = pen_fg_;
  state.pen_bg = pen_bg_;
  state.position_known = position_known_;
  state.position_row = position_row_;
  state.position_column = position_column_;
  state.line_drawing = line_drawing_;
  return state;
}

void TerminalRenderer::RestoreDrawState(DrawState state) {
  shadow_ = std::move(state.shadow);
  last_screen_ = std::move(state.last_screen);
  row_blinking_ = std::move(state.row_blinking);
  pen_known_ = state.pen_known;
  pen_fg_ = state.pen_fg;
  pen_bg_ = state.pen_bg;
  position_known_ = state.position_known;
  position_row_ = state.position_row;
  position_column_ = state.position_column;
  line_drawing_ = state.line_drawing;
}

void TerminalRenderer::ScrollRectangle(std::string& out, int origin_row, int origin_column, int top,
                                       int bottom, int left, int right, int shift) {
  // Left/right margin mode on, the margins (each homes the cursor), the scroll
  // (CSI S up, CSI T down), then full-width margins and the mode off again, so
  // nothing drawn after it sees margins.
  out += "\x1b[?69h\x1b[";
  AppendNumber(out, origin_row + top + 1);
  out += ';';
  AppendNumber(out, origin_row + bottom + 1);
  out += "r\x1b[";
  AppendNumber(out, origin_column + left + 1);
  out += ';';
  AppendNumber(out, origin_column + right + 1);
  out += "s\x1b[";
  const int distance = shift > 0 ? shift : -shift;
  if (distance > 1) AppendNumber(out, distance);
  out += shift > 0 ? 'S' : 'T';
  out += "\x1b[s\x1b[?69l\x1b[r";
  position_known_ = false;

  // The shadow moves with the picture; what the scroll exposed is unknown (a
  // terminal may fill it with the pen's background or its default).
  auto cell = [&](int row, int column) -> Cell& {
    return shadow_[static_cast<size_t>(row * grid_columns_ + column)];
  };
  if (shift > 0) {
    for (int row = top; row <= bottom; ++row) {
      for (int column = left; column <= right; ++column) {
        cell(row, column) = row + shift <= bottom ? cell(row + shift, column) : Cell{};
      }
    }
  } else {
    for (int row = bottom; row >= top; --row) {
      for (int column = left; column <= right; ++column) {
        cell(row, column) = row - distance >= top ? cell(row - distance, column) : Cell{};
      }
    }
  }
}

std::string TerminalRenderer::MarginResetSequence() const {
  // Full-width margins, the mode off, full-height margins.
  return profile_.left_right_margins ? "\x1b[?69h\x1b[s\x1b[?69l\x1b[r" : "";
}

std::string TerminalRenderer::ResetSequence() const {
  std::string out = "\x1b[0m";
  out += profile_.glyphs.exit_line_drawing;
  if (profile_.settable_palette) out += "\x1b]104\x1b\\";
  if (profile_.linux_console) {
    out += "\x1b]R\x1b[?0c";
  } else {
    out += "\x1b[0 q";
  }
  out += "\x1b[?25h";
  return out;
}

}  // namespace quelt
