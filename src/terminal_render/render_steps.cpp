#include "terminal_render/render_steps.h"

#include <cstdio>
#include <cstdlib>

#include "machine/cp437.h"
#include "terminal_render/colour_fallbacks.h"
#include "terminal_render/terminal_renderer.h"

namespace quelt {

namespace {

// The colours of the 16 text colours with the default palette.
constexpr Rgb6 kStandardColours[16] = {
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
    {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
};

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

uint8_t NormalGlyph(uint8_t code) {
  return code == 0x00 || code == 0xFF ? 0x20 : code;
}

}  // namespace

void TermColour::AppendSgr(std::string& out, bool background) const {
  switch (kind) {
    case Kind::kRgb:
      out += background ? "48;2;" : "38;2;";
      AppendNumber(out, static_cast<int>(value >> 16));
      out += ';';
      AppendNumber(out, static_cast<int>((value >> 8) & 0xFF));
      out += ';';
      AppendNumber(out, static_cast<int>(value & 0xFF));
      return;
    case Kind::kIndexed:
      out += background ? "48;5;" : "38;5;";
      AppendNumber(out, static_cast<int>(value));
      return;
    case Kind::kAnsi:
      AppendNumber(out, (value < 8 ? (background ? 40 : 30) : (background ? 100 : 90)) +
                            static_cast<int>(value & 7));
      return;
    case Kind::kMono:
      if (background) {
        out += value & kReverse ? "7" : "27";
      } else {
        out += value & kBold ? "1;" : "22;";
        out += value & kUnderline ? "4" : "24";
      }
      return;
    default:
      out += background ? "49" : "39";
      return;
  }
}

bool IsBlankGlyph(uint8_t glyph) {
  return glyph == 0x20;
}

TermColour BlankForeground(TermColour background) {
  if (background.kind != TermColour::Kind::kMono) return TermColour::Any();
  return background.value & TermColour::kReverse ? TermColour::Mono() : TermColour::AnyNoLine();
}

bool Shows(const RenderCell& sent, const RenderCell& want) {
  return want.glyph == sent.glyph && want.bg == sent.bg && want.fg.AcceptsPen(sent.fg);
}

void ResolveTextColours(const TerminalProfile& profile, const VgaDac& dac, TermColour out[16]) {
  for (int colour = 0; colour < 16; ++colour) {
    Rgb6 c = dac.Entry(TextColourDacIndex(colour));
    if (profile.linux_console || profile.settable_palette) {
      out[colour] = TermColour::Ansi(BiosToAnsi(colour));
      continue;
    }
    switch (profile.colours) {
      case ColourMode::kTrueColour:
        out[colour] = TermColour::Rgb(Rgb6To8(c.r), Rgb6To8(c.g), Rgb6To8(c.b));
        break;
      case ColourMode::k256:
        out[colour] = TermColour::Indexed(Nearest256(c));
        break;
      case ColourMode::k16:
        out[colour] = TermColour::Ansi(Nearest16(c));
        break;
      case ColourMode::kMono:
        out[colour] = TermColour::Mono();
        break;
    }
  }
}

CellResolver::CellResolver(const TerminalProfile& profile, const TermColour (&colours)[16],
                           bool blink_on)
    : profile_(profile),
      colours_(colours),
      blink_on_(blink_on),
      fixed_colours_(profile.colours == ColourMode::k16 && !profile.linux_console &&
                     !profile.settable_palette) {}

RenderCell CellResolver::ResolveMono(uint8_t glyph, uint8_t attribute, bool* blinking) const {
  const MonoLook look = MonoLookOf(glyph, attribute);
  const bool blinks = (attribute & 0x80) != 0;
  const bool hidden = look.blank || (blinks && !blink_on_);
  // Blinking text changes with the phase even while it is hidden.
  *blinking = blinks && !look.blank && !IsBlankGlyph(glyph);
  RenderCell cell;
  cell.bg = TermColour::Mono(look.reverse ? TermColour::kReverse : 0);
  if (glyph == 0xDB && !hidden && !look.bold) {
    // A full block in the terminal's own foreground is a blank in reverse
    // video; a bright one stays a block (bold is not shown in reverse video).
    return RenderCell{0x20, TermColour::Mono(), TermColour::Mono(TermColour::kReverse)};
  }
  cell.glyph = hidden ? 0x20 : glyph;
  cell.fg = IsBlankGlyph(cell.glyph)
                ? BlankForeground(cell.bg)
                : TermColour::Mono((look.bold ? TermColour::kBold : 0) |
                                   (look.underline ? TermColour::kUnderline : 0));
  return cell;
}

// Whether a colour can be a cell's background: every colour can but the bright
// ANSI ones on the Linux console, which shows SGR 100-107 as 40-47.
bool CellResolver::CanBeBackground(TermColour colour) const {
  return !(profile_.linux_console && colour.kind == TermColour::Kind::kAnsi && colour.value >= 8);
}

RenderCell CellResolver::Resolve(uint8_t code, uint8_t attribute, bool* blinking) const {
  const uint8_t glyph = NormalGlyph(code);
  if (profile_.colours == ColourMode::kMono) return ResolveMono(glyph, attribute, blinking);
  const bool blinks = (attribute & 0x80) != 0;
  RenderCell cell{glyph, colours_[attribute & 0x0F], colours_[(attribute >> 4) & 7]};
  // A full block is a blank in its colour: fonts often leave a line of the cell
  // unfilled under a block, and a character set without the glyph would show a
  // stand-in. Only a colour that cannot be a background keeps the block.
  const GlyphEncoding& glyphs = profile_.glyphs;
  if (glyph == 0xDB && (CanBeBackground(cell.fg) || (!glyphs.utf8 && !glyphs.LineDrawing(0xDB)))) {
    *blinking = blinks && cell.fg != cell.bg;
    if (!blinks || blink_on_) cell.bg = cell.fg;
    return RenderCell{0x20, TermColour::Any(), cell.bg};
  }
  // Text takes the readable pair; pictures (blocks and shades) keep the nearest colours.
  if (fixed_colours_ && cell.bg.value < 8 && !IsPictureGlyph(glyph)) {
    const AnsiPair pair =
        ReadableAnsiPair(static_cast<int>(cell.fg.value), static_cast<int>(cell.bg.value));
    cell.fg = TermColour::Ansi(pair.fg);
    cell.bg = TermColour::Ansi(pair.bg);
  }
  if (blinks && !blink_on_) cell.fg = cell.bg;
  *blinking = blinks && !IsBlankGlyph(glyph);
  if (IsBlankGlyph(glyph)) cell.fg = BlankForeground(cell.bg);
  return cell;
}

RowEmitter::RowEmitter(const TerminalProfile& profile, int terminal_columns, TerminalState state)
    : profile_(profile), terminal_columns_(terminal_columns), state_(state) {}

void RowEmitter::MoveTo(int row, int column) {
  if (state_.position_known && state_.row == row && state_.column == column) return;
  out_ += "\x1b[";
  if (state_.position_known && state_.row == row) {
    AppendNumber(out_, column + 1);
    out_ += 'G';
  } else {
    AppendNumber(out_, row + 1);
    out_ += ';';
    AppendNumber(out_, column + 1);
    out_ += 'H';
  }
  state_.position_known = true;
  state_.row = row;
  state_.column = column;
}

void RowEmitter::SetPen(TermColour fg, TermColour bg) {
  const bool fg_change = !state_.pen_known || fg != state_.pen_fg;
  const bool bg_change = !state_.pen_known || bg != state_.pen_bg;
  if (!fg_change && !bg_change) return;
  out_ += "\x1b[";
  if (fg_change) fg.AppendSgr(out_, false);
  if (fg_change && bg_change) out_ += ';';
  if (bg_change) bg.AppendSgr(out_, true);
  out_ += 'm';
  state_.pen_known = true;
  state_.pen_fg = fg;
  state_.pen_bg = bg;
}

void RowEmitter::Glyph(uint8_t glyph) {
  const GlyphEncoding& e = profile_.glyphs;
  if (e.utf8) {
    out_ += Cp437GlyphUtf8(glyph);
    return;
  }
  if (!e.enter_line_drawing.empty()) {
    int want = e.LineDrawing(glyph) ? 1 : 0;
    if (want != state_.line_drawing) {
      out_ += want ? e.enter_line_drawing : e.exit_line_drawing;
      state_.line_drawing = want;
    }
  }
  out_ += e.Bytes(glyph);
}

// Whether the cells between can be sent again as they are, with the pen as it
// is, and at what cost.
bool RowEmitter::GapFits(std::span<const RenderCell> between, int* cost) const {
  const GlyphEncoding& glyphs = profile_.glyphs;
  *cost = 0;
  for (const RenderCell& s : between) {
    const TermColour fg = IsBlankGlyph(s.glyph) ? BlankForeground(s.bg) : s.fg;
    if (s.bg != state_.pen_bg || !fg.AcceptsPen(state_.pen_fg)) return false;
    if (glyphs.utf8) {
      *cost += static_cast<int>(Cp437GlyphUtf8(s.glyph).size());
      continue;
    }
    // A switch of the character set would cost more than the move.
    if (!glyphs.enter_line_drawing.empty() &&
        (glyphs.LineDrawing(s.glyph) ? 1 : 0) != state_.line_drawing)
      return false;
    *cost += static_cast<int>(glyphs.Bytes(s.glyph).size());
  }
  return true;
}

void RowEmitter::Advance(int row, int column, std::span<const RenderCell> between,
                         bool after_drawn) {
  int gap_cost = 0;
  if (after_drawn && state_.pen_known && state_.position_known && state_.row == row &&
      state_.column < column && GapFits(between, &gap_cost) &&
      gap_cost <= 3 + DigitCount(column + 1)) {
    for (const RenderCell& s : between) Glyph(s.glyph);
    state_.column = column;
    return;
  }
  MoveTo(row, column);
}

RenderCell RowEmitter::Put(const RenderCell& want, TermColour plain_fg) {
  TermColour fg = want.fg;
  if (fg.kind == TermColour::Kind::kAny || fg.kind == TermColour::Kind::kAnyNoLine) {
    fg = state_.pen_known && want.fg.AcceptsPen(state_.pen_fg) ? state_.pen_fg : plain_fg;
  }
  SetPen(fg, want.bg);
  Glyph(want.glyph);
  ++state_.column;
  // At the last column the terminal waits to wrap: where it is is unclear.
  if (state_.column >= terminal_columns_) state_.position_known = false;
  return RenderCell{want.glyph, fg, want.bg};
}

}  // namespace quelt
