#include "terminal_render/terminal_renderer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <utility>

#include "terminal_render/colour_fallbacks.h"
#include "terminal_render/screen_scroll.h"

namespace quelt {

namespace {

void AppendNumber(std::string& out, int value) {
  char buffer[12];
  int n = std::snprintf(buffer, sizeof buffer, "%d", value);
  out.append(buffer, static_cast<size_t>(n));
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
  shadow_.assign(static_cast<size_t>(columns * rows), RenderCell{});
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

void TerminalRenderer::SetSpareRows(std::vector<int> rows) {
  std::vector<int> kept;
  for (int row : rows)
    if (row >= 1 && std::find(kept.begin(), kept.end(), row) == kept.end()) kept.push_back(row);
  // Render repaints when rows move; on a terminal that shows every row nothing
  // changes.
  spare_rows_ = std::move(kept);
}

std::vector<int> TerminalRenderer::SpareRowsInGrid() const {
  std::vector<int> rows;
  for (int row : spare_rows_)
    if (row <= grid_rows_ && static_cast<int>(rows.size()) < grid_rows_ - 1) rows.push_back(row);
  return rows;
}

void TerminalRenderer::SetSpareTopRows(int count) {
  std::vector<int> rows;
  for (int row = 1; row <= count; ++row) rows.push_back(row);
  SetSpareRows(std::move(rows));
}

int TerminalRenderer::GridRowAt(int terminal_row) const {
  if (TooSmall()) return 0;
  const GridViewport view = Viewport();
  for (int row = 0; row < grid_rows_; ++row)
    if (view.terminal_row[static_cast<size_t>(row)] == terminal_row - 1) return row + 1;
  return 0;
}

void TerminalRenderer::Invalidate() {
  valid_ = false;
  notice_shown_ = false;
  terminal_ = TerminalState{};
  cursor_visible_ = -1;
  cursor_shape_ = -1;
  palette_known_ = false;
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

void TerminalRenderer::RenderNotice(std::string& out) {
  char now[64];
  std::snprintf(now, sizeof now, "needed %dx%d, now %dx%d", MinimumColumns(), MinimumRows(),
                columns_, rows_);
  const std::string lines[2] = {"Please enlarge the terminal", now};
  out += "\x1b[0m\x1b[?25l\x1b[H\x1b[2J";
  if (!profile_.glyphs.exit_line_drawing.empty()) {
    out += profile_.glyphs.exit_line_drawing;
    terminal_.line_drawing = 0;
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
  terminal_.pen_known = false;
  terminal_.position_known = false;
  cursor_visible_ = 0;
  has_blinking_ = false;
}

GridViewport TerminalRenderer::Viewport() const {
  GridViewport view;
  view.terminal_row.assign(static_cast<size_t>(grid_rows_), -1);
  if (rows_ >= grid_rows_) {
    for (int row = 0; row < grid_rows_; ++row)
      view.terminal_row[static_cast<size_t>(row)] = CentredOffset(rows_, grid_rows_) + row;
  } else {
    // The spare rows go first, as many as the terminal is short; the rest
    // follow one another from its first row, as far as it reaches.
    std::vector<bool> left_off(static_cast<size_t>(grid_rows_), false);
    const std::vector<int> spare = SpareRowsInGrid();
    const int short_by = std::max(0, grid_rows_ - rows_);
    for (int i = 0; i < std::min(static_cast<int>(spare.size()), short_by); ++i)
      left_off[static_cast<size_t>(spare[static_cast<size_t>(i)] - 1)] = true;
    int terminal_row = 0;
    for (int row = 0; row < grid_rows_; ++row) {
      if (left_off[static_cast<size_t>(row)]) continue;
      if (terminal_row < rows_) view.terminal_row[static_cast<size_t>(row)] = terminal_row;
      ++terminal_row;
    }
  }
  view.origin_column = CentredOffset(columns_, grid_columns_);
  view.shown_columns = std::min(grid_columns_, columns_ - view.origin_column);
  return view;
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
  notice_shown_ = false;
  const GridViewport view = Viewport();
  if (view != last_view_) valid_ = false;  // rows move
  last_view_ = view;
  TermColour colours[16];
  ResolveTextColours(profile_, dac, colours);
  const CellResolver resolver(profile_, colours, blink_on);
  const Frame frame{screen,
                    view,
                    resolver,
                    profile_.colours == ColourMode::kMono ? TermColour::Mono() : colours[7],
                    valid_ && std::equal(colours, colours + 16, last_colours_),
                    blink_on};

  Drawing drawn = DrawFrame(StartDrawing(view, colours), frame);
  shadow_ = std::move(drawn.shadow);
  row_blinking_ = std::move(drawn.row_blinking);
  has_blinking_ = drawn.has_blinking;
  terminal_ = drawn.emit.State();
  for (int row : drawn.rows_drawn) {
    const size_t at = static_cast<size_t>(row * grid_columns_ * 2);
    std::copy(screen + at, screen + at + grid_columns_ * 2, last_screen_.begin() + at);
  }
  valid_ = true;
  std::copy(colours, colours + 16, last_colours_);
  last_blink_on_ = blink_on;

  // The cursor is hidden while cells are drawn.
  if (!drawn.emit.Bytes().empty() && cursor_visible_ != 0) {
    out += "\x1b[?25l";
    cursor_visible_ = 0;
  }
  out += drawn.emit.Bytes();
  ShowCursor(out, cursor, view);
  return out;
}

TerminalRenderer::Drawing TerminalRenderer::StartDrawing(const GridViewport& view,
                                                         const TermColour (&colours)[16]) {
  Drawing d{RowEmitter(profile_, columns_, terminal_),
            std::move(shadow_),
            std::move(row_blinking_),
            false,
            {}};
  if (valid_) return d;
  // Everything is drawn again, from a pen and position not known.
  d.emit.ForgetPen();
  d.emit.ForgetPosition();
  d.emit.Append("\x1b[0m");
  if (columns_ > view.shown_columns || rows_ > view.ShownRows()) {
    // Black around the screen: erase with a black background.
    if (profile_.colours == ColourMode::kMono) {
      d.emit.SetPen(TermColour::Mono(), TermColour::Mono());
    } else if (FixedColours()) {
      const AnsiPair pair = ReadableAnsiPair(7, 0);
      d.emit.SetPen(TermColour::Ansi(pair.fg), TermColour::Ansi(pair.bg));
    } else {
      d.emit.SetPen(colours[7], colours[0]);
    }
    d.emit.Append("\x1b[2J");
  }
  std::fill(d.shadow.begin(), d.shadow.end(), RenderCell{});
  return d;
}

TerminalRenderer::Drawing TerminalRenderer::DrawFrame(Drawing plain, const Frame& frame) const {
  // A block of rows that moved is scrolled by the terminal when the frame costs
  // fewer bytes so. Only a grid the terminal shows whole in its width takes
  // part, and only a block of rows the terminal shows one after another.
  const GridViewport& view = frame.view;
  std::optional<ScreenScroll> scroll;
  if (profile_.left_right_margins && frame.colours_unchanged &&
      view.shown_columns == grid_columns_) {
    scroll = FindScreenScroll(last_screen_.data(), frame.screen, grid_columns_, grid_rows_,
                              grid_rows_ / 2);
    if (scroll) {
      const int top_row = view.terminal_row[static_cast<size_t>(scroll->top)];
      for (int row = scroll->top; scroll && row <= scroll->bottom; ++row)
        if (top_row < 0 ||
            view.terminal_row[static_cast<size_t>(row)] != top_row + row - scroll->top)
          scroll.reset();
    }
  }
  if (!scroll) {
    DrawRows(plain, frame, 0, -1);
    return plain;
  }
  Drawing scrolled = plain;
  DrawRows(plain, frame, 0, -1);
  ScrollRectangle(scrolled, view, *scroll);
  DrawRows(scrolled, frame, scroll->top, scroll->bottom);
  return scrolled.emit.Bytes().size() < plain.emit.Bytes().size() ? std::move(scrolled)
                                                                  : std::move(plain);
}

// With the same colours (and the same blink phase, for a row with blinking
// text), a row whose bytes did not change matches the shadow cell for cell: it
// would send nothing, so it is not looked at.
bool TerminalRenderer::RowUnchanged(const Drawing& d, const Frame& frame, int row) const {
  const size_t at = static_cast<size_t>(row * grid_columns_ * 2);
  return frame.colours_unchanged && (!d.row_blinking[row] || frame.blink_on == last_blink_on_) &&
         std::equal(frame.screen + at, frame.screen + at + grid_columns_ * 2,
                    last_screen_.begin() + at);
}

// Rows look_first..look_last (a scrolled rectangle's) are looked at whatever
// their bytes.
void TerminalRenderer::DrawRows(Drawing& d, const Frame& frame, int look_first,
                                int look_last) const {
  d.has_blinking = false;
  d.rows_drawn.clear();
  for (int row = 0; row < grid_rows_; ++row) {
    if (!frame.view.Shown(row)) continue;
    const bool look = row >= look_first && row <= look_last;
    if (look || !RowUnchanged(d, frame, row)) {
      DrawRow(d, frame, row);
      d.rows_drawn.push_back(row);
    }
    d.has_blinking = d.has_blinking || d.row_blinking[row];
  }
}

void TerminalRenderer::DrawRow(Drawing& d, const Frame& frame, int row) const {
  const GridViewport& view = frame.view;
  const size_t row_start = static_cast<size_t>(row * grid_columns_);
  const uint8_t* bytes = frame.screen + row_start * 2;
  bool blinking_row = false;
  int last_drawn = -1;  // the column of the last cell sent on this row
  for (int column = 0; column < view.shown_columns; ++column) {
    bool blinking = false;
    const RenderCell want =
        frame.resolver.Resolve(bytes[column * 2], bytes[column * 2 + 1], &blinking);
    blinking_row = blinking_row || blinking;
    RenderCell& sent = d.shadow[row_start + static_cast<size_t>(column)];
    if (sent.glyph != 0 && Shows(sent, want)) continue;
    const std::span<const RenderCell> between(d.shadow.data() + row_start + last_drawn + 1,
                                              d.shadow.data() + row_start + column);
    d.emit.Advance(view.terminal_row[static_cast<size_t>(row)], view.origin_column + column,
                   between, last_drawn >= 0);
    sent = d.emit.Put(want, frame.plain_fg);
    last_drawn = column;
  }
  d.row_blinking[row] = blinking_row;
}

void TerminalRenderer::ScrollRectangle(Drawing& d, const GridViewport& view,
                                       const ScreenScroll& scroll) const {
  // Left/right margin mode on, the margins (each homes the cursor), the scroll
  // (CSI S up, CSI T down), then full-width margins and the mode off again, so
  // nothing drawn after it sees margins.
  // The rows of the block are shown one after another from the top one's row.
  const int top_row = view.terminal_row[static_cast<size_t>(scroll.top)];
  std::string bytes = "\x1b[?69h\x1b[";
  AppendNumber(bytes, top_row + 1);
  bytes += ';';
  AppendNumber(bytes, top_row + scroll.bottom - scroll.top + 1);
  bytes += "r\x1b[";
  AppendNumber(bytes, view.origin_column + scroll.left + 1);
  bytes += ';';
  AppendNumber(bytes, view.origin_column + scroll.right + 1);
  bytes += "s\x1b[";
  const int distance = std::abs(scroll.shift);
  if (distance > 1) AppendNumber(bytes, distance);
  bytes += scroll.shift > 0 ? 'S' : 'T';
  bytes += "\x1b[s\x1b[?69l\x1b[r";
  d.emit.Append(bytes);
  d.emit.ForgetPosition();

  // The shadow moves with the picture; what the scroll exposed is unknown (a
  // terminal may fill it with the pen's background or its default).
  auto cell = [&](int row, int column) -> RenderCell& {
    return d.shadow[static_cast<size_t>(row * grid_columns_ + column)];
  };
  const int height = scroll.bottom - scroll.top + 1;
  for (int k = 0; k < height; ++k) {
    // Up: from the top row down; down: from the bottom row up.
    const int row = scroll.shift > 0 ? scroll.top + k : scroll.bottom - k;
    const int from = row + scroll.shift;
    const bool inside = from >= scroll.top && from <= scroll.bottom;
    for (int column = scroll.left; column <= scroll.right; ++column)
      cell(row, column) = inside ? cell(from, column) : RenderCell{};
  }
}

void TerminalRenderer::ShowCursor(std::string& out, const CursorState& cursor,
                                  const GridViewport& view) {
  // The hardware cursor: start scan line bit 5 switches it off; a shape starting
  // in the lower half of the cell is an underline, else a block. Both blink.
  // A cursor on a row that is left off is not shown; a hidden one is left where
  // the drawing ended.
  const int screen_row = std::clamp<int>(cursor.row, 1, grid_rows_);
  const int terminal_row = view.terminal_row[static_cast<size_t>(screen_row - 1)];
  const bool visible = (cursor.start & 0x20) == 0 && terminal_row >= 0;
  const int shape = cursor.start * 2 > cursor.end ? 3 : 1;
  if (visible) {
    RowEmitter emit(profile_, columns_, terminal_);
    emit.MoveTo(terminal_row,
                view.origin_column +
                    std::clamp<int>(cursor.column, 1, std::max(view.shown_columns, 1)) - 1);
    out += emit.Bytes();
    terminal_ = emit.State();
  }
  // A terminal that did not report its cursor style gets none: it could not be
  // given back as it was.
  const bool shapes = profile_.linux_console || profile_.cursor_style >= 0;
  if (visible && shapes && shape != cursor_shape_) {
    if (profile_.linux_console) {
      out += shape == 3 ? "\x1b[?2c" : "\x1b[?6c";
    } else {
      out += "\x1b[";
      AppendNumber(out, shape);
      out += " q";
    }
    cursor_shape_ = shape;
  }
  const int want_visible = visible ? 1 : 0;
  if (want_visible != cursor_visible_) {
    out += visible ? "\x1b[?25h" : "\x1b[?25l";
    cursor_visible_ = want_visible;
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
  } else if (profile_.cursor_style >= 0) {
    out += "\x1b[";
    AppendNumber(out, profile_.cursor_style);
    out += " q";
  }
  out += "\x1b[?25h";
  return out;
}

}  // namespace quelt
