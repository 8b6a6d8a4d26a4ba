/*
 * Draws the title line and the key legend of a text screen onto a CellGrid, and supplies helpers
 * for padded text, numbers and labelled values. Columns count from 1. Each of the two lines is
 * first measured against the grid's width: the title falls back to a shorter text, the legend to
 * shorter wording. No state is kept between calls, so a line is worked out afresh from its
 * arguments.
 */
#include "player/status_frame.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "machine/cp437.h"
#include "player/status_screen.h"

namespace quelt::player {

std::string Padded(const std::string& text, size_t width) {
  std::string out = text.substr(0, std::min(text.size(), width));
  out.resize(width, ' ');
  return out;
}

// `digits` is a minimum, not a limit: 7 with 2 digits gives "07", 123 gives "123".
std::string TwoDigits(int n, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", digits, n);
  return buf;
}

// `width` covers label and value together. Only the value is converted from UTF-8, so the label
// must already be in the grid's character set.
void Field(CellGrid& canvas, int column, int row, const std::string& label,
           const std::string& value, int width) {
  canvas.PutText(column, row, label, kLabelAttr);
  int label_width = static_cast<int>(label.size());
  canvas.PutText(column + label_width, row, Utf8ToCp437(value, ' '), kValueAttr,
                 width - label_width);
}

namespace {

// What plays: the file of several, the subsong of a module that has several,
// and how.
std::string StateText(const StatusView& view) {
  std::string state =
      view.paused ? "PAUSED " : (view.settings.no_looping ? "Playing once " : "Looping ");
  const size_t subsongs = view.info.subsong_seconds.size();
  if (subsongs > 1)
    state = "subsong " + std::to_string(view.position.subsong + 1) + "/" +
            std::to_string(subsongs) + "  " + state;
  return view.playlist.empty() ? state : view.playlist + "  " + state;
}

enum class LegendForm { kLong, kShort, kTiny };

// The short form keeps the full key; only the tiny one changes it.
std::string_view KeyOf(const LegendItem& item, LegendForm form) {
  return form == LegendForm::kTiny ? item.tiny_key : item.key;
}

// What an item does in that form, with the blanks that follow it.
std::string WhatOf(const LegendItem& item, LegendForm form) {
  switch (form) {
    case LegendForm::kLong:
      return item.what;
    case LegendForm::kShort:
      return item.short_what;
    case LegendForm::kTiny:
      break;
  }
  return std::string(item.tiny_what) + " ";
}

// The columns the items take in that form, the last one's trailing blanks left out.
int LegendWidth(const std::vector<LegendItem>& items, LegendForm form) {
  int width = 0;
  for (const LegendItem& item : items) {
    const std::string what = WhatOf(item, form);
    width += static_cast<int>(KeyOf(item, form).size() + what.size());
    // Compared by address, so an equal item earlier in the list keeps its blanks. For "quit  "
    // this takes off 6 - 1 - 3 = 2; for a text of blanks alone npos wraps round and the whole
    // length goes.
    if (&item == &items.back())
      width -= static_cast<int>(what.size() - 1 - what.find_last_not_of(' '));
  }
  return width;
}

}  // namespace

void DrawTitleLine(CellGrid& canvas, const StatusView& view, int row) {
  const int width = canvas.Columns();
  std::string title = std::string(" DMP ") + QUELT_VERSION + "  \xFA  the module player of QUELT";
  std::string state = StateText(view);
  // `>=` keeps at least one blank between the long title and the state.
  if (static_cast<int>(title.size() + state.size()) >= width)
    title = std::string(" DMP ") + QUELT_VERSION;
  // Without this cut the unsigned subtraction below would wrap round to a huge padding width.
  if (static_cast<int>(state.size()) > width) state = state.substr(0, static_cast<size_t>(width));
  canvas.PutText(1, row, Padded(title, static_cast<size_t>(width) - state.size()) + state,
                 kTitleAttr);
}

void DrawLegend(CellGrid& canvas, const std::vector<LegendItem>& items, int row) {
  const int width = canvas.Columns();
  // The items start at column 2.
  LegendForm form = LegendForm::kLong;
  // The last column used is 1 + LegendWidth: on 80 columns, 79 fit. The tiny form is taken even
  // when it is too wide, and the loop below then drops items.
  while (form != LegendForm::kTiny && 1 + LegendWidth(items, form) > width)
    form = form == LegendForm::kLong ? LegendForm::kShort : LegendForm::kTiny;
  canvas.Fill(1, row, width, row, ' ', kTitleAttr);
  int column = 2;
  for (const LegendItem& item : items) {
    const std::string_view key = KeyOf(item, form);
    const std::string what = WhatOf(item, form);
    // The trailing blanks of an item need not fit.
    const std::string_view shown = std::string_view(what).substr(0, what.find_last_not_of(' ') + 1);
    // With 80 columns, 5 visible characters fit from column 76 but not from 77. The first item
    // that does not fit ends the legend, even if a later one is shorter.
    if (column + static_cast<int>(key.size() + shown.size()) - 1 > width) break;
    canvas.PutText(column, row, key, kKeyAttr);
    column += static_cast<int>(key.size());
    canvas.PutText(column, row, what, kTitleAttr);
    column += static_cast<int>(what.size());
  }
}

}  // namespace quelt::player
