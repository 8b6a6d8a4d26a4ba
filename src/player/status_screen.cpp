#include "player/status_screen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "machine/console.h"
#include "machine/cp437.h"
#include "player/help_screen.h"
#include "player/list_screen.h"
#include "player/pattern_screen.h"
#include "player/status_frame.h"
#include "tui/screen_primitives.h"

namespace quelt::player {

namespace {

constexpr uint8_t kMutedAttr = 0x4F;

void DrawLevels(CellGrid& canvas, const StatusView& view, int x1, int y1, int x2, int y2) {
  int width = x2 - x1 + 1;
  canvas.PutText(x1, y1, "Channels", kLabelAttr);
  // The voices mixed now, at the heading's right end where it has room.
  const std::string voices = std::to_string(view.position.voices) + " voices";
  if (width >= 10 + static_cast<int>(voices.size()))
    canvas.PutText(x2 + 1 - static_cast<int>(voices.size()), y1, voices, kDimAttr);
  int rows = y2 - y1;  // the rows under the heading
  int channels = static_cast<int>(view.shown_levels.size());
  if (channels == 0 || rows <= 0) return;
  int columns = (channels + rows - 1) / rows;
  while (columns > 1 && width / columns < 6) --columns;
  int entry = width / columns;
  int bar = entry - 4;
  for (int ch = 0; ch < channels && ch < columns * rows; ++ch) {
    int column = x1 + (ch / rows) * entry;
    int row = y1 + 1 + ch % rows;
    // A muted channel: its number on red, its bar says so.
    const bool muted = static_cast<size_t>(ch) < view.position.muted.size() &&
                       view.position.muted[static_cast<size_t>(ch)];
    canvas.PutText(column, row, TwoDigits(ch + 1), muted ? kMutedAttr : kDimAttr);
    if (muted) {
      canvas.PutText(column + 3, row, Padded("muted", static_cast<size_t>(std::max(bar, 0))),
                     kDimAttr);
      continue;
    }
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
  // The heading counts them: the instruments and their samples, or the samples.
  const SongInfo& info = view.info;
  const std::string heading = info.names_are_instruments
                                  ? "Instruments " + std::to_string(info.instruments) +
                                        ", samples " + std::to_string(info.samples)
                                  : "Samples " + std::to_string(info.samples);
  canvas.PutText(x1, y1, heading, kLabelAttr, x2 - x1 + 1);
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
    canvas.PutText(column + number_width + 1, row, Utf8ToCp437(names[i], ' '), kValueAttr,
                   entry - number_width - 2);
  }
}

}  // namespace

std::string FormatTime(double seconds) {
  // Written as a negation so that a NaN becomes 0 as well, not just a negative time.
  if (!(seconds > 0)) seconds = 0;
  // Fractions are cut, not rounded: 59.9 shows as "00:59", and 3725 as "1:02:05".
  long total = static_cast<long>(seconds);
  long hours = total / 3600;
  std::string mmss =
      TwoDigits(static_cast<int>(total / 60 % 60)) + ":" + TwoDigits(static_cast<int>(total % 60));
  if (hours == 0) return mmss;
  return std::to_string(hours) + ":" + mmss;
}

int LitCells(float level, int width) {
  // Silence, a negative level and NaN light nothing, and the logarithm below never sees zero.
  if (!(level > 0) || width <= 0) return 0;
  // A -40 dB .. 0 dB scale: quiet channels still move the bar.
  double db = 20.0 * std::log10(std::min(1.0, static_cast<double>(level)));
  // A level of 0.1 is -20 dB, half the scale, and lights 4 of 8 cells; 0.01 is -40 dB and lights
  // none. Levels above 1 were held to 0 dB.
  double fraction = std::clamp((db + 40.0) / 40.0, 0.0, 1.0);
  return static_cast<int>(std::lround(fraction * width));
}

namespace {

// With several files, the keys that move among them, before the volume's (the
// last item, whose blanks after it are left out).
void AddFileKeys(std::vector<LegendItem>& items, const StatusView& view) {
  if (view.playlist.empty()) return;
  items.insert(items.end() - 1, {"N P", " Next/previous file   ", " File  ", "NP", " File"});
}

// The channel view's keys: the subsong keys for a module that has several.
std::vector<LegendItem> ChannelLegend(const StatusView& view) {
  std::vector<LegendItem> items = {
      {"Esc/Q", " Stop   ", " Stop  ", "Esc/Q", " Stop"},
      {"F1/?", " Help   ", " Help  ", "?", " Help"},
      {"Tab", " Next view   ", " View  ", "Tab", " View"},
      {"Space", " Pause   ", " Pause  ", "Spc", " Pause"},
      {"\x1B \x1A", " Previous/next order   ", " Order  ", "\x1B\x1A", " Order"},
      {"\x18 \x19", " Subsong   ", " Subsong  ", "\x18\x19", " Subsong"},
      {", . < >", " Back/forward 5 s, 30 s   ", " 5/30 s  ", ",.<>", " 5/30s"},
      {"+ -", " Volume", " Volume", "+-", " Vol"}};
  if (view.info.subsong_seconds.size() < 2) items.erase(items.begin() + 5);
  AddFileKeys(items, view);
  return items;
}

// A list view's keys: the cursor keys scroll it.
std::vector<LegendItem> ListLegend(const StatusView& view) {
  std::vector<LegendItem> items = {
      {"Esc/Q", " Stop   ", " Stop  ", "Esc/Q", " Stop"},
      {"F1/?", " Help   ", " Help  ", "?", " Help"},
      {"Tab", " Next view   ", " View  ", "Tab", " View"},
      {"\x18 \x19 PgUp PgDn", " Scroll   ", " Scroll  ", "\x18\x19", " Scroll"},
      {"Space", " Pause   ", " Pause  ", "Spc", " Pause"},
      {"\x1B \x1A", " Order   ", " Order  ", "\x1B\x1A", " Order"},
      {", . < >", " Back/forward 5 s, 30 s   ", " 5/30 s  ", ",.<>", " 5/30s"},
      {"+ -", " Volume", " Volume", "+-", " Vol"}};
  AddFileKeys(items, view);
  return items;
}

std::string PositionText(const StatusView& view, size_t width) {
  const SongPosition& pos = view.position;
  int rows_in_pattern = std::max(pos.rows_in_pattern, 1);
  std::string orders =
      TwoDigits(pos.order, 3) + "/" + TwoDigits(std::max(view.info.orders - 1, 0), 3);
  std::string row = TwoDigits(pos.row) + "/" + TwoDigits(rows_in_pattern - 1);
  std::string pattern = TwoDigits(pos.pattern, 3);
  // The pattern with the last pattern's number, as the order with the last order's.
  std::string patterns = pattern + "/" + TwoDigits(std::max(view.info.patterns - 1, 0), 3);
  std::string long_form = orders + "  Pattern " + patterns + "  Row " + row;
  if (long_form.size() <= width) return long_form;
  long_form = orders + "  Pat " + patterns + "  Row " + row;
  if (long_form.size() <= width) return long_form;
  std::string short_form = orders + " Pat " + pattern + " Row " + row;
  if (short_form.size() <= width) return short_form;
  return orders + " Row " + row;
}

// Into the subsong playing, and its length.
std::string TimeText(const StatusView& view) {
  const std::vector<double>& lengths = view.info.subsong_seconds;
  const size_t subsong = static_cast<size_t>(std::max(view.position.subsong, 0));
  // A subsong without a known length shows "00:00" as its length.
  const double length = subsong < lengths.size() ? lengths[subsong] : 0;
  return FormatTime(view.position.seconds) + " / " + FormatTime(length);
}

std::string SpeedText(const StatusView& view) {
  return std::to_string(view.position.speed) + " / " + std::to_string(view.position.tempo) + " BPM";
}

std::string VolumeText(const StatusView& view) {
  char volume[32];
  // A hundred millibel are one decibel: -150 gives "-1.5 dB". The sign is written for zero too, as
  // "+0.0 dB".
  std::snprintf(volume, sizeof volume, "%+.1f dB",
                (view.settings.GainMillibel() + view.volume_offset_mb) / 100.0);
  return volume;
}

std::string OutputText(const StatusView& view, size_t width) {
  const PlayerSettings& s = view.settings;
  std::string rate = std::to_string(s.sample_rate) + " Hz " + (s.mono ? "mono" : "stereo");
  std::string interpolation = s.quality ? "8-tap sinc" : "cubic";
  std::string separation = std::to_string(s.separation) + "%";
  std::string long_form = rate + ", " + interpolation + " interpolation, separation " + separation;
  if (long_form.size() <= width) return long_form;
  std::string short_form = rate + ", " + interpolation + ", " + separation;
  if (short_form.size() <= width) return short_form;
  return rate;
}

// The background of the screen (what stays the same while a song plays) or the
// changes drawn over it (what moves: the state, position, speed, volume, time
// and the levels).
enum class Pass { kBackground, kChanges };

// The title line and the song's panel at the top of the 80-column screen.
void DrawHeader(CellGrid& canvas, const StatusView& view, Pass pass) {
  const SongInfo& info = view.info;
  if (pass == Pass::kBackground) {
    // Across the grid: 80 columns but in the wider grids of the other views.
    DrawBoxOn(canvas.View(), 1, 2, static_cast<uint8_t>(std::min(canvas.Columns(), 255)), 8);
    Field(canvas, 4, 3, "File     : ", view.file_name, 44);
    Field(canvas, 4, 4, "Title    : ", info.title, 44);
    Field(canvas, 4, 5, "Format   : ", info.format, 44);
    Field(canvas, 49, 3, "Channels : ", std::to_string(info.channels), 29);
    Field(canvas, 4, 7, "Tracker  : ", info.tracker.empty() ? "unknown" : info.tracker, 44);
    Field(canvas, 49, 7, "Output   : ", OutputText(view, 29 - 11), 29);
    return;
  }
  DrawTitleLine(canvas, view, 1);
  Field(canvas, 49, 4, "Speed    : ", SpeedText(view), 29);
  Field(canvas, 49, 5, "Volume   : ", VolumeText(view), 29);
  Field(canvas, 4, 6, "Order    : ", PositionText(view, 44 - 11), 44);
  Field(canvas, 49, 6, "Time     : ", TimeText(view), 29);
}

// The panels of the 80-column screen: a title line, the song's panel, the
// channel levels beside the instrument names, the key legend on the last row.
void DrawFullScreen(CellGrid& canvas, const StatusView& view, Pass pass) {
  const int rows = canvas.Rows();
  const int bottom = rows - 1;
  DrawHeader(canvas, view, pass);
  if (pass == Pass::kBackground) {
    DrawBoxOn(canvas.View(), 1, 9, 44, static_cast<uint8_t>(bottom));
    DrawBoxOn(canvas.View(), 45, 9, 80, static_cast<uint8_t>(bottom));
    DrawNames(canvas, view, 48, 10, 77, bottom - 1);
    DrawLegend(canvas, ChannelLegend(view), rows);
    return;
  }
  DrawLevels(canvas, view, 4, 10, 41, bottom - 1);
}

// The pattern view: under the song's panel where there is room for it, else
// under the title line alone; the rows move with the song.
void DrawPatternScreen(CellGrid& canvas, const StatusView& view, Pass pass) {
  const bool framed = PatternAreaOf(canvas.Columns(), canvas.Rows(), view.info.channels).framed;
  if (framed) {
    DrawHeader(canvas, view, pass);
  } else if (pass == Pass::kChanges) {
    DrawTitleLine(canvas, view, 1);
  } else {
    canvas.Fill(1, 1, canvas.Columns(), canvas.Rows(), ' ', kValueAttr);
  }
  if (pass == Pass::kChanges) {
    DrawPatternRows(canvas, view);
    return;
  }
  DrawPatternBackground(canvas, view);
  DrawLegend(canvas, ChannelLegend(view), canvas.Rows());
}

// A list view: under the song's panel where there is room for it, else under
// the title line alone; its lines and keys stay while the song plays.
void DrawListScreen(CellGrid& canvas, const StatusView& view, Pass pass) {
  const bool framed = ListAreaOf(canvas.Columns(), canvas.Rows()).framed;
  if (framed) {
    DrawHeader(canvas, view, pass);
  } else if (pass == Pass::kChanges) {
    DrawTitleLine(canvas, view, 1);
  } else {
    canvas.Fill(1, 1, canvas.Columns(), canvas.Rows(), ' ', kValueAttr);
  }
  if (pass == Pass::kChanges) return;
  DrawList(canvas, view);
  DrawLegend(canvas, ListLegend(view), canvas.Rows());
}

// A screen smaller than the panels need: one line a part, without frames, the
// parts chosen by their importance (file, title, position and time first) and
// shown in the panels' order; rows to spare show the channel levels and the
// instrument names.
void DrawCompactScreen(CellGrid& canvas, const StatusView& view, Pass pass) {
  const int width = canvas.Columns(), rows = canvas.Rows();
  const bool background = pass == Pass::kBackground;
  if (background) canvas.Fill(1, 1, width, rows, ' ', kValueAttr);
  const SongInfo& info = view.info;
  enum Part {
    kTitleLine,
    kFile,
    kTitle,
    kFormat,
    kChannels,
    kSpeed,
    kVolume,
    kOrder,
    kTime,
    kOutput,
    kLegend,
    kPartCount
  };
  // From the most important part down.
  static constexpr Part kImportance[] = {kFile,   kTitle,    kOrder, kTime,   kTitleLine, kLegend,
                                         kVolume, kChannels, kSpeed, kFormat, kOutput};
  bool shown[kPartCount] = {};
  int lines = std::min(rows, static_cast<int>(std::size(kImportance)));
  for (int i = 0; i < lines; ++i) shown[kImportance[i]] = true;

  const int value_width = std::max(0, width - 1 - 11);
  int row = 1;
  if (shown[kTitleLine] && !background) DrawTitleLine(canvas, view, row);
  if (shown[kTitleLine]) ++row;
  // A part's row is taken in both passes; it is drawn in the one it belongs to.
  auto field = [&](Part part, bool changes, const char* label, auto value) {
    if (!shown[part]) return;
    if (changes != background) Field(canvas, 2, row, label, value(), width - 1);
    ++row;
  };
  const size_t value_size = static_cast<size_t>(value_width);
  field(kFile, false, "File     : ", [&] { return view.file_name; });
  field(kTitle, false, "Title    : ", [&] { return info.title; });
  field(kFormat, false, "Format   : ", [&] { return info.format; });
  field(kChannels, false, "Channels : ", [&] { return std::to_string(info.channels); });
  field(kSpeed, true, "Speed    : ", [&] { return SpeedText(view); });
  field(kVolume, true, "Volume   : ", [&] { return VolumeText(view); });
  field(kOrder, true, "Order    : ", [&] { return PositionText(view, value_size); });
  field(kTime, true, "Time     : ", [&] { return TimeText(view); });
  field(kOutput, false, "Output   : ", [&] { return OutputText(view, value_size); });
  int last = rows;  // the row above the legend
  if (shown[kLegend] && background) DrawLegend(canvas, ChannelLegend(view), last);
  if (shown[kLegend]) --last;

  // What is left: the levels (a heading and a row a channel), then the names.
  int left = last - row + 1;
  if (left >= 2) {
    int channel_rows = std::min(left - 1, static_cast<int>(view.shown_levels.size()));
    int names_left = left - channel_rows - 1;
    if (names_left < 2) channel_rows = left - 1;
    if (!background) DrawLevels(canvas, view, 2, row, std::min(width - 1, 40), row + channel_rows);
    row += channel_rows + 1;
    left = last - row + 1;
    if (left >= 2 && background) DrawNames(canvas, view, 2, row, width - 1, last);
  }
}

}  // namespace

bool IsListView(ScreenView screen) {
  return screen == ScreenView::kNames || screen == ScreenView::kMessage;
}

ScreenView NextView(ScreenView screen) {
  switch (screen) {
    case ScreenView::kChannels:
      return ScreenView::kPattern;
    case ScreenView::kPattern:
      return ScreenView::kNames;
    case ScreenView::kNames:
      return ScreenView::kMessage;
    case ScreenView::kMessage:
      break;
  }
  return ScreenView::kChannels;
}

std::pair<int, int> StatusGridSize(int terminal_columns, int terminal_rows, int screen_rows) {
  // The lower bound of 1 gives a usable grid even when the terminal's size is reported as 0.
  const int columns = std::clamp(terminal_columns, 1, kScreenColumns);
  // Any value other than 50 means 25 rows: a terminal of 120 by 40 gets 80 by 25, or 80 by 40 with
  // 50.
  const int most = screen_rows == 50 ? 50 : 25;
  int rows = std::clamp(terminal_rows, 1, most);
  return {columns, rows};
}

std::pair<int, int> ViewGridSize(const StatusView& view, int terminal_columns, int terminal_rows,
                                 int screen_rows) {
  if (view.screen == ScreenView::kChannels && !view.help)
    return StatusGridSize(terminal_columns, terminal_rows, screen_rows);
  // The frames' corners are placed by byte-sized coordinates.
  constexpr int kMost = 255;
  return {std::clamp(terminal_columns, 1, kMost), std::clamp(terminal_rows, 1, kMost)};
}

namespace {

void DrawPass(CellGrid& canvas, const StatusView& view, Pass pass) {
  // The help stands still but for the song's state on the title line.
  if (view.help) {
    if (pass == Pass::kBackground) {
      DrawHelpScreen(canvas, view);
    } else {
      DrawTitleLine(canvas, view, 1);
    }
    return;
  }
  if (view.screen == ScreenView::kPattern) {
    DrawPatternScreen(canvas, view, pass);
  } else if (IsListView(view.screen)) {
    DrawListScreen(canvas, view, pass);
  } else if (canvas.Columns() >= kScreenColumns && canvas.Rows() >= kFullScreenRows) {
    DrawFullScreen(canvas, view, pass);
  } else {
    DrawCompactScreen(canvas, view, pass);
  }
}

}  // namespace

void DrawStatusScreen(CellGrid& canvas, const StatusView& view) {
  // The background must come first, as the compact one blanks the whole grid.
  DrawStatusBackground(canvas, view);
  DrawStatusChanges(canvas, view);
}

void DrawStatusBackground(CellGrid& canvas, const StatusView& view) {
  DrawPass(canvas, view, Pass::kBackground);
}

void DrawStatusChanges(CellGrid& canvas, const StatusView& view) {
  DrawPass(canvas, view, Pass::kChanges);
}

}  // namespace quelt::player
