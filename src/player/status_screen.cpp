#include "player/status_screen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "terminal/cp437.h"
#include "tui/screen_primitives.h"

namespace quelt::player {

namespace {

constexpr uint8_t kTitleAttr = 0x3F;
constexpr uint8_t kLabelAttr = 0x1E;
constexpr uint8_t kValueAttr = 0x1F;
constexpr uint8_t kDimAttr = 0x17;
constexpr uint8_t kKeyAttr = 0x3E;

std::string Padded(const std::string& text, size_t width) {
  std::string out = text.substr(0, std::min(text.size(), width));
  out.resize(width, ' ');
  return out;
}

std::string TwoDigits(int n, int digits = 2) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", digits, n);
  return buf;
}

void Field(CellGrid& canvas, int column, int row, const std::string& label,
           const std::string& value, int width) {
  canvas.PutText(column, row, label, kLabelAttr);
  int label_width = static_cast<int>(label.size());
  canvas.PutText(column + label_width, row, Utf8ToCp437(value), kValueAttr, width - label_width);
}

void DrawLevels(CellGrid& canvas, const StatusView& view, int x1, int y1, int x2, int y2) {
  canvas.PutText(x1, y1, "Channels", kLabelAttr);
  int rows = y2 - y1;  // the rows under the heading
  int width = x2 - x1 + 1;
  int channels = static_cast<int>(view.shown_levels.size());
  if (channels == 0 || rows <= 0) return;
  int columns = (channels + rows - 1) / rows;
  while (columns > 1 && width / columns < 6) --columns;
  int entry = width / columns;
  int bar = entry - 4;
  for (int ch = 0; ch < channels && ch < columns * rows; ++ch) {
    int column = x1 + (ch / rows) * entry;
    int row = y1 + 1 + ch % rows;
    canvas.PutText(column, row, TwoDigits(ch + 1), kDimAttr);
    int lit = LitCells(view.shown_levels[ch], bar);
    for (int i = 0; i < bar; ++i) {
      uint8_t attr = 0x19;
      uint8_t glyph = 0xFA;
      if (i < lit) {
        glyph = 0xFE;
        attr = i < bar * 6 / 10 ? 0x1A : (i < bar * 85 / 100 ? 0x1E : 0x1C);
      }
      canvas.Put(column + 3 + i, row, glyph, attr);
    }
  }
}

void DrawNames(CellGrid& canvas, const StatusView& view, int x1, int y1, int x2, int y2) {
  canvas.PutText(x1, y1, view.info.names_are_instruments ? "Instruments" : "Samples", kLabelAttr);
  std::vector<std::string> names = view.info.names;
  while (!names.empty() && names.back().find_first_not_of(' ') == std::string::npos) {
    names.pop_back();
  }
  int rows = y2 - y1;
  int width = x2 - x1 + 1;
  if (rows <= 0 || names.empty()) return;
  int count = static_cast<int>(names.size());
  int columns = std::min(3, (count + rows - 1) / rows);
  int entry = width / columns;
  int number_width = count >= 100 ? 3 : 2;
  for (int i = 0; i < count && i < columns * rows; ++i) {
    int column = x1 + (i / rows) * entry;
    int row = y1 + 1 + i % rows;
    canvas.PutText(column, row, TwoDigits(i + 1, number_width), kDimAttr);
    canvas.PutText(column + number_width + 1, row, Utf8ToCp437(names[i]), kValueAttr,
                   entry - number_width - 2);
  }
}

}  // namespace

std::string Utf8ToCp437(std::string_view utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    uint8_t b = static_cast<uint8_t>(utf8[i]);
    char32_t cp = 0;
    int extra = 0;
    if (b < 0x80) {
      cp = b;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F, extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F, extra = 2;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07, extra = 3;
    } else {
      cp = 0xFFFD;
    }
    ++i;
    for (int k = 0; k < extra; ++k, ++i) {
      if (i >= utf8.size() || (static_cast<uint8_t>(utf8[i]) & 0xC0) != 0x80) {
        cp = 0xFFFD;
        break;
      }
      cp = (cp << 6) | (static_cast<uint8_t>(utf8[i]) & 0x3F);
    }
    if (cp < 0x20 || cp == 0x7F) {
      out.push_back(' ');
      continue;
    }
    int code = UnicodeToCp437(cp);
    out.push_back(code < 0 ? '?' : static_cast<char>(code));
  }
  return out;
}

std::string FormatTime(double seconds) {
  if (!(seconds > 0)) seconds = 0;
  long total = static_cast<long>(seconds);
  long hours = total / 3600;
  std::string mmss =
      TwoDigits(static_cast<int>(total / 60 % 60)) + ":" + TwoDigits(static_cast<int>(total % 60));
  if (hours == 0) return mmss;
  return std::to_string(hours) + ":" + mmss;
}

int LitCells(float level, int width) {
  if (!(level > 0) || width <= 0) return 0;
  // A -40 dB .. 0 dB scale: quiet channels still move the bar.
  double db = 20.0 * std::log10(std::min(1.0, static_cast<double>(level)));
  double fraction = std::clamp((db + 40.0) / 40.0, 0.0, 1.0);
  return static_cast<int>(std::lround(fraction * width));
}

void DrawStatusScreen(CellGrid& canvas, const StatusView& view) {
  const int rows = canvas.Rows();
  const SongInfo& info = view.info;
  const SongPosition& pos = view.position;
  const PlayerSettings& s = view.settings;

  std::string title = std::string(" DMP ") + QUELT_VERSION + "  \xFA  the module player of QUELT";
  std::string state = view.paused ? "PAUSED " : (s.no_looping ? "Playing once " : "Looping ");
  canvas.PutText(1, 1, Padded(title, 80 - state.size()) + state, kTitleAttr);

  DrawBoxOn(canvas.View(), 1, 2, 80, 8);
  Field(canvas, 4, 3, "File     : ", view.file_name, 44);
  Field(canvas, 4, 4, "Title    : ", info.title, 44);
  Field(canvas, 4, 5, "Format   : ", info.format, 44);
  Field(canvas, 49, 3, "Channels : ", std::to_string(info.channels), 29);
  Field(canvas, 49, 4,
        "Speed    : ", std::to_string(pos.speed) + " / " + std::to_string(pos.tempo) + " BPM", 29);
  char volume[32];
  std::snprintf(volume, sizeof volume, "%+.1f dB",
                (s.GainMillibel() + view.volume_offset_mb) / 100.0);
  Field(canvas, 49, 5, "Volume   : ", volume, 29);

  int rows_in_pattern = std::max(pos.rows_in_pattern, 1);
  std::string where = TwoDigits(pos.order, 3) + "/" + TwoDigits(std::max(info.orders - 1, 0), 3) +
                      "  Pattern " + TwoDigits(pos.pattern, 3) + "  Row " + TwoDigits(pos.row) +
                      "/" + TwoDigits(rows_in_pattern - 1);
  Field(canvas, 4, 6, "Order    : ", where, 44);
  Field(canvas, 49, 6,
        "Time     : ", FormatTime(pos.seconds) + " / " + FormatTime(info.duration_seconds), 29);
  std::string mode = std::to_string(s.sample_rate) + " Hz " + (s.mono ? "mono" : "stereo") + ", " +
                     (s.quality ? "8-tap sinc" : "cubic") + " interpolation, separation " +
                     std::to_string(s.separation) + "%";
  Field(canvas, 4, 7, "Output   : ", mode, 74);

  int bottom = rows - 1;
  DrawBoxOn(canvas.View(), 1, 9, 44, static_cast<uint8_t>(bottom));
  DrawBoxOn(canvas.View(), 45, 9, 80, static_cast<uint8_t>(bottom));
  DrawLevels(canvas, view, 4, 10, 41, bottom - 1);
  DrawNames(canvas, view, 48, 10, 77, bottom - 1);

  canvas.Fill(1, rows, 80, rows, ' ', kTitleAttr);
  int column = 2;
  struct Legend {
    const char* key;
    const char* what;
  };
  const Legend legend[] = {{"Esc/Q", " Stop   "},
                           {"Space", " Pause   "},
                           {"\x1B \x1A", " Previous/next order   "},
                           {"+ -", " Volume"}};
  for (const Legend& item : legend) {
    std::string key = item.key;
    canvas.PutText(column, rows, key, kKeyAttr);
    column += static_cast<int>(key.size());
    canvas.PutText(column, rows, item.what, kTitleAttr);
    column += static_cast<int>(std::string(item.what).size());
  }
}

}  // namespace quelt::player
