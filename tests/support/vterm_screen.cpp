/*
 * Runs bytes sent to a terminal through libvterm and reads the resulting cells, cursor, pen and
 * modes back with 1-based coordinates. Feed drives everything: while libvterm parses, its
 * callbacks store mode changes, queue answers in replies_ and hand over the OSC commands it does
 * not know itself, which supply the palette support. TakeReplies empties that queue and filters it
 * by answers_, so one emulator can pose as terminals of different abilities. The cell readers all
 * go through Cell, which checks the bounds and moves to libvterm's 0-based positions.
 */
#include "support/vterm_screen.h"

#include <vterm.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "machine/cp437.h"

namespace quelt::testing {

namespace {

int OnTermPropCallback(VTermProp prop, VTermValue* value, void* user) {
  static_cast<VtermScreen*>(user)->OnTermProp(prop, value);
  return 1;
}

void OnOutputCallback(const char* bytes, size_t length, void* user) {
  static_cast<VtermScreen*>(user)->OnOutput(bytes, length);
}

int OnOscCallback(const char* command, size_t length, void* user) {
  static_cast<VtermScreen*>(user)->OnOsc(std::string_view(command, length));
  return 1;
}

// The initialisers go by position: the fifth slot receives OSC commands, and a null slot leaves
// that kind of sequence unhandled.
const VTermParserCallbacks kFallbacks = {
    nullptr, nullptr, nullptr, nullptr, OnOscCallback, nullptr, nullptr,
};

const VTermScreenCallbacks kCallbacks = {
    nullptr, nullptr, nullptr, OnTermPropCallback, nullptr, nullptr, nullptr, nullptr,
};

// Looks a glyph up in a reverse table built on the first call. Codes are entered from 255 down to
// 1, so when two share a glyph the lower one wins; the space is then set to 0x20 whatever came
// before. Gives -1 for a character without a code.
int CodeOfGlyph(char32_t ch) {
  static const std::map<char32_t, int> reverse = [] {
    std::map<char32_t, int> m;
    for (int code = 255; code >= 1; --code) m[Cp437ToUnicode(static_cast<uint8_t>(code))] = code;
    m[U' '] = 0x20;
    return m;
  }();
  auto it = reverse.find(ch);
  return it == reverse.end() ? -1 : it->second;
}

}  // namespace

// The callbacks are registered before the reset so that the properties it sets reach this object.
// They hold this as a bare pointer, so the object must stay at its address. libvterm takes rows
// before columns, the reverse of this class.
VtermScreen::VtermScreen(int columns, int rows) : columns_(columns), rows_(rows) {
  vt_ = vterm_new(rows, columns);
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_set_callbacks(screen_, &kCallbacks, this);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_output_set_callback(vt_, OnOutputCallback, this);
  vterm_screen_set_unrecognised_fallbacks(screen_, &kFallbacks, this);
  vterm_screen_reset(screen_, 1);
  // Taken after the reset and before any input, so OSC 104 has the starting colours to go back to.
  for (int n = 0; n < 16; ++n) default_palette_[n] = PaletteColour(n);
}

// The flag and the emulator's own setting must change together: Feed holds back split characters
// only while the flag is on.
void VtermScreen::SetUtf8(bool utf8) {
  utf8_ = utf8;
  vterm_set_utf8(vt_, utf8 ? 1 : 0);
}

Rgb8 VtermScreen::PaletteColour(int n) const {
  VTermColor colour;
  vterm_state_get_palette_color(vterm_obtain_state(vt_), n, &colour);
  return Rgb8{colour.rgb.red, colour.rgb.green, colour.rgb.blue};
}

// With palette answers off nothing is changed, counted or answered, like a terminal without a
// settable palette.
void VtermScreen::OnOsc(std::string_view command) {
  if (!answers_.palette) return;
  VTermState* state = vterm_obtain_state(vt_);
  // Only the bare command resets, and it restores entries 0 to 15; the counter goes up by one per
  // command, not per colour.
  if (command == "104") {
    for (int n = 0; n < 16; ++n) {
      VTermColor colour;
      vterm_color_rgb(&colour, default_palette_[n].r, default_palette_[n].g, default_palette_[n].b);
      vterm_state_set_palette_color(state, n, &colour);
    }
    ++palette_resets_;
    return;
  }
  if (!command.starts_with("4;")) return;
  // 4;n;? or 4;n;rgb:RR/GG/BB (one pair at a time is enough for this program).
  command.remove_prefix(2);
  // For "4;1;rgb:AA/55/00" the text left is "1;rgb:AA/55/00", so n is 1 and spec is
  // "rgb:AA/55/00", which sets entry 1 to 170, 85, 0.
  size_t semicolon = command.find(';');
  if (semicolon == std::string_view::npos) return;
  int n = std::atoi(std::string(command.substr(0, semicolon)).c_str());
  std::string_view spec = command.substr(semicolon + 1);
  if (n < 0 || n > 255) return;
  if (spec == "?") {
    Rgb8 c = PaletteColour(n);
    char reply[64];
    // Each 8-bit channel is written twice to make 16 bits, so 0xAA is reported as aaaa. The reply
    // joins the same queue as libvterm's own answers, which keeps them in order.
    std::snprintf(reply, sizeof reply, "\x1b]4;%d;rgb:%02x%02x/%02x%02x/%02x%02x\x1b\\", n, c.r,
                  c.r, c.g, c.g, c.b, c.b);
    replies_ += reply;
    return;
  }
  unsigned r = 0, g = 0, b = 0;
  if (std::sscanf(std::string(spec).c_str(), "rgb:%x/%x/%x", &r, &g, &b) != 3) return;
  VTermColor colour;
  vterm_color_rgb(&colour, static_cast<uint8_t>(r), static_cast<uint8_t>(g),
                  static_cast<uint8_t>(b));
  vterm_state_set_palette_color(state, n, &colour);
  ++palette_sets_;
}

VtermScreen::~VtermScreen() {
  vterm_free(vt_);
}

void VtermScreen::Feed(std::string_view bytes) {
  // The emulator shows a UTF-8 character split over two writes as two replacement
  // characters; a terminal reads on, so the start of one at the end is held back.
  std::string input = held_ + std::string(bytes);
  // Cleared in either mode, so bytes held before a switch away from UTF-8 are still passed on,
  // once.
  held_.clear();
  if (utf8_) {
    // Steps back over continuation bytes (10xxxxxx) to the last lead byte and compares the length
    // it announces with the bytes present. For "a" E2 94 the lead E2 announces 3 but only 2 are
    // there, so E2 94 is held and "a" goes through; a following 80 completes the character. ASCII
    // has length 1 and is never held.
    size_t start = input.size();
    while (start > 0 && input.size() - start < 4 &&
           (static_cast<unsigned char>(input[start - 1]) & 0xC0) == 0x80)
      --start;
    if (start > 0) {
      const unsigned char lead = static_cast<unsigned char>(input[start - 1]);
      const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      if (length > input.size() - (start - 1)) {
        held_ = input.substr(start - 1);
        input.resize(start - 1);
      }
    }
  }
  // The callbacks run inside this call, so replies, modes and palette are current when Feed
  // returns.
  if (!input.empty()) vterm_input_write(vt_, input.data(), input.size());
}

// The stored size is what Cell checks against, so it has to change along with the emulator's.
void VtermScreen::Resize(int columns, int rows) {
  columns_ = columns;
  rows_ = rows;
  vterm_set_size(vt_, rows, columns);
}

std::string VtermScreen::TakeReplies() {
  // The queue is emptied before any filter, so answers dropped here do not turn up in a later
  // call.
  std::string out;
  out.swap(replies_);
  if (!answers_.any) return {};
  if (!answers_.left_right_margins) {
    // CSI ? 69 ; Ps $ y becomes CSI ? 69 ; 0 $ y (mode not recognised).
    std::string kept;
    // The result is built in a second string and the search moves on past each report, because the
    // replacement itself contains the text searched for. A report without its "$y" ends the loop
    // and is copied unchanged with the rest.
    size_t from = 0;
    for (size_t at; (at = out.find("\x1b[?69;", from)) != std::string::npos;) {
      size_t end = out.find("$y", at);
      if (end == std::string::npos) break;
      kept.append(out, from, at - from);
      kept += "\x1b[?69;0$y";
      from = end + 2;
    }
    kept.append(out, from, std::string::npos);
    out.swap(kept);
  }
  if (!answers_.status_strings) {
    // Cuts each device control string from ESC P through its two-byte terminator ESC \, or to the
    // end when there is none. Every pass removes its own match, so searching from the start again
    // comes to an end.
    for (size_t start; (start = out.find("\x1bP")) != std::string::npos;) {
      size_t end = out.find("\x1b\\", start);
      out.erase(start, end == std::string::npos ? std::string::npos : end + 2 - start);
    }
  }
  return out;
}

// VTermValue is a union, so prop decides which member may be read: a number for the cursor shape,
// a boolean for the other three.
void VtermScreen::OnTermProp(int prop, const void* value) {
  const VTermValue* v = static_cast<const VTermValue*>(value);
  switch (prop) {
    case VTERM_PROP_CURSORVISIBLE:
      cursor_visible_ = v->boolean;
      break;
    case VTERM_PROP_CURSORBLINK:
      cursor_blink_ = v->boolean;
      break;
    case VTERM_PROP_CURSORSHAPE:
      cursor_shape_ = v->number;
      break;
    case VTERM_PROP_ALTSCREEN:
      alt_screen_ = v->boolean;
      break;
    default:
      break;
  }
}

// The cell must point to a VTermScreenCell; the header passes it as void* and so needs no libvterm
// include. On false outside the screen nothing is written, so callers must test the result before
// reading the cell.
bool VtermScreen::Cell(int column, int row, void* cell) const {
  if (column < 1 || column > columns_ || row < 1 || row > rows_) return false;
  VTermPos pos;
  pos.row = row - 1;
  pos.col = column - 1;
  return vterm_screen_get_cell(screen_, pos, static_cast<VTermScreenCell*>(cell)) != 0;
}

// A blank cell gives a space and a position off the screen gives 0, so the two can be told apart.
// Only the first code point of a cell counts, without combining marks.
char32_t VtermScreen::CodepointAt(int column, int row) const {
  VTermScreenCell cell;
  if (!Cell(column, row, &cell)) return 0;
  return cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
}

int VtermScreen::Cp437At(int column, int row) const {
  return CodeOfGlyph(CodepointAt(column, row));
}

// Each column adds exactly one byte, so index i in the result is column i + 1.
std::string VtermScreen::RowText(int row) const {
  std::string out;
  for (int column = 1; column <= columns_; ++column) {
    int code = Cp437At(column, row);
    out.push_back(code < 0 ? '?' : static_cast<char>(code));
  }
  return out;
}

// Rows are searched one at a time, so text that wraps onto the next row is not found.
bool VtermScreen::Contains(std::string_view needle) const {
  for (int row = 1; row <= rows_; ++row) {
    if (RowText(row).find(needle) != std::string::npos) return true;
  }
  return false;
}

namespace {
// The colour is taken by value because libvterm converts it in place; LookAt still needs the
// cell's original colour afterwards to read its index.
Rgb8 ToRgb(const VTermScreen* screen, VTermColor colour) {
  vterm_screen_convert_color_to_rgb(screen, &colour);
  return Rgb8{colour.rgb.red, colour.rgb.green, colour.rgb.blue};
}
}  // namespace

Rgb8 VtermScreen::FgAt(int column, int row) const {
  VTermScreenCell cell;
  if (!Cell(column, row, &cell)) return {};
  return ToRgb(screen_, cell.fg);
}

Rgb8 VtermScreen::BgAt(int column, int row) const {
  VTermScreenCell cell;
  if (!Cell(column, row, &cell)) return {};
  return ToRgb(screen_, cell.bg);
}

// The default flag is separate from the colour's type, so a default colour is ruled out explicitly
// rather than reported as an index.
int VtermScreen::FgIndexAt(int column, int row) const {
  VTermScreenCell cell;
  if (!Cell(column, row, &cell) || !VTERM_COLOR_IS_INDEXED(&cell.fg) ||
      VTERM_COLOR_IS_DEFAULT_FG(&cell.fg)) {
    return -1;
  }
  return cell.fg.indexed.idx;
}

int VtermScreen::BgIndexAt(int column, int row) const {
  VTermScreenCell cell;
  if (!Cell(column, row, &cell) || !VTERM_COLOR_IS_INDEXED(&cell.bg) ||
      VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)) {
    return -1;
  }
  return cell.bg.indexed.idx;
}

bool VtermScreen::BoldAt(int column, int row) const {
  VTermScreenCell cell;
  return Cell(column, row, &cell) && cell.attrs.bold;
}

bool VtermScreen::UnderlineAt(int column, int row) const {
  VTermScreenCell cell;
  return Cell(column, row, &cell) && cell.attrs.underline;
}

bool VtermScreen::ReverseAt(int column, int row) const {
  VTermScreenCell cell;
  return Cell(column, row, &cell) && cell.attrs.reverse;
}

// Fetches the cell once for all its properties. Off the screen it returns an untouched CellLook: a
// space, indexes of -1 and every flag false.
CellLook VtermScreen::LookAt(int column, int row) const {
  CellLook look;
  VTermScreenCell cell;
  if (!Cell(column, row, &cell)) return look;
  look.glyph = cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
  look.fg = ToRgb(screen_, cell.fg);
  look.bg = ToRgb(screen_, cell.bg);
  look.fg_default = VTERM_COLOR_IS_DEFAULT_FG(&cell.fg);
  look.bg_default = VTERM_COLOR_IS_DEFAULT_BG(&cell.bg);
  if (VTERM_COLOR_IS_INDEXED(&cell.fg) && !look.fg_default) look.fg_index = cell.fg.indexed.idx;
  if (VTERM_COLOR_IS_INDEXED(&cell.bg) && !look.bg_default) look.bg_index = cell.bg.indexed.idx;
  look.bold = cell.attrs.bold;
  look.underline = cell.attrs.underline != 0;
  look.reverse = cell.attrs.reverse;
  return look;
}

bool VtermScreen::FgDefaultAt(int column, int row) const {
  VTermScreenCell cell;
  return Cell(column, row, &cell) && VTERM_COLOR_IS_DEFAULT_FG(&cell.fg);
}

bool VtermScreen::BgDefaultAt(int column, int row) const {
  VTermScreenCell cell;
  return Cell(column, row, &cell) && VTERM_COLOR_IS_DEFAULT_BG(&cell.bg);
}

int VtermScreen::CursorColumn() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col + 1;
}

int VtermScreen::CursorRow() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row + 1;
}

// The pen is what the next character written would get, not the look of any cell. Both colours
// must carry the default flag, so an explicitly set colour that looks the same does not count;
// bold, reverse and blink must be off.
bool VtermScreen::PenIsDefault() const {
  VTermState* state = vterm_obtain_state(vt_);
  VTermValue fg, bg, bold, reverse, blink;
  vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &fg);
  vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &bg);
  vterm_state_get_penattr(state, VTERM_ATTR_BOLD, &bold);
  vterm_state_get_penattr(state, VTERM_ATTR_REVERSE, &reverse);
  vterm_state_get_penattr(state, VTERM_ATTR_BLINK, &blink);
  return VTERM_COLOR_IS_DEFAULT_FG(&fg.color) && VTERM_COLOR_IS_DEFAULT_BG(&bg.color) &&
         !bold.boolean && !reverse.boolean && !blink.boolean;
}

}  // namespace quelt::testing
