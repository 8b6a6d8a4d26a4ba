/*
 * Paints the key help over a whole canvas in one pass: a blank fill, the title on row 1, a frame
 * if there is room, the entries of a constant table, and the legend on the last row. The table
 * alone sets wording and order. Nothing is kept between calls, and there is no scrolling, so
 * entries that run past the bottom are left out.
 */
#include "player/help_screen.h"

#include <algorithm>
#include <string>

#include "machine/console.h"
#include "player/status_frame.h"
#include "tui/screen_primitives.h"

namespace quelt::player {

namespace {

// A heading (no key) or a key and what it does.
struct HelpLine {
  const char* key;
  const char* what;
};

// With the blank line before the second and third headings, these 19 entries take rows 3 to 23,
// exactly the inside of the frame on a 25-row screen. One more entry would push the last one off.
constexpr HelpLine kHelp[] = {
    {nullptr, "Every view"},
    {"Esc, Q, Ctrl+C", "Stop"},
    {"Space", "Pause; Space again goes on"},
    {"Left, Right", "Previous or next order of the subsong that plays"},
    {", .", "Back or forward 5 seconds"},
    {"< >", "Back or forward 30 seconds"},
    {"+ -", "Volume up or down by 2 dB"},
    {"1-9, 0", "Mute channel 1-10, or sound it again"},
    {"s, a digit", "Play that channel alone (the same again: every channel)"},
    {"u", "Every channel sounds again"},
    {"n, p", "Next or previous file (p on the first: its start again)"},
    {"F1, ?, h", "This help; any key goes back"},
    {"Tab", "Next view: channels, pattern, samples and instruments, message"},
    {nullptr, "Channel and pattern views"},
    {"Up, Down", "Previous or next subsong (PgUp, PgDn too)"},
    {nullptr, "Samples and instruments, song message"},
    {"Up, Down", "Scroll by a line"},
    {"PgUp, PgDn", "Scroll by a page"},
    {"Home, End", "The first or the last line"},
};

constexpr int kKeyColumnWidth = 16;
constexpr uint8_t kHeadingAttr = 0x1B;

}  // namespace

void DrawHelpScreen(CellGrid& canvas, const StatusView& view) {
  const int width = canvas.Columns(), rows = canvas.Rows();
  canvas.Fill(1, 1, width, rows, ' ', kValueAttr);
  DrawTitleLine(canvas, view, 1);
  // The panels' frame where there is room for it and a line or more inside.
  const bool framed = width >= kScreenColumns && rows >= 6;
  if (framed)
    DrawBoxOn(canvas.View(), 1, 2, static_cast<uint8_t>(width), static_cast<uint8_t>(rows - 1));
  const int left = framed ? 4 : 2;
  const int right = framed ? width - 3 : width - 1;
  int row = framed ? 3 : 2;
  // Keeps the legend's row free, and the frame's bottom line too when there is one: 23 or 24 of 25
  // rows.
  const int last = framed ? rows - 2 : rows - 1;
  for (const HelpLine& line : kHelp) {
    if (row > last) break;
    if (line.key == nullptr) {
      // A blank line before every heading but the first, where there is room.
      if (row > (framed ? 3 : 2) && row + 1 <= last) ++row;
      canvas.PutText(left, row, line.what, kHeadingAttr, right - left + 1);
    } else {
      canvas.PutText(left + 2, row, line.key, kLabelAttr, kKeyColumnWidth);
      // On 80 framed columns the text starts at column 22 and gets 56; unframed, the width would
      // turn negative below 20 columns without the max.
      canvas.PutText(left + 2 + kKeyColumnWidth, row, line.what, kValueAttr,
                     std::max(0, right - left - 1 - kKeyColumnWidth));
    }
    ++row;
  }
  DrawLegend(canvas, {{"Any key", " goes back to the song", " goes back", "Any key", " back"}},
             rows);
}

}  // namespace quelt::player
