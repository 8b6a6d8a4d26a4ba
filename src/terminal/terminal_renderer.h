// Shows a text screen (80x25 for the shell, any grid of cells in the same
// layout for the player) on a terminal as the VGA would: code page 437
// glyphs, the 16 text colours taken from the DAC through the attribute
// controller's mapping, attribute bit 7 as blinking text, and the hardware
// cursor's position, shape and visibility.
//
// The renderer is pure: Render turns the screen, cursor and palette into the
// bytes that bring the terminal from what was sent last to the new picture. It
// keeps a shadow of every cell as sent (glyph and resolved colours), so only
// changed cells go out, with as few colour changes as it can; a picture that did
// not change costs no bytes. On a terminal with left and right margins a
// rectangle of rows that moved (a list scrolled by a line) is moved by the
// terminal when that costs fewer bytes than sending its cells; the margins are
// reset in the same frame.
//
// Folder src/terminal: the one terminal layer of the shell and the player. It
// may use src/machine and the C and C++ libraries, nothing beside or above it
// (the DOS view is told apart: what needs both lives in src/host).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "machine/console.h"
#include "machine/vga.h"
#include "terminal/glyph_encoding.h"

namespace quelt {

enum class ColourMode {
  kTrueColour,  // SGR 38;2 / 48;2 with the DAC's colours
  k256,         // the nearest of the 240 fixed colours of a 256-colour terminal
  k16,          // the 16 ANSI colours
  kMono,        // no colours: bold, underline and reverse video (colour_fallbacks.h)
};

struct TerminalProfile {
  TerminalProfile() = default;
  TerminalProfile(ColourMode mode, bool console) : colours(mode), linux_console(console) {}

  ColourMode colours = ColourMode::k16;
  // The Linux console: its 16 colours are reprogrammed from the DAC (OSC P) and
  // the cursor shape is set with its own sequence.
  bool linux_console = false;
  // k16 on a terminal whose palette can be set (OSC 4): its 16 colours are
  // loaded from the DAC and follow every change; OSC 104 gives them back.
  bool settable_palette = false;
  // How glyphs are sent (UTF-8 unless the locale's character set is another).
  GlyphEncoding glyphs;
  // The terminal takes left and right margins (DECLRMM, DECSLRM): a part of the
  // screen that moved up or down is scrolled in place by the terminal, and only
  // the rows it exposes are sent.
  bool left_right_margins = false;
};

// The profile from TERM and COLORTERM: truecolor when COLORTERM is "truecolor"
// or "24bit", 256 colours when TERM contains "256color", else 16.
TerminalProfile ProfileFromEnvironment(std::string_view term, std::string_view colorterm);

// Blinking text and the blinking hardware cursor change phase every 16 frames
// of the 70 Hz display, as the VGA does.
constexpr uint64_t kBlinkHalfPeriodUs = 16 * 1000000 / kRetraceHz;
constexpr bool BlinkPhaseOn(uint64_t monotonic_us) {
  return (monotonic_us / kBlinkHalfPeriodUs) % 2 == 0;
}
constexpr uint64_t NextBlinkToggle(uint64_t monotonic_us) {
  return (monotonic_us / kBlinkHalfPeriodUs + 1) * kBlinkHalfPeriodUs;
}

// Where the grid stands on the terminal and what a terminal too small for it shows.
enum class GridPlacement {
  kCentred,  // centred, black around it; a smaller terminal shows a notice instead
  kTopLeft,  // from the top-left cell; a smaller terminal shows what fits
};

class TerminalRenderer {
 public:
  explicit TerminalRenderer(TerminalProfile profile,
                            GridPlacement placement = GridPlacement::kCentred);
  const TerminalProfile& Profile() const { return profile_; }

  // The grid Render is given: columns x rows cells, two bytes a cell (code page
  // 437 code, attribute), row by row, as ScreenMemory holds them; 80x25 unless
  // set. A change repaints everything at the next Render.
  void SetGridSize(int columns, int rows);
  int GridColumns() const { return grid_columns_; }
  int GridRows() const { return grid_rows_; }

  // The terminal's size; a change repaints everything at the next Render.
  void SetTerminalSize(int columns, int rows);
  int TerminalColumns() const { return columns_; }
  int TerminalRows() const { return rows_; }
  // The grid's rows (1-based) that carry least, in the order they are left off:
  // a terminal up to that many rows shorter than the grid shows the others, one
  // after another from its first row (a centred grid: instead of the size
  // notice). Rows outside the grid are ignored. None (the default): the whole
  // grid is needed. The next Render repaints the rows that move.
  void SetSpareRows(std::vector<int> rows);
  // The same for the grid's first rows: rows 1 to count.
  void SetSpareTopRows(int count);
  int SpareRowCount() const { return std::min<int>(spare_rows_.size(), grid_rows_ - 1); }
  // The smallest terminal a centred grid is shown on.
  int MinimumColumns() const { return grid_columns_; }
  int MinimumRows() const { return grid_rows_ - SpareRowCount(); }
  // The grid row (1-based) that terminal row terminal_row (1-based) shows, or 0
  // for none (above or below the grid, or the notice shown).
  int GridRowAt(int terminal_row) const;
  // Forgets what the terminal shows, so the next Render repaints everything
  // (after a child program, a resize, a resume).
  void Invalidate();

  // The bytes that show screen (the grid's cells), cursor and palette; blink_on is the
  // phase of blinking text (false: its foreground is drawn in its background colour).
  std::string Render(const uint8_t* screen, const CursorState& cursor, const VgaDac& dac,
                     bool blink_on);

  // Whether the last picture held visible blinking text: only then does the
  // screen change with the blink phase.
  bool HasBlinkingCells() const { return has_blinking_; }
  // The terminal is smaller than the centred grid needs (MinimumColumns x
  // MinimumRows): a notice is shown instead of the screen (never for a grid
  // placed at the top left, which shows what fits).
  bool TooSmall() const {
    return placement_ == GridPlacement::kCentred &&
           (columns_ < MinimumColumns() || rows_ < MinimumRows());
  }

  // What the terminal is sent when it is given back after this renderer drew on
  // it: default colours, the default cursor shape, a visible cursor, the normal
  // character set, and its own palette where this renderer set it (the Linux
  // console, OSC 4).
  std::string ResetSequence() const;
  // What undoes the margins of a scroll should a frame be cut short (by a
  // signal): empty for a terminal without margins. Setting margins homes the
  // cursor, so it is sent only where the screen is given back.
  std::string MarginResetSequence() const;

 private:
  struct Cell {
    uint8_t glyph = 0;        // code page 437 code, 0x00 and 0xFF stored as 0x20
    uint32_t fg = 0, bg = 0;  // colour keys (see terminal_renderer.cpp); 0 = unknown
  };

  // What the cell diff changes as it draws, kept to draw a frame two ways and
  // send the shorter.
  struct DrawState {
    std::vector<Cell> shadow;
    std::vector<uint8_t> last_screen;
    std::vector<bool> row_blinking;
    bool pen_known = false;
    uint32_t pen_fg = 0, pen_bg = 0;
    bool position_known = false;
    int position_row = 0, position_column = 0;
    int line_drawing = -1;
  };
  DrawState SaveDrawState() const;
  void RestoreDrawState(DrawState state);
  // Scrolls the screen rows top..bottom, columns left..right (0-based,
  // inclusive) by shift rows (> 0 up) inside margins, resets the margins and
  // moves the shadow along; the exposed rows become unknown.
  void ScrollRectangle(std::string& out, int origin_row, int origin_column, int top, int bottom,
                       int left, int right, int shift);

  // The terminal row (0-based) of each grid row (-1: not shown) for the
  // terminal's size and the spare rows.
  std::vector<int> RowMap() const;
  void ResolveColours(const VgaDac& dac, uint32_t keys[16]) const;
  void RenderNotice(std::string& out);
  void MoveTo(std::string& out, int row, int column);
  void SetPen(std::string& out, uint32_t fg, uint32_t bg);
  void AppendColour(std::string& out, uint32_t key, bool background) const;
  void UpdatePalette(std::string& out, const VgaDac& dac);
  void AppendGlyph(std::string& out, uint8_t glyph);
  bool FixedColours() const {
    return profile_.colours == ColourMode::k16 && !profile_.linux_console &&
           !profile_.settable_palette;
  }

  TerminalProfile profile_;
  GridPlacement placement_;
  int grid_columns_ = kScreenColumns, grid_rows_ = kScreenRows;
  int columns_ = kScreenColumns, rows_ = kScreenRows;
  std::vector<int> spare_rows_;  // grid rows, 1-based, in the order they are left off
  bool valid_ = false;           // the shadow matches the terminal
  // The terminal row (0-based) each grid row is shown on, -1 for none, as the
  // last Render placed them.
  std::vector<int> last_row_map_;
  bool notice_shown_ = false;
  bool has_blinking_ = false;
  std::vector<Cell> shadow_;
  // What the last Render drew from: the screen bytes, the resolved colours, the
  // blink phase and which rows held visible blinking text. A row whose inputs are
  // all unchanged is left without looking at its cells (an idle clock tick
  // changes one or two cells of the 2000).
  std::vector<uint8_t> last_screen_;
  uint32_t last_colours_[16] = {};
  bool last_blink_on_ = false;
  std::vector<bool> row_blinking_;
  // The terminal's state as last sent; unknown until set after an Invalidate.
  bool pen_known_ = false;
  uint32_t pen_fg_ = 0, pen_bg_ = 0;
  bool position_known_ = false;
  int position_row_ = 0, position_column_ = 0;  // 0-based terminal cell
  int cursor_visible_ = -1;                     // -1 unknown, 0 hidden, 1 shown
  int cursor_shape_ = -1;                       // -1 unknown, else the DECSCUSR value sent
  bool palette_known_ = false;
  Rgb6 palette_[16] = {};
  int line_drawing_ = -1;  // the line-drawing set is on: -1 unknown, 0, 1
};

}  // namespace quelt
