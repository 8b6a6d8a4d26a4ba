#include "player/list_screen.h"

#include <algorithm>
#include <string>
#include <utility>

#include "machine/console.h"
#include "machine/cp437.h"
#include "player/status_frame.h"
#include "tui/screen_primitives.h"

namespace quelt::player {

namespace {

// The header panel takes rows 2-8 of a framed screen; the list's frame is under it.
constexpr int kListFrameTop = 9;

// Names numbered from 1 under a heading that counts them; trailing empty slots
// are left out, empty ones between are kept (their numbers are the module's).
void AddNames(std::vector<ListLine>& lines, const char* what,
              const std::vector<std::string>& names) {
  size_t count = names.size();
  while (count > 0 && names[count - 1].find_first_not_of(' ') == std::string::npos) --count;
  if (!lines.empty()) lines.push_back({});
  lines.push_back({std::string(what) + " (" + std::to_string(names.size()) + ")", true});
  const int digits = names.size() >= 100 ? 3 : 2;
  for (size_t i = 0; i < count; ++i) {
    std::string line = " ";
    line += TwoDigits(static_cast<int>(i) + 1, digits);
    line += ' ';
    line += Utf8ToCp437(names[i], ' ');
    lines.push_back({std::move(line)});
  }
  if (count == 0) lines.push_back({" (none named)"});
}

// A line of the message broken into lines of `width` at most, at the last blank
// that fits where there is one.
void AddWrapped(std::vector<ListLine>& lines, std::string text, int width) {
  const size_t most = static_cast<size_t>(std::max(width, 1));
  while (text.size() > most) {
    size_t cut = text.rfind(' ', most);
    if (cut == std::string::npos || cut == 0) cut = most;
    lines.push_back({text.substr(0, cut)});
    text.erase(0, text[cut] == ' ' ? cut + 1 : cut);
  }
  lines.push_back({text});
}

std::vector<ListLine> MessageLines(const std::string& message, int width) {
  std::vector<ListLine> lines;
  if (message.empty()) return {{"This song carries no message."}};
  size_t start = 0;
  while (start <= message.size()) {
    size_t end = message.find_first_of("\r\n", start);
    if (end == std::string::npos) end = message.size();
    AddWrapped(lines, Utf8ToCp437(message.substr(start, end - start), ' '), width);
    // CR LF is one line break.
    if (end + 1 < message.size() && message[end] == '\r' && message[end + 1] == '\n') ++end;
    start = end + 1;
  }
  while (lines.size() > 1 && lines.back().text.find_first_not_of(' ') == std::string::npos)
    lines.pop_back();
  return lines;
}

const char* ViewName(ScreenView screen) {
  return screen == ScreenView::kMessage ? " Song message " : " Samples and instruments ";
}

}  // namespace

std::vector<ListLine> ListLines(const StatusView& view, int width) {
  if (view.screen == ScreenView::kMessage) return MessageLines(view.info.message, width);
  std::vector<ListLine> lines;
  if (view.info.instruments > 0) AddNames(lines, "Instruments", view.info.instrument_names);
  AddNames(lines, "Samples", view.info.sample_names);
  return lines;
}

ListArea ListAreaOf(int columns, int rows) {
  ListArea area;
  area.framed = columns >= kScreenColumns && rows >= kFullScreenRows;
  if (area.framed) {
    // Inside the frame, a blank column on either side.
    area.column = 4;
    area.row = kListFrameTop + 1;
    area.width = columns - 6;
    area.rows = rows - 1 - area.row;
  } else {
    // Under the title line, over the legend.
    area.column = 2;
    area.row = 2;
    area.width = columns - 2;
    area.rows = rows - 2;
  }
  area.width = std::max(area.width, 0);
  area.rows = std::max(area.rows, 0);
  return area;
}

int LastScroll(const StatusView& view, int columns, int rows) {
  const ListArea area = ListAreaOf(columns, rows);
  const int lines = static_cast<int>(ListLines(view, area.width).size());
  return std::max(lines - area.rows, 0);
}

void DrawList(CellGrid& canvas, const StatusView& view) {
  const ListArea area = ListAreaOf(canvas.Columns(), canvas.Rows());
  if (area.framed) {
    DrawBoxOn(canvas.View(), 1, kListFrameTop, static_cast<uint8_t>(canvas.Columns()),
              static_cast<uint8_t>(canvas.Rows() - 1));
    canvas.PutText(4, kListFrameTop, ViewName(view.screen), kLabelAttr);
  }
  const std::vector<ListLine> lines = ListLines(view, area.width);
  const int first = std::clamp(view.scroll, 0, LastScroll(view, canvas.Columns(), canvas.Rows()));
  for (int i = 0; i < area.rows && first + i < static_cast<int>(lines.size()); ++i) {
    const ListLine& line = lines[static_cast<size_t>(first + i)];
    canvas.PutText(area.column, area.row + i, line.text, line.heading ? kLabelAttr : kValueAttr,
                   area.width);
  }
  // More above or below: a mark at the frame's right, as far as there is one.
  if (area.framed && area.rows > 0) {
    const int right = canvas.Columns();
    if (first > 0) canvas.Put(right, area.row, 0x1E, kLabelAttr);
    if (first + area.rows < static_cast<int>(lines.size()))
      canvas.Put(right, area.row + area.rows - 1, 0x1F, kLabelAttr);
  }
}

}  // namespace quelt::player
