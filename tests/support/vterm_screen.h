// A terminal emulator (libvterm) for reading back what was sent to a terminal:
// cells as code page 437 codes with their colours, the cursor and the modes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

namespace quelt::testing {

struct Rgb8 {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb8&) const = default;
};

// What the emulated terminal answers beyond libvterm's own answers (cursor
// position, device attributes, DECRQSS with the colours it keeps).
struct VtermAnswers {
  bool any = true;             // false: a terminal that answers nothing at all
  bool status_strings = true;  // false: DECRQSS answers are dropped
  bool palette = false;        // OSC 4 sets and reports colours, OSC 104 resets them
  // false: a terminal without left and right margins (DECRQM 69 answered as an
  // unknown mode).
  bool left_right_margins = true;
};

// Everything about one cell, read at once (the accessors below read one thing each).
struct CellLook {
  char32_t glyph = U' ';
  Rgb8 fg, bg;        // through the palette
  int fg_index = -1;  // the colour index when given as one, else -1
  int bg_index = -1;
  bool fg_default = false, bg_default = false;
  bool bold = false, underline = false, reverse = false;
};

class VtermScreen {
 public:
  VtermScreen(int columns = 80, int rows = 25);
  ~VtermScreen();
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  void Feed(std::string_view bytes);
  void SetAnswers(VtermAnswers answers) { answers_ = answers; }
  // false: a terminal whose character set is not UTF-8 (bytes 0xA0-0xFF are
  // Latin-1, 0x80-0x9F controls).
  void SetUtf8(bool utf8);
  void Resize(int columns, int rows);
  // What the emulated terminal answered (cursor position reports ...) since the last call.
  std::string TakeReplies();

  int Columns() const { return columns_; }
  int Rows() const { return rows_; }

  // Cells, 1-based. The Unicode character shown (a blank is U+0020).
  char32_t CodepointAt(int column, int row) const;
  // The code page 437 code whose glyph is shown (a blank gives 0x20), or -1.
  int Cp437At(int column, int row) const;
  // A row's cells as code page 437 ('?' for a character without a code).
  std::string RowText(int row) const;
  // Colours as RGB (indexed colours through the emulator's palette).
  Rgb8 FgAt(int column, int row) const;
  Rgb8 BgAt(int column, int row) const;
  // The colour index (0-255) when the cell's colour was given as one, else -1.
  int FgIndexAt(int column, int row) const;
  int BgIndexAt(int column, int row) const;
  bool FgDefaultAt(int column, int row) const;
  bool BoldAt(int column, int row) const;
  bool UnderlineAt(int column, int row) const;
  bool ReverseAt(int column, int row) const;
  CellLook LookAt(int column, int row) const;
  // Palette entry n (0-15) as OSC 4 left it.
  Rgb8 PaletteColour(int n) const;
  // OSC 4 colour settings seen, and OSC 104 resets seen.
  int PaletteSets() const { return palette_sets_; }
  int PaletteResets() const { return palette_resets_; }
  bool BgDefaultAt(int column, int row) const;
  // True when the text of the screen contains needle (code page 437 bytes).
  bool Contains(std::string_view cp437_needle) const;

  int CursorColumn() const;  // 1-based
  int CursorRow() const;
  bool CursorVisible() const { return cursor_visible_; }
  bool CursorBlink() const { return cursor_blink_; }
  int CursorShape() const {
    return cursor_shape_;
  }  // VTERM_PROP_CURSORSHAPE_*: 1 block, 2 underline
  bool AltScreen() const { return alt_screen_; }
  // The current pen has the default colours and no attributes.
  bool PenIsDefault() const;

  // libvterm callbacks
  void OnTermProp(int prop, const void* value);
  void OnOutput(const char* bytes, size_t length) { replies_.append(bytes, length); }
  void OnOsc(std::string_view command);

 private:
  bool Cell(int column, int row, void* cell) const;
  VTerm* vt_;
  VTermScreen* screen_;
  int columns_, rows_;
  std::string replies_;
  bool utf8_ = true;
  std::string held_;  // the start of a UTF-8 character the last Feed ended in
  VtermAnswers answers_;
  Rgb8 default_palette_[16];
  int palette_sets_ = 0, palette_resets_ = 0;
  bool cursor_visible_ = true;
  bool cursor_blink_ = true;
  int cursor_shape_ = 1;
  bool alt_screen_ = false;
};

}  // namespace quelt::testing
