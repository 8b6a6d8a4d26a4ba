// The steps TerminalRenderer draws a frame with: the colour a terminal is sent
// (TermColour), the colours and glyph a screen cell resolves to on the profile
// (CellResolver), and the bytes that bring the terminal's pen, position and
// character set along as cells are drawn (RowEmitter). Each is a value: a frame
// can be drawn two ways from the same start and the shorter kept.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "machine/vga.h"
#include "terminal_render/glyph_encoding.h"

namespace quelt {

struct TerminalProfile;

// A colour as a terminal is sent it (an SGR parameter), or what a blank cell
// accepts in place of a foreground.
struct TermColour {
  enum class Kind : uint8_t {
    kUnknown,    // nothing sent yet
    kRgb,        // SGR 38;2 / 48;2; value 0xRRGGBB
    kIndexed,    // SGR 38;5 / 48;5; value 16-255
    kAnsi,       // SGR 30-37, 90-97 (40-47, 100-107); value 0-15
    kMono,       // value: kBold and kUnderline as a foreground, kReverse as a background
    kAny,        // a blank's foreground: whatever the pen has
    kAnyNoLine,  // a monochrome blank's foreground: any without underline
  };
  static constexpr uint32_t kBold = 1, kUnderline = 2, kReverse = 4;

  Kind kind = Kind::kUnknown;
  uint32_t value = 0;

  static constexpr TermColour Rgb(uint8_t r, uint8_t g, uint8_t b) {
    return {Kind::kRgb, static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | b};
  }
  static constexpr TermColour Indexed(int index) {
    return {Kind::kIndexed, static_cast<uint32_t>(index)};
  }
  static constexpr TermColour Ansi(int colour) {
    return {Kind::kAnsi, static_cast<uint32_t>(colour)};
  }
  static constexpr TermColour Mono(uint32_t flags = 0) { return {Kind::kMono, flags}; }
  static constexpr TermColour Any() { return {Kind::kAny, 0}; }
  static constexpr TermColour AnyNoLine() { return {Kind::kAnyNoLine, 0}; }

  // Whether a cell that wants this foreground is drawn right by a pen of foreground pen.
  constexpr bool AcceptsPen(TermColour pen) const {
    if (kind == Kind::kAny) return true;
    if (kind == Kind::kAnyNoLine) return pen.kind == Kind::kMono && !(pen.value & kUnderline);
    return *this == pen;
  }
  // The SGR parameters that set it as a foreground or a background.
  void AppendSgr(std::string& out, bool background) const;
  constexpr bool operator==(const TermColour&) const = default;
};

// A cell as the terminal is to show it, or (in the shadow) as it was sent.
struct RenderCell {
  uint8_t glyph = 0;  // code page 437 code, 0x00 and 0xFF as 0x20; 0 with unknown colours
  TermColour fg, bg;
  bool operator==(const RenderCell&) const = default;
};

bool IsBlankGlyph(uint8_t glyph);
// What foreground a blank accepts on a background: any in colour; in monochrome
// any without underline, and none with bold in reverse video, where many
// terminals show bold as a brighter background.
TermColour BlankForeground(TermColour background);
// Whether a cell as sent (sent) already shows what want asks for.
bool Shows(const RenderCell& sent, const RenderCell& want);

// The 16 text colours as the profile sends them, from the DAC: RGB, the
// nearest of 256, the nearest of 16, the ANSI colour a palette is loaded into,
// or monochrome.
void ResolveTextColours(const TerminalProfile& profile, const VgaDac& dac, TermColour out[16]);
// BIOS colour order (bit 0 blue, bit 2 red) to ANSI order (bit 0 red, bit 2 blue).
constexpr int BiosToAnsi(int colour) {
  return (colour & 0xA) | ((colour & 1) << 2) | ((colour >> 2) & 1);
}

// The cell a screen code and attribute show as on the profile, in the frame's
// colours and blink phase.
class CellResolver {
 public:
  CellResolver(const TerminalProfile& profile, const TermColour (&colours)[16], bool blink_on);
  // *blinking: the cell looks other in the other blink phase.
  RenderCell Resolve(uint8_t code, uint8_t attribute, bool* blinking) const;

 private:
  RenderCell ResolveMono(uint8_t glyph, uint8_t attribute, bool* blinking) const;
  bool CanBeBackground(TermColour colour) const;

  const TerminalProfile& profile_;
  const TermColour (&colours_)[16];
  bool blink_on_;
  bool fixed_colours_;
};

// What the terminal's state is after the bytes sent so far: the pen, the
// cursor's position and whether the line-drawing set is on. Unknown after a
// frame was cut short, a child program ran or the terminal was resized.
struct TerminalState {
  bool pen_known = false;
  TermColour pen_fg, pen_bg;
  bool position_known = false;
  int row = 0, column = 0;  // 0-based terminal cell
  int line_drawing = -1;    // -1 unknown, 0 off, 1 on
};

// Bytes that draw cells, starting from a terminal state and keeping it.
class RowEmitter {
 public:
  RowEmitter(const TerminalProfile& profile, int terminal_columns, TerminalState state);
  const std::string& Bytes() const { return out_; }
  const TerminalState& State() const { return state_; }

  void Append(std::string_view bytes) { out_ += bytes; }
  // The position is no longer known (a scroll or margins moved the cursor).
  void ForgetPosition() { state_.position_known = false; }
  void ForgetPen() { state_.pen_known = false; }
  void MoveTo(int row, int column);
  void SetPen(TermColour fg, TermColour bg);
  void Glyph(uint8_t glyph);
  // To terminal cell row, column, where between holds the cells (as sent)
  // from the one after the last drawn on that row: they are sent again when
  // that costs no more than a move and shows them the same.
  void Advance(int row, int column, std::span<const RenderCell> between, bool after_drawn);
  // Draws want at the position (a blank's foreground as the pen has it where
  // that fits, else plain_fg) and returns the cell as sent.
  RenderCell Put(const RenderCell& want, TermColour plain_fg);

 private:
  bool GapFits(std::span<const RenderCell> between, int* cost) const;

  const TerminalProfile& profile_;
  int terminal_columns_;
  TerminalState state_;
  std::string out_;
};

}  // namespace quelt
