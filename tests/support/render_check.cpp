#include "support/render_check.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "machine/console.h"
#include "machine/cp437.h"
#include "machine/vga.h"
#include "support/vterm_screen.h"
#include "terminal_render/colour_fallbacks.h"
#include "terminal_render/glyph_encoding.h"
#include "terminal_render/terminal_renderer.h"

namespace quelt::testing {
namespace {

// The input, one byte at a time; zeros once it is used up.
class ByteSource {
 public:
  ByteSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Empty() const { return at_ >= size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  // lo to hi, both included (hi - lo below 256).
  int Range(int lo, int hi) { return lo + Byte() % (hi - lo + 1); }
  bool Bit() { return (Byte() & 1) != 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

enum class Mode { kTrueColour, k256, k16, k16Palette, kMono, kConsole };
constexpr const char* kModeNames[] = {"truecolour",     "256 colours", "16 fixed colours",
                                      "16 set colours", "monochrome",  "Linux console"};
constexpr const char* kEncodingNames[] = {"UTF-8", "ASCII with line drawing",
                                          "Latin-1 with line drawing", "Latin-1"};
// xterm's terminfo line-drawing set.
constexpr char kXtermAcsc[] = "``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";

// A colour as the emulator reports it: an RGB value, or a colour index where
// the renderer's choice of index is what is checked.
struct Colour {
  bool index = false;
  uint32_t value = 0;
  bool operator==(const Colour&) const = default;
};
Colour RgbColour(Rgb8 c) {
  return Colour{false, static_cast<uint32_t>(c.r << 16 | c.g << 8 | c.b)};
}
Colour IndexColour(int index) {
  return Colour{true, static_cast<uint32_t>(index)};
}

// How a cell looks: a glyph in two colours, or (glyph 0) a solid cell of one
// colour, which a blank, a full block or a glyph in its own background shows.
struct Look {
  char32_t glyph = 0;
  Colour fg, bg;
  bool operator==(const Look&) const = default;
};
Look Solid(Colour c) {
  return Look{0, Colour{}, c};
}
Look Seen(char32_t glyph, Colour fg, Colour bg) {
  if (glyph == U' ') return Solid(bg);
  if (glyph == U'\u2588') return Solid(fg);
  if (fg == bg) return Solid(bg);
  return Look{glyph, fg, bg};
}

constexpr int BiosToAnsi(int colour) {
  return (colour & 0xA) | ((colour & 1) << 2) | ((colour >> 2) & 1);
}

int SquaredDistance(int r1, int g1, int b1, int r2, int g2, int b2) {
  return (r1 - r2) * (r1 - r2) + (g1 - g2) * (g1 - g2) + (b1 - b2) * (b1 - b2);
}

// xterm's colours 16-255: a 6x6x6 cube, then 24 greys.
Rgb8 Xterm256(int index) {
  static constexpr uint8_t kLevels[6] = {0, 95, 135, 175, 215, 255};
  if (index >= 232) {
    const uint8_t v = static_cast<uint8_t>(8 + 10 * (index - 232));
    return Rgb8{v, v, v};
  }
  const int cube = index - 16;
  return Rgb8{kLevels[cube / 36], kLevels[cube / 6 % 6], kLevels[cube % 6]};
}

// The first of the colours 16-255 nearest to c.
int Nearest256(Rgb8 c) {
  int best = 16, best_distance = -1;
  for (int index = 16; index < 256; ++index) {
    const Rgb8 x = Xterm256(index);
    const int d = SquaredDistance(c.r, c.g, c.b, x.r, x.g, x.b);
    if (best_distance < 0 || d < best_distance) {
      best = index;
      best_distance = d;
    }
  }
  return best;
}

// The first (in BIOS order) of the default palette's 16 text colours nearest
// to c, as an ANSI colour.
int Nearest16(Rgb6 c) {
  static const VgaDac kStandard;
  int best = 0, best_distance = -1;
  for (int colour = 0; colour < 16; ++colour) {
    const Rgb6 s = kStandard.Entry(TextColourDacIndex(colour));
    const int d = SquaredDistance(c.r, c.g, c.b, s.r, s.g, s.b);
    if (best_distance < 0 || d < best_distance) {
      best = colour;
      best_distance = d;
    }
  }
  return BiosToAnsi(best);
}

uint8_t NormalGlyph(uint8_t code) {
  return code == 0x00 || code == 0xFF ? 0x20 : code;
}

// Glyphs worth meeting often: blanks, letters, the blocks and shades, lines.
uint8_t SomeGlyph(ByteSource& in) {
  static constexpr uint8_t kGlyphs[] = {' ',  ' ',  'A',  'x',  0x00, 0xFF, 0xDB, 0xDF,
                                        0xDC, 0xDD, 0xDE, 0xB0, 0xB1, 0xB2, 0xC4, 0xB3,
                                        0xC9, 0xFB, 0x82, 0x01, 0xFE, 0xF8, 0x7F, 0x1B};
  const uint8_t b = in.Byte();
  return b < 128 ? kGlyphs[b % sizeof kGlyphs] : in.Byte();
}

// The Linux console's palette sequences have no terminator (OSC P and seven hex
// digits, OSC R); the emulator would read on to the next string terminator, so
// they are taken out before it sees them.
std::string WithoutConsolePalette(std::string_view bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size();) {
    if (bytes.substr(i, 3) == "\x1b]P") {
      i += 10;
    } else if (bytes.substr(i, 3) == "\x1b]R") {
      i += 3;
    } else {
      out += bytes[i++];
    }
  }
  return out;
}

// A Latin-1 terminal, emulated by one that takes UTF-8: every byte of the upper
// half becomes the character of that code (the renderer sends no C1 code).
std::string Latin1AsUtf8(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | b >> 6);
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return out;
}

class FrameRun {
 public:
  explicit FrameRun(ByteSource& in) : in_(in) {}
  std::string Go();

 private:
  void ChooseProfile();
  void ChooseGridSize();
  void ChooseTerminalSize();
  void LearnGlyphs();
  const char* Change();
  std::string AsTheTerminalTakesIt(std::string_view bytes) const;
  void Feed(const std::string& bytes) { term_->Feed(AsTheTerminalTakesIt(bytes)); }
  std::unique_ptr<VtermScreen> MakeTerminal(int columns, int rows) const;
  std::string Check(const char* change, int frame);
  std::string CheckNotice();
  std::string CheckCell(int column, int row, int grid_column, int grid_row);
  std::string CheckCursor(int first_row, int end_row, int origin_row, int origin_column,
                          int shown_columns);
  bool Blinks(int first_row, int end_row, int shown_columns) const;
  bool BlockNeedsGlyph() const;
  bool BlinkBitShown(int first_row, int end_row, int shown_columns) const;
  Look ExpectedLook(uint8_t ch, uint8_t attr, bool blink_on) const;
  Colour TextColour(int colour) const;
  Colour ShownColour(const CellLook& cell, bool background) const;
  std::string Describe() const;

  uint8_t& GridByte(int column, int row, int which) {
    return grid_[static_cast<size_t>((row * grid_columns_ + column) * 2 + which)];
  }
  uint8_t GridByte(int column, int row, int which) const {
    return grid_[static_cast<size_t>((row * grid_columns_ + column) * 2 + which)];
  }

  ByteSource& in_;
  Mode mode_ = Mode::kTrueColour;
  int encoding_ = 0;
  TerminalProfile profile_;
  bool centred_ = true;
  int grid_columns_ = kScreenColumns, grid_rows_ = kScreenRows;
  int columns_ = kScreenColumns, rows_ = kScreenRows;
  int spare_rows_ = 0;
  std::vector<uint8_t> grid_;
  CursorState cursor_;
  VgaDac dac_;
  bool blink_on_ = true;
  std::array<char32_t, 256> glyphs_{};
  std::array<Colour, 16> colours_{};  // the text colours of the frame being checked
  std::unique_ptr<TerminalRenderer> renderer_;
  std::unique_ptr<VtermScreen> term_;
};

void FrameRun::ChooseProfile() {
  const uint8_t b = in_.Byte();
  mode_ = static_cast<Mode>(b % 6);
  const uint8_t e = in_.Byte();
  encoding_ = e % 4;
  // A terminal that reported its cursor style (a steady bar, to tell it from the
  // shapes drawn), or one that did not, whose style is then never set.
  profile_.cursor_style = (e & 0x80) == 0 ? 6 : -1;
  centred_ = (b & 0x40) == 0;
  switch (mode_) {
    case Mode::kTrueColour:
      profile_.colours = ColourMode::kTrueColour;
      break;
    case Mode::k256:
      profile_.colours = ColourMode::k256;
      break;
    case Mode::k16:
      profile_.colours = ColourMode::k16;
      break;
    case Mode::k16Palette:
      profile_.colours = ColourMode::k16;
      profile_.settable_palette = true;
      break;
    case Mode::kMono:
      profile_.colours = ColourMode::kMono;
      break;
    case Mode::kConsole:
      profile_.colours = ColourMode::k16;
      profile_.linux_console = true;
      break;
  }
  profile_.left_right_margins = (b & 0x80) != 0;
  switch (encoding_) {
    case 1:
      profile_.glyphs = MakeGlyphEncoding("ANSI_X3.4-1968", kXtermAcsc, "\x1b(0", "\x1b(B");
      break;
    case 2:
      profile_.glyphs = MakeGlyphEncoding("ISO-8859-1", kXtermAcsc, "\x1b(0", "\x1b(B");
      break;
    case 3:
      profile_.glyphs = MakeGlyphEncoding("ISO-8859-1");
      break;
    default:
      break;
  }
}

void FrameRun::ChooseGridSize() {
  switch (in_.Byte() % 4) {
    case 0:
      grid_columns_ = 80, grid_rows_ = 25;
      break;
    case 1:
      grid_columns_ = 80, grid_rows_ = 50;
      break;
    case 2:
      grid_columns_ = 80, grid_rows_ = in_.Range(1, 50);
      break;
    default:
      grid_columns_ = in_.Range(1, 80), grid_rows_ = in_.Range(1, 50);
      break;
  }
  grid_.assign(static_cast<size_t>(grid_columns_ * grid_rows_ * 2), 0);
  const uint8_t ch = SomeGlyph(in_), attr = in_.Byte();
  for (size_t i = 0; i < grid_.size(); i += 2) {
    grid_[i] = ch;
    grid_[i + 1] = attr;
  }
}

void FrameRun::ChooseTerminalSize() {
  columns_ = std::max(1, grid_columns_ + in_.Range(-4, 24));
  rows_ = std::max(1, grid_rows_ + in_.Range(-3, 12));
}

void FrameRun::LearnGlyphs() {
  const GlyphEncoding& e = profile_.glyphs;
  if (e.utf8) {
    for (int code = 0; code < 256; ++code)
      glyphs_[code] = Cp437ToUnicode(NormalGlyph(static_cast<uint8_t>(code)));
    return;
  }
  // What a terminal of that character set shows for the bytes the encoding
  // sends for each code, in the set it sends them in.
  std::unique_ptr<VtermScreen> scratch = MakeTerminal(4, 1);
  for (int code = 0; code < 256; ++code) {
    const uint8_t c = NormalGlyph(static_cast<uint8_t>(code));
    std::string bytes = "\x1b[H\x1b(B \x1b[H";
    if (!e.enter_line_drawing.empty())
      bytes += e.LineDrawing(c) ? e.enter_line_drawing : e.exit_line_drawing;
    bytes += e.Bytes(c);
    scratch->Feed(AsTheTerminalTakesIt(bytes));
    glyphs_[code] = scratch->CodepointAt(1, 1);
  }
}

std::string FrameRun::Describe() const {
  char text[200];
  std::snprintf(text, sizeof text,
                "%s, %s, %s margins, cursor style %d, grid %dx%d %s, %d spare rows, terminal %dx%d",
                kModeNames[static_cast<int>(mode_)], kEncodingNames[encoding_],
                profile_.left_right_margins ? "with" : "without", profile_.cursor_style,
                grid_columns_, grid_rows_, centred_ ? "centred" : "fitted", spare_rows_, columns_,
                rows_);
  return text;
}

std::string FrameRun::AsTheTerminalTakesIt(std::string_view bytes) const {
  std::string out = mode_ == Mode::kConsole ? WithoutConsolePalette(bytes) : std::string(bytes);
  return encoding_ >= 2 ? Latin1AsUtf8(out) : out;
}

// The emulator for the profile: UTF-8, or ASCII only (the C locale; a byte of
// the upper half shows as a replacement character), or Latin-1.
std::unique_ptr<VtermScreen> FrameRun::MakeTerminal(int columns, int rows) const {
  auto term = std::make_unique<VtermScreen>(columns, rows);
  term->SetUtf8(encoding_ != 1);
  VtermAnswers answers;
  answers.palette = true;
  term->SetAnswers(answers);
  return term;
}

Colour FrameRun::TextColour(int colour) const {
  const Rgb6 c = dac_.Entry(TextColourDacIndex(colour));
  const Rgb8 rgb{Rgb6To8(c.r), Rgb6To8(c.g), Rgb6To8(c.b)};
  switch (mode_) {
    case Mode::kTrueColour:
    case Mode::k16Palette:  // read back through the palette the renderer set
      return RgbColour(rgb);
    case Mode::k256:
      return IndexColour(Nearest256(rgb));
    case Mode::k16:
      return IndexColour(Nearest16(c));
    case Mode::kConsole:
      return IndexColour(BiosToAnsi(colour));
    case Mode::kMono:
      break;
  }
  return Colour{};
}

Colour FrameRun::ShownColour(const CellLook& cell, bool background) const {
  if (mode_ == Mode::kTrueColour || mode_ == Mode::k16Palette)
    return RgbColour(background ? cell.bg : cell.fg);
  return IndexColour(background ? cell.bg_index : cell.fg_index);
}

// The look of a cell in a colour mode: its colours as the mode gives them (the
// readable pair for text on 16 fixed colours), the foreground in the background
// colour in the blink's off phase, a full block the whole cell in its colour.
Look FrameRun::ExpectedLook(uint8_t ch, uint8_t attr, bool blink_on) const {
  const uint8_t code = NormalGlyph(ch);
  const bool hidden = (attr & 0x80) != 0 && !blink_on;
  Colour fg = colours_[attr & 0x0F], bg = colours_[(attr >> 4) & 7];
  if (code == 0xDB) return Solid(hidden ? bg : fg);
  // Text takes the readable pair; blocks and shades keep the nearest colours.
  if (mode_ == Mode::k16 && bg.value < 8 && !IsPictureGlyph(code)) {
    const AnsiPair pair = ReadableAnsiPair(static_cast<int>(fg.value), static_cast<int>(bg.value));
    fg = IndexColour(pair.fg);
    bg = IndexColour(pair.bg);
  }
  if (hidden) fg = bg;
  return Seen(glyphs_[code], fg, bg);
}

std::string FrameRun::CheckCell(int column, int row, int grid_column, int grid_row) {
  const uint8_t ch = GridByte(grid_column, grid_row, 0), attr = GridByte(grid_column, grid_row, 1);
  auto fault = [&](const std::string& what) {
    char where[160];
    std::snprintf(where, sizeof where,
                  "cell %d,%d (grid %d,%d: code %02X attribute %02X, blink %s): ", column, row,
                  grid_column + 1, grid_row + 1, ch, attr, blink_on_ ? "on" : "off");
    return where + what;
  };
  const CellLook cell = term_->LookAt(column, row);
  const char32_t shown = cell.glyph;
  const bool bold = cell.bold, underline = cell.underline, reverse = cell.reverse;
  if (mode_ == Mode::kMono) {
    const uint8_t code = NormalGlyph(ch);
    const MonoLook look = MonoLookOf(code, attr);
    bool blank = look.blank || ((attr & 0x80) != 0 && !blink_on_) || glyphs_[code] == U' ';
    bool want_reverse = look.reverse;
    // A full block in the terminal's foreground looks as a blank in reverse video does.
    if (code == 0xDB && !blank && !look.bold) blank = want_reverse = true;
    const bool block_as_blank = shown == U'\u2588' && !reverse && !bold;
    if (block_as_blank ? !blank || !want_reverse : shown != (blank ? U' ' : glyphs_[code]))
      return fault("glyph differs");
    if (!cell.fg_default || !cell.bg_default) return fault("a colour in monochrome");
    if (!block_as_blank && reverse != want_reverse) return fault("reverse video differs");
    if (blank && underline) return fault("an underlined blank");
    if (blank && reverse && bold) return fault("a bold blank in reverse video");
    if (!blank && (bold != look.bold || underline != look.underline))
      return fault("bold or underline differs");
    return {};
  }
  if (bold || underline || reverse) return fault("bold, underline or reverse video");
  const Look want = ExpectedLook(ch, attr, blink_on_);
  const Look got = Seen(shown, ShownColour(cell, false), ShownColour(cell, true));
  if (want == got) return {};
  char text[160];
  std::snprintf(text, sizeof text, "shows U+%04X in %X on %X, wants U+%04X in %X on %X",
                static_cast<unsigned>(got.glyph), got.fg.value, got.bg.value,
                static_cast<unsigned>(want.glyph), want.fg.value, want.bg.value);
  return fault(text);
}

std::string FrameRun::CheckNotice() {
  const std::string notice =
      std::string("Please enlarge the terminal").substr(0, static_cast<size_t>(columns_));
  if (!term_->Contains(notice)) return "the size notice is not shown";
  if (term_->CursorVisible()) return "the cursor is shown over the size notice";
  return {};
}

std::string FrameRun::CheckCursor(int first_row, int end_row, int origin_row, int origin_column,
                                  int shown_columns) {
  const int cursor_row = std::clamp<int>(cursor_.row, 1, grid_rows_);
  const bool visible =
      (cursor_.start & 0x20) == 0 && cursor_row > first_row && cursor_row <= end_row;
  if (term_->CursorVisible() != visible)
    return visible ? "the cursor is hidden" : "the cursor is shown";
  if (!visible) return {};
  const int column = origin_column + std::clamp<int>(cursor_.column, 1, shown_columns);
  if (term_->CursorRow() != origin_row + cursor_row || term_->CursorColumn() != column)
    return "the cursor is elsewhere";
  // A shape starting in the lower half of the cell is an underline (2), else a
  // block (1); a terminal whose style is not known keeps its own (a block).
  const int shape = cursor_.start * 2 > cursor_.end && profile_.cursor_style >= 0 ? 2 : 1;
  if (mode_ != Mode::kConsole && term_->CursorShape() != shape) return "the cursor's shape differs";
  return {};
}

// Whether a blinking cell shown looks other in the other phase: then the
// renderer must say so, or the caller never draws the other phase.
bool FrameRun::Blinks(int first_row, int end_row, int shown_columns) const {
  for (int row = first_row; row < end_row; ++row) {
    for (int column = 0; column < shown_columns; ++column) {
      const uint8_t ch = GridByte(column, row, 0), attr = GridByte(column, row, 1);
      if ((attr & 0x80) == 0) continue;
      if (mode_ == Mode::kMono) {
        const uint8_t code = NormalGlyph(ch);
        if (!MonoLookOf(code, attr).blank && glyphs_[code] != U' ') return true;
      } else if (ExpectedLook(ch, attr, true) != ExpectedLook(ch, attr, false)) {
        return true;
      }
    }
  }
  return false;
}

// Whether a full block of the grid has a colour no background can show: a
// bright colour on the Linux console, a bright one in monochrome (bold).
bool FrameRun::BlockNeedsGlyph() const {
  for (size_t i = 0; i < grid_.size(); i += 2) {
    if (grid_[i] != 0xDB) continue;
    if (mode_ == Mode::kConsole && (grid_[i + 1] & 0x08) != 0) return true;
    if (mode_ == Mode::kMono && MonoLookOf(0xDB, grid_[i + 1]).bold) return true;
  }
  return false;
}

bool FrameRun::BlinkBitShown(int first_row, int end_row, int shown_columns) const {
  for (int row = first_row; row < end_row; ++row)
    for (int column = 0; column < shown_columns; ++column)
      if ((GridByte(column, row, 1) & 0x80) != 0) return true;
  return false;
}

std::string FrameRun::Check(const char* change, int frame) {
  for (int colour = 0; colour < 16; ++colour) colours_[colour] = TextColour(colour);
  const std::string context =
      Describe() + "; frame " + std::to_string(frame) + " after " + change + ": ";
  if (renderer_->TooSmall()) {
    std::string fault = CheckNotice();
    return fault.empty() ? fault : context + fault;
  }
  // Which rows are shown and where: a terminal shorter than the grid leaves off
  // up to the spare top rows, a grid stands in the middle of a terminal that has
  // room for it, centred or fitted alike.
  const int left_off =
      std::min(std::min(spare_rows_, grid_rows_ - 1), std::max(0, grid_rows_ - rows_));
  const int first_row = left_off;
  const int end_row = std::min(grid_rows_, first_row + rows_);
  const int origin_row = rows_ >= grid_rows_ ? (rows_ - grid_rows_) / 2 : -first_row;
  const int origin_column = columns_ >= grid_columns_ ? (columns_ - grid_columns_) / 2 : 0;
  const int shown_columns = std::min(grid_columns_, columns_ - origin_column);
  for (int row = 1; row <= rows_; ++row) {
    for (int column = 1; column <= columns_; ++column) {
      const int grid_row = row - 1 - origin_row, grid_column = column - 1 - origin_column;
      std::string fault;
      if (grid_row >= first_row && grid_row < end_row && grid_column >= 0 &&
          grid_column < shown_columns) {
        fault = CheckCell(column, row, grid_column, grid_row);
      } else if (const CellLook outside = term_->LookAt(column, row);
                 outside.glyph != U' ' || outside.reverse) {
        fault = "cell " + std::to_string(column) + "," + std::to_string(row) +
                " outside the grid is not blank";
      }
      if (!fault.empty()) return context + fault;
    }
  }
  std::string fault = CheckCursor(first_row, end_row, origin_row, origin_column, shown_columns);
  if (!fault.empty()) return context + fault;
  if (Blinks(first_row, end_row, shown_columns) && !renderer_->HasBlinkingCells())
    return context + "blinking text shown, but the renderer says there is none";
  if (!BlinkBitShown(first_row, end_row, shown_columns) && renderer_->HasBlinkingCells())
    return context + "no blinking cell shown, but the renderer says there is one";
  return {};
}

const char* FrameRun::Change() {
  auto column = [&] { return in_.Range(0, 255) % grid_columns_; };
  auto row = [&] { return in_.Range(0, 255) % grid_rows_; };
  switch (in_.Byte() % 12) {
    case 1: {
      // Cells a few columns apart on one row: unchanged cells between
      // changed ones, which may be sent again rather than moved over.
      const int r = row(), step = in_.Range(2, 5);
      const uint8_t attr = in_.Byte();
      for (int c = column(), n = in_.Range(2, 6); n > 0 && c < grid_columns_; --n, c += step) {
        GridByte(c, r, 0) = SomeGlyph(in_);
        GridByte(c, r, 1) = in_.Bit() ? attr : in_.Byte();
      }
      return "cells along a row";
    }
    case 0: {
      for (int n = in_.Range(1, 8); n > 0; --n) {
        const int c = column(), r = row();
        GridByte(c, r, 0) = SomeGlyph(in_);
        GridByte(c, r, 1) = in_.Byte();
      }
      return "changed cells";
    }
    case 2: {
      int c1 = column(), c2 = column(), r1 = row(), r2 = row();
      if (c1 > c2) std::swap(c1, c2);
      if (r1 > r2) std::swap(r1, r2);
      const uint8_t ch = SomeGlyph(in_), attr = in_.Byte();
      for (int r = r1; r <= r2; ++r)
        for (int c = c1; c <= c2; ++c) GridByte(c, r, 0) = ch, GridByte(c, r, 1) = attr;
      return "a filled rectangle";
    }
    case 3: {
      int r1 = row(), r2 = row();
      if (r1 > r2) std::swap(r1, r2);
      const int seed = in_.Byte();
      const uint8_t attr = in_.Byte();
      for (int r = r1; r <= r2; ++r)
        for (int c = 0; c < grid_columns_; ++c) {
          GridByte(c, r, 0) = static_cast<uint8_t>('A' + (r * 7 + c * 3 + seed) % 26);
          GridByte(c, r, 1) = attr;
        }
      return "rows of text";
    }
    case 4: {
      // A block of rows moves up or down (a list scrolled); the rows it
      // exposes get new text.
      int top = row(), bottom = row(), left = column(), right = column();
      if (top > bottom) std::swap(top, bottom);
      if (left > right) std::swap(left, right);
      const int shift = in_.Range(1, 3) * (in_.Bit() ? 1 : -1);
      const int seed = in_.Byte();
      std::vector<uint8_t> before = grid_;
      for (int r = top; r <= bottom; ++r) {
        const int from = r + shift;
        for (int c = left; c <= right; ++c) {
          for (int which = 0; which < 2; ++which) {
            GridByte(c, r, which) =
                from >= top && from <= bottom
                    ? before[static_cast<size_t>((from * grid_columns_ + c) * 2 + which)]
                : which == 0 ? static_cast<uint8_t>('a' + (r + c + seed) % 26)
                             : GridByte(c, r, 1);
          }
        }
      }
      return "a moved block of rows";
    }
    case 5: {
      const uint8_t how = in_.Byte();
      if (how % 8 == 0) {
        dac_ = VgaDac{};
      } else if (how % 8 == 1) {
        // A fade step: every text colour scaled down.
        const int step = in_.Range(0, 63);
        for (int colour = 0; colour < 16; ++colour) {
          const Rgb6 c = VgaDac{}.Entry(TextColourDacIndex(colour));
          auto scale = [&](uint8_t v) { return static_cast<uint8_t>(v * step / 63); };
          dac_.SetEntry(TextColourDacIndex(colour), Rgb6{scale(c.r), scale(c.g), scale(c.b)});
        }
      } else {
        const int colour = in_.Range(0, 15);
        const uint8_t r = in_.Byte() % 64, g = in_.Byte() % 64, b = in_.Byte() % 64;
        dac_.SetEntry(TextColourDacIndex(colour), Rgb6{r, g, b});
      }
      return "a DAC change";
    }
    case 6:
      blink_on_ = !blink_on_;
      return "the blink phase";
    case 7: {
      cursor_.column = static_cast<uint8_t>(in_.Range(0, std::min(255, grid_columns_ + 1)));
      cursor_.row = static_cast<uint8_t>(in_.Range(0, std::min(255, grid_rows_ + 1)));
      static constexpr uint8_t kShapes[][2] = {{13, 14}, {0, 14}, {0x20, 0x20}, {6, 7}, {7, 6}};
      const uint8_t shape = in_.Byte();
      cursor_.start = shape < 200 ? kShapes[shape % 5][0] : in_.Byte();
      cursor_.end = shape < 200 ? kShapes[shape % 5][1] : in_.Byte();
      return "a cursor change";
    }
    case 8:
      ChooseTerminalSize();
      term_->Resize(columns_, rows_);
      renderer_->SetTerminalSize(columns_, rows_);
      return "a resize";
    case 9: {
      // Another program drew over the terminal and left its pen as it was.
      std::string garbage = "\x1b[0m\x1b[1;4;7;5;31;42m\x1b[2J\x1b[3;3Hgarbage\x1b[?25h";
      if (!profile_.glyphs.enter_line_drawing.empty())
        garbage += profile_.glyphs.enter_line_drawing;
      term_->Feed(garbage);
      renderer_->Invalidate();
      return "another program's output";
    }
    case 10:
      ChooseGridSize();
      renderer_->SetGridSize(grid_columns_, grid_rows_);
      return "a new grid size";
    default:
      spare_rows_ = in_.Range(0, 2);
      renderer_->SetSpareTopRows(spare_rows_);
      return "new spare rows";
  }
}

std::string FrameRun::Go() {
  ChooseProfile();
  ChooseGridSize();
  ChooseTerminalSize();
  spare_rows_ = in_.Range(0, 2);
  LearnGlyphs();
  cursor_ = CursorState{};
  renderer_ = std::make_unique<TerminalRenderer>(
      profile_, centred_ ? GridPlacement::kCentred : GridPlacement::kFitted);
  renderer_->SetGridSize(grid_columns_, grid_rows_);
  renderer_->SetTerminalSize(columns_, rows_);
  renderer_->SetSpareTopRows(spare_rows_);
  term_ = MakeTerminal(columns_, rows_);

  const char* change = "the first frame";
  for (int frame = 0; frame < 160; ++frame) {
    std::string bytes_sent = renderer_->Render(grid_.data(), cursor_, dac_, blink_on_);
    Feed(bytes_sent);
    std::string fault = Check(change, frame);
    if (!fault.empty()) return fault;
    if (profile_.glyphs.utf8 && bytes_sent.find("\u2588") != std::string::npos &&
        !BlockNeedsGlyph())
      return Describe() + "; frame " + std::to_string(frame) + " after " + change +
             ": a full block sent where a background would do";
    if (!renderer_->Render(grid_.data(), cursor_, dac_, blink_on_).empty())
      return Describe() + "; frame " + std::to_string(frame) + " after " + change +
             ": the same frame again sent bytes";
    if (in_.Empty()) break;
    change = Change();
  }
  return {};
}

}  // namespace

std::string CheckRandomFrames(const uint8_t* data, size_t size) {
  ByteSource in(data, size);
  FrameRun run(in);
  return run.Go();
}

}  // namespace quelt::testing
