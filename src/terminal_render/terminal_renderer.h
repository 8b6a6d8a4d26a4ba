// Shows a text screen (80x25 for the shell, any grid of cells in the same
// layout for the player) on a terminal as the VGA would: code page 437
// glyphs, the 16 text colours taken from the DAC through the attribute
// controller's mapping, attribute bit 7 as blinking text, and the hardware
// cursor's position, shape and visibility.
//
// The renderer writes nothing itself: Render turns the screen, cursor and
// palette into the bytes that bring the terminal from what was sent last to the
// new picture, and the caller sends them. It is not a pure function: it keeps
// what the terminal was sent (a shadow of every cell with its glyph and
// resolved colours, the pen, the cursor, the palette), so only changed cells go
// out, with as few colour changes as it can; a picture that did not change
// costs no bytes. A frame is drawn in steps (render_steps.h): which rows and
// columns show where (Viewport), what each cell resolves to, the rows drawn by
// an emitter that keeps the pen and position, then the cursor. On a terminal with left and right
// margins a rectangle of rows that moved (a list scrolled by a line) is moved by the terminal when
// that costs fewer bytes than sending its cells; the margins are reset in the same frame.
//
// Folder src/terminal_render: the renderer of the shell and the player. It may
// use src/machine and the C and C++ libraries, nothing beside or above it (what
// needs the terminal and the DOS view both lives in src/host).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "machine/console.h"
#include "machine/vga.h"
#include "terminal_render/glyph_encoding.h"
#include "terminal_render/render_steps.h"
#include "terminal_render/screen_scroll.h"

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
  // The cursor style the terminal reported when asked (DECRQSS of DECSCUSR: 0-6),
  // put back whenever the terminal is given back; -1 when it did not say. A
  // style that could not be put back is never set: the cursor then keeps the
  // terminal's own (the Linux console sets and resets its shape its own way).
  int cursor_style = -1;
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
// Either way a grid the terminal has room for stands in its middle, black
// around it, at the offset CentredOffset gives, so that the shell's screen and
// the player's stand at the same place.
enum class GridPlacement {
  kCentred,  // a smaller terminal shows a notice instead
  kFitted,   // a smaller terminal shows what fits, from its top-left cell
};

// How far a grid stands from the terminal's first column (or row) when centred
// on it: half the room left over, rounded down; 0 when there is none.
constexpr int CentredOffset(int terminal_extent, int grid_extent) {
  return terminal_extent > grid_extent ? (terminal_extent - grid_extent) / 2 : 0;
}

// Which rows and columns of the grid a terminal shows, and where.
struct GridViewport {
  // The terminal row (0-based) each grid row (0-based) is shown on; -1: not shown.
  std::vector<int> terminal_row;
  int origin_column = 0;  // the terminal column (0-based) of grid column 0
  int shown_columns = 0;  // grid columns 0 to shown_columns - 1
  bool Shown(int row) const { return terminal_row[static_cast<size_t>(row)] >= 0; }
  int ShownRows() const {
    return static_cast<int>(
        std::count_if(terminal_row.begin(), terminal_row.end(), [](int r) { return r >= 0; }));
  }
  bool operator==(const GridViewport&) const = default;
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

  // The terminal's size; a change repaints everything at the next Render.
  void SetTerminalSize(int columns, int rows);
  int TerminalColumns() const { return columns_; }
  int TerminalRows() const { return rows_; }
  // The grid's rows (1-based) that carry least, in the order they are left off:
  // a terminal up to that many rows shorter than the grid shows the others, one
  // after another from its first row (a centred grid: instead of the size
  // notice). The rows are kept as given, whatever the grid's size then: those
  // outside the grid of a frame are ignored for that frame, so the order of this
  // and SetGridSize does not matter. None (the default): the whole grid is
  // needed. The next Render repaints the rows that move.
  void SetSpareRows(std::vector<int> rows);
  // The same for the grid's first rows: rows 1 to count.
  void SetSpareTopRows(int count);
  // The spare rows inside the grid, in the order they are left off; never all
  // of its rows.
  std::vector<int> SpareRowsInGrid() const;
  int SpareRowCount() const { return static_cast<int>(SpareRowsInGrid().size()); }
  // The smallest terminal a centred grid is shown on.
  int MinimumColumns() const { return grid_columns_; }
  int MinimumRows() const { return grid_rows_ - SpareRowCount(); }
  // The grid row (1-based) that terminal row terminal_row (1-based) shows, or 0
  // for none (above or below the grid, or the notice shown).
  int GridRowAt(int terminal_row) const;
  // Forgets what the terminal shows, so the next Render repaints everything
  // (after a child program, a resize, a resume).
  void Invalidate();

  // What the terminal shows of the grid (its size and the spare rows as set): a
  // terminal shorter than the grid leaves off the spare rows, as many as it is
  // short, and shows the others one after another from its first row. A grid
  // stands in the middle of a larger terminal (CentredOffset); a fitted grid on
  // a smaller one shows what fits.
  GridViewport Viewport() const;

  // The bytes that show screen (the grid's cells), cursor and palette; blink_on is the
  // phase of blinking text (false: its foreground is drawn in its background colour).
  std::string Render(const uint8_t* screen, const CursorState& cursor, const VgaDac& dac,
                     bool blink_on);

  // Whether the last picture held visible blinking text: only then does the
  // screen change with the blink phase.
  bool HasBlinkingCells() const { return has_blinking_; }
  // The terminal is smaller than the centred grid needs (MinimumColumns x
  // MinimumRows): a notice is shown instead of the screen (never for a fitted
  // grid, which shows what fits).
  bool TooSmall() const {
    return placement_ == GridPlacement::kCentred &&
           (columns_ < MinimumColumns() || rows_ < MinimumRows());
  }

  // What the terminal is sent when it is given back after this renderer drew on
  // it: default colours, the cursor style it reported (the console's default
  // shape), a visible cursor, the normal character set, and its own palette
  // where this renderer set it (the Linux console, OSC 4).
  std::string ResetSequence() const;
  // What undoes the margins of a scroll should a frame be cut short (by a
  // signal): empty for a terminal without margins. Setting margins homes the
  // cursor, so it is sent only where the screen is given back.
  std::string MarginResetSequence() const;

 private:
  // A frame's rows as drawn one way: the bytes and the terminal state they
  // leave, the shadow and which rows hold blinking text. Drawn twice where a
  // scroll may pay, and the shorter kept.
  struct Drawing {
    RowEmitter emit;
    std::vector<RenderCell> shadow;
    std::vector<bool> row_blinking;
    bool has_blinking = false;
    std::vector<int> rows_drawn;  // the rows whose cells were looked at
  };
  // What every row of a frame is drawn from.
  struct Frame {
    const uint8_t* screen;
    GridViewport view;
    const CellResolver& resolver;
    TermColour plain_fg;     // a blank's foreground where the pen has none
    bool colours_unchanged;  // the colours and the shadow are as the last frame's
    bool blink_on;
  };

  Drawing StartDrawing(const GridViewport& view, const TermColour (&colours)[16]);
  void DrawRows(Drawing& d, const Frame& frame, int look_first, int look_last) const;
  void DrawRow(Drawing& d, const Frame& frame, int row) const;
  bool RowUnchanged(const Drawing& d, const Frame& frame, int row) const;
  // The frame drawn plain and, where a block of rows moved, scrolled; the
  // shorter of the two.
  Drawing DrawFrame(Drawing plain, const Frame& frame) const;
  // Scrolls the screen rows top..bottom, columns left..right (0-based,
  // inclusive) by shift rows (> 0 up) inside margins, resets the margins and
  // moves the shadow along; the exposed rows become unknown.
  void ScrollRectangle(Drawing& d, const GridViewport& view, const ScreenScroll& scroll) const;
  void ShowCursor(std::string& out, const CursorState& cursor, const GridViewport& view);

  void RenderNotice(std::string& out);
  void UpdatePalette(std::string& out, const VgaDac& dac);
  bool FixedColours() const {
    return profile_.colours == ColourMode::k16 && !profile_.linux_console &&
           !profile_.settable_palette;
  }

  TerminalProfile profile_;
  GridPlacement placement_;
  int grid_columns_ = kScreenColumns, grid_rows_ = kScreenRows;
  int columns_ = kScreenColumns, rows_ = kScreenRows;
  std::vector<int> spare_rows_;  // rows, 1-based, in the order they are left off, as given
  bool valid_ = false;           // the shadow matches the terminal
  GridViewport last_view_;       // where the last Render put the rows
  bool notice_shown_ = false;
  bool has_blinking_ = false;
  std::vector<RenderCell> shadow_;
  // What the last Render drew from: the screen bytes, the resolved colours, the
  // blink phase and which rows held visible blinking text. A row whose inputs are
  // all unchanged is left without looking at its cells (an idle clock tick
  // changes one or two cells of the 2000).
  std::vector<uint8_t> last_screen_;
  TermColour last_colours_[16] = {};
  bool last_blink_on_ = false;
  std::vector<bool> row_blinking_;
  // The terminal's pen, position and character set as last sent.
  TerminalState terminal_;
  int cursor_visible_ = -1;  // -1 unknown, 0 hidden, 1 shown
  int cursor_shape_ = -1;    // -1 unknown, else the DECSCUSR value sent
  bool palette_known_ = false;
  Rgb6 palette_[16] = {};
};

}  // namespace quelt
