#include "player/song.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <libopenmpt/libopenmpt.hpp>
#include <libopenmpt/libopenmpt_ext.hpp>
#include <new>
#include <ostream>
#include <streambuf>

#include "base/ascii.h"
#include "player/module_text.h"
#include "player/packed_module.h"
#include "player/song_content.h"

namespace quelt::player {

namespace {

// libopenmpt reports warnings about odd files on a log stream; the player has
// its own one-line messages, so the log goes nowhere.
class NullBuffer : public std::streambuf {
 protected:
  int overflow(int ch) override { return ch; }
};

// A DOS-style caller may name a file in another case than it has on disk
// ("SONG.MOD" for song.mod). When the exact name does not exist and exactly one
// entry of its directory matches it without regard to case, that entry is used.
std::string FindIgnoringCase(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string wanted = LowerAscii(name);
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return "";
  std::string found;
  int matches = 0;
  while (dirent* e = readdir(d)) {
    if (LowerAscii(e->d_name) == wanted) {
      found = e->d_name;
      ++matches;
    }
  }
  closedir(d);
  if (matches != 1) return "";
  return slash == std::string::npos ? found : dir + found;
}

// A packed file (found by its first bytes) is unpacked as it is read; `name`
// is what the messages call the file.
bool ReadWholeFile(const std::string& path, const std::string& name, std::vector<char>& data,
                   std::string& note, std::string& error) {
  // Without waiting: opening a FIFO would wait for a writer, and what is not a
  // regular file is refused below before anything is read.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = "cannot open " + name + ": " + std::strerror(errno);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = name + " is not a module file (not a regular file)";
    close(fd);
    return false;
  }
  if (static_cast<uint64_t>(st.st_size) > kMaxModuleBytes) {
    error = name + " is too large for a module file (" + std::to_string(st.st_size) +
            " bytes; the most taken is " + std::to_string(kMaxModuleBytes >> 20) + " MiB)";
    close(fd);
    return false;
  }
  char head[kPackedHeadBytes];
  const ssize_t head_size = pread(fd, head, sizeof head, 0);
  if (head_size > 0 && IsPacked(std::string_view(head, static_cast<size_t>(head_size)))) {
    UnpackedModule unpacked;
    const bool ok = UnpackModule(fd, {}, name, unpacked, error);
    close(fd);
    data = std::move(unpacked.bytes);
    note = std::move(unpacked.note);
    return ok;
  }
  try {
    data.resize(static_cast<size_t>(st.st_size));
  } catch (const std::bad_alloc&) {
    error = "not enough memory to read " + name;
    close(fd);
    return false;
  }
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = read(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = "cannot read " + name + ": " + (n < 0 ? std::strerror(errno) : "file shrank");
      close(fd);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  close(fd);
  return true;
}

// A packed module from standard input, its first bytes read already in `data`:
// unpacked from them and the rest of the input.
bool UnpackStandardInput(std::vector<char>& data, std::string& note, std::string& error) {
  UnpackedModule unpacked;
  const bool ok = UnpackModule(STDIN_FILENO, std::string_view(data.data(), data.size()),
                               "standard input", unpacked, error);
  data = std::move(unpacked.bytes);
  note = std::move(unpacked.note);
  return ok;
}

// The module from standard input (a pipe, a file, a terminal), to its end; more
// than kMaxStreamedModuleBytes is refused once that much has come, without
// keeping more. A packed one is unpacked as it comes.
bool ReadStandardInput(std::vector<char>& data, std::string& note, std::string& error) {
  char buf[65536];
  bool head_seen = false;
  while (true) {
    const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::string("cannot read standard input: ") + std::strerror(errno);
      return false;
    }
    if (n == 0)
      return !IsPacked({data.data(), data.size()}) || UnpackStandardInput(data, note, error);
    if (data.size() + static_cast<size_t>(n) > kMaxStreamedModuleBytes) {
      error = "standard input is too large for a module file (the most taken is " +
              std::to_string(kMaxStreamedModuleBytes >> 20) + " MiB)";
      return false;
    }
    try {
      data.insert(data.end(), buf, buf + n);
    } catch (const std::bad_alloc&) {
      error = "not enough memory to read standard input";
      return false;
    }
    if (!head_seen && data.size() >= kPackedHeadBytes) {
      head_seen = true;
      if (IsPacked({data.data(), data.size()})) return UnpackStandardInput(data, note, error);
    }
  }
}

}  // namespace

std::string BaseName(const std::string& path) {
  const size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return path;
  const size_t slash = path.rfind('/', end);
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(start, end + 1 - start);
}

std::unique_ptr<Song> Song::Load(const std::string& given, std::string& error) {
  // "-" is standard input, named so in the messages; a file is named by its
  // base name, which the user knows it by (a caller that started the player
  // with a long path keeps the room of its one line for the cause).
  const bool from_input = given == "-";
  const std::string name = from_input ? "standard input" : BaseName(given);
  std::string actual = given;
  if (!from_input && access(given.c_str(), F_OK) != 0 && errno == ENOENT) {
    std::string other = FindIgnoringCase(given);
    if (!other.empty()) actual = other;
  }
  std::vector<char> data;
  std::string note;
  if (!(from_input ? ReadStandardInput(data, note, error)
                   : ReadWholeFile(actual, name, data, note, error)))
    return nullptr;
  if (data.empty()) {
    error = name + " is not a module file (it is empty)";
    return nullptr;
  }
  static NullBuffer null_buffer;
  static std::ostream null_log(&null_buffer);
  std::unique_ptr<Song> song(new Song());
  try {
    song->module_ = std::make_unique<openmpt::module_ext>(data, null_log);
    song->interactive_ = static_cast<openmpt::ext::interactive*>(
        song->module_->get_interface(openmpt::ext::interactive_id));
  } catch (const std::bad_alloc&) {
    error = "not enough memory to load " + name;
    return nullptr;
  } catch (const std::exception&) {
    error = name + " is not a module file that can be played";
    return nullptr;
  }
  if (!ModuleHasSound(data)) {
    error = name + " has nothing to play (no pattern or sample data)";
    return nullptr;
  }
  song->FindSubsongs();
  song->load_note_ = std::move(note);
  return song;
}

void Song::FindSubsongs() {
  // The subsongs' lengths, found by the library while loading, and where each
  // starts. A subsong is a sequence of its own (an order list) or a part of one:
  // subsongs whose order lists are the same share that list.
  const int subsongs = std::max(module_->get_num_subsongs(), 1);
  std::vector<std::vector<int>> lists;
  for (int i = 0; i < subsongs; ++i) {
    if (subsongs > 1) module_->select_subsong(i);
    subsong_seconds_.push_back(module_->get_duration_seconds());
    std::vector<int> list(static_cast<size_t>(std::max(module_->get_num_orders(), 0)));
    for (size_t o = 0; o < list.size(); ++o)
      list[o] = module_->get_order_pattern(static_cast<int32_t>(o));
    const int first = std::max(module_->get_current_order(), 0);
    subsong_orders_.push_back({first, static_cast<int>(list.size())});
    lists.push_back(std::move(list));
  }
  for (int i = 0; i < subsongs; ++i) {
    OrderSpan& span = subsong_orders_[static_cast<size_t>(i)];
    for (int j = 0; j < subsongs; ++j) {
      const int other = subsong_orders_[static_cast<size_t>(j)].first;
      if (other > span.first && other < span.end &&
          lists[static_cast<size_t>(j)] == lists[static_cast<size_t>(i)])
        span.end = other;
    }
  }
  if (subsongs > 1) module_->select_subsong(0);
}

Song::~Song() = default;

void Song::Configure(const PlayerSettings& settings, bool looping, SongEnd end) {
  sample_rate_ = settings.sample_rate;
  channels_ = settings.Channels();
  base_gain_mb_ = settings.GainMillibel();
  looping_ = looping;
  end_ = end;
  // A module's only song is played as a chosen one: looping follows the
  // module's own jumps back.
  every_subsong_ = settings.subsong == 0 && Subsongs() > 1;
  // No dither on the 16-bit output. The library's own random variation (of
  // instruments that ask for it, in IT modules) cannot be seeded, so such a
  // module gives other samples from run to run; every other one gives the same
  // samples for the same settings.
  module_->ctl_set_integer("dither", 0);
  end_seconds_ = settings.end_seconds;
  clock_offset_ = 0;
  StartSubsong(std::clamp(settings.subsong - 1, 0, Subsongs() - 1));
  if (settings.seek_seconds > 0) SeekTo(settings.seek_seconds);
  module_->set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH,
                            settings.FilterTaps());
  module_->set_render_param(openmpt::module::RENDER_STEREOSEPARATION_PERCENT, settings.separation);
  module_->ctl_set_boolean("render.resampler.emulate_amiga", settings.amiga);
  module_->set_render_param(openmpt::module::RENDER_MASTERGAIN_MILLIBEL,
                            base_gain_mb_ + volume_offset_mb_);
}

void Song::StartSubsong(int index) {
  subsong_ = index;
  if (Subsongs() > 1) module_->select_subsong(index);
  // Every subsong in order plays each once; what follows it is the next one.
  module_->set_repeat_count(looping_ && !every_subsong_ ? -1 : 0);
  const bool last = !looping_ && (!every_subsong_ || index == Subsongs() - 1);
  module_->ctl_set_text("play.at_end", last && end_ == SongEnd::kFadeOut ? "fadeout" : "stop");
}

bool Song::StartNextSubsong() {
  if (!every_subsong_) return false;
  int next = subsong_ + 1;
  if (next == Subsongs()) {
    if (!looping_) return false;
    next = 0;
  }
  clock_offset_ += subsong_seconds_[static_cast<size_t>(subsong_)];
  StartSubsong(next);
  return true;
}

void Song::SeekTo(double seconds) {
  if (every_subsong_) {
    // The subsong that plays at that time, and the time into it.
    while (subsong_ + 1 < Subsongs() &&
           seconds >= clock_offset_ + subsong_seconds_[static_cast<size_t>(subsong_)]) {
      clock_offset_ += subsong_seconds_[static_cast<size_t>(subsong_)];
      StartSubsong(subsong_ + 1);
    }
  }
  module_->set_position_seconds(std::max(seconds - clock_offset_, 0.0));
}

SongMoment Song::Moment() const {
  return SongMoment{subsong_, clock_offset_, module_->get_position_seconds()};
}

void Song::Return(const SongMoment& moment, double later) {
  if (moment.subsong != subsong_) StartSubsong(moment.subsong);
  clock_offset_ = moment.clock_offset;
  double seconds = moment.seconds + later;
  // A subsong that repeats counts on past its length (as Seek takes it).
  const double length = subsong_seconds_[static_cast<size_t>(subsong_)];
  if (length > 0 && seconds >= length) {
    const double into = std::fmod(seconds, length);
    clock_offset_ += seconds - into;
    seconds = into;
  }
  // The library plays the samples that sound at that time on from where they
  // are then, not only the notes that start after it. It goes to the first row
  // that starts at or after the time asked for: the row that plays at the
  // moment is reached by asking for earlier times, and the moment itself by
  // rendering the frames from the row's start, which are dropped.
  const bool synced = module_->ctl_get_boolean("seek.sync_samples");
  module_->ctl_set_boolean("seek.sync_samples", true);
  for (double back : {0.0, 0.05, 0.2, 0.5, 1.0, 3.0, 10.0}) {
    module_->set_position_seconds(std::max(seconds - back, 0.0));
    if (module_->get_position_seconds() <= seconds) break;
  }
  module_->ctl_set_boolean("seek.sync_samples", synced);
  const double row_start = module_->get_position_seconds();
  auto skip = static_cast<size_t>(std::max(std::lround((seconds - row_start) * sample_rate_), 0L));
  std::vector<int16_t> dropped(std::min<size_t>(skip, 4096) * static_cast<size_t>(channels_));
  while (skip > 0) {
    const size_t frames = std::min(skip, dropped.size() / static_cast<size_t>(channels_));
    const size_t got = channels_ == 1
                           ? module_->read(sample_rate_, frames, dropped.data())
                           : module_->read_interleaved_stereo(sample_rate_, frames, dropped.data());
    if (got < frames) break;
    skip -= got;
  }
}

void Song::Seek(double seconds) {
  const double length = subsong_seconds_[static_cast<size_t>(subsong_)];
  const double now = module_->get_position_seconds();
  // A subsong that repeats counts on past its length: the move is within the
  // pass that plays, and the passes before stay on the clock.
  const double into = length > 0 && now >= length ? std::fmod(now, length) : now;
  clock_offset_ += now - into;
  const double target = std::max(into + seconds, 0.0);
  if (target >= length && StartNextSubsong()) return;
  module_->set_position_seconds(std::min(target, length));
}

double Song::Length(const PlayerSettings& settings) const {
  if (settings.subsong > 0 && settings.subsong <= Subsongs())
    return subsong_seconds_[static_cast<size_t>(settings.subsong - 1)];
  double sum = 0;
  for (double seconds : subsong_seconds_) sum += seconds;
  return sum;
}

double Song::Clock() const {
  return clock_offset_ + module_->get_position_seconds();
}

size_t Song::Render(int16_t* out, size_t frames) {
  // The audio thread calls this: an exception (memory running out inside the
  // library) would end the program, so it ends the song instead.
  try {
    size_t done = 0;
    // A subsong that gives nothing at all is passed over; a sequence of only
    // such subsongs is over.
    int empty = 0;
    while (done < frames) {
      int16_t* at = out + done * static_cast<size_t>(channels_);
      size_t wanted = frames - done;
      // --end-time: the frames left before it, on the song's clock.
      if (end_seconds_ > 0) {
        const double left = std::round((end_seconds_ - Clock()) * sample_rate_);
        if (left < 1) break;
        wanted = std::min(wanted, static_cast<size_t>(left));
      }
      const size_t got = channels_ == 1
                             ? module_->read(sample_rate_, wanted, at)
                             : module_->read_interleaved_stereo(sample_rate_, wanted, at);
      done += got;
      if (done == frames) break;
      if (got == wanted) continue;  // up to --end-time, which the next pass finds
      empty = got == 0 ? empty + 1 : 0;
      if (empty > Subsongs() || !StartNextSubsong()) break;
    }
    return done;
  } catch (const std::exception&) {
    return 0;
  }
}

SongInfo Song::Info() const {
  SongInfo info;
  const std::string type = module_->get_metadata("type");
  // Every text as it was written (see module_text.h).
  const bool amiga = AmigaTextFormat(type);
  auto text = [amiga](const std::string& utf8) { return amiga ? AmigaTextAsWritten(utf8) : utf8; };
  info.title = text(module_->get_metadata("title"));
  std::string type_long = module_->get_metadata("type_long");
  info.format = type_long.empty() ? type : type_long;
  info.tracker = module_->get_metadata("tracker");
  info.channels = module_->get_num_channels();
  info.orders = module_->get_num_orders();
  info.patterns = module_->get_num_patterns();
  info.subsong_seconds = subsong_seconds_;
  info.instruments = module_->get_num_instruments();
  info.samples = module_->get_num_samples();
  info.names_are_instruments = info.instruments > 0;
  for (const std::string& name : module_->get_instrument_names())
    info.instrument_names.push_back(text(name));
  for (const std::string& name : module_->get_sample_names())
    info.sample_names.push_back(text(name));
  info.names = info.names_are_instruments ? info.instrument_names : info.sample_names;
  info.message = text(module_->get_metadata("message_raw"));
  return info;
}

SongPosition Song::Position() const {
  SongPosition pos;
  pos.subsong = subsong_;
  pos.order = module_->get_current_order();
  pos.pattern = module_->get_current_pattern();
  pos.row = module_->get_current_row();
  pos.rows_in_pattern = pos.pattern >= 0 ? module_->get_pattern_num_rows(pos.pattern) : 0;
  pos.speed = module_->get_current_speed();
  pos.tempo = module_->get_current_tempo();
  pos.voices = module_->get_current_playing_channels();
  pos.muted.resize(static_cast<size_t>(module_->get_num_channels()));
  for (size_t c = 0; interactive_ != nullptr && c < pos.muted.size(); ++c)
    pos.muted[c] = interactive_->get_channel_mute_status(static_cast<int32_t>(c));
  pos.seconds = module_->get_position_seconds();
  int channels = module_->get_num_channels();
  pos.channel_levels.resize(static_cast<size_t>(channels));
  for (int c = 0; c < channels; ++c) {
    pos.channel_levels[c] = module_->get_current_channel_vu_mono(c);
  }
  return pos;
}

void Song::JumpOrders(int delta) {
  const OrderSpan span = subsong_orders_[static_cast<size_t>(subsong_)];
  // The orders that hold a pattern: the others are markers ("+++", "---")
  // the song passes over or ends at.
  const int patterns = module_->get_num_patterns();
  std::vector<int> orders;
  for (int o = span.first; o < span.end; ++o) {
    const int pattern = module_->get_order_pattern(o);
    if (pattern >= 0 && pattern < patterns) orders.push_back(o);
  }
  const auto at = std::find(orders.begin(), orders.end(), module_->get_current_order());
  const long index = at == orders.end() ? -1 : at - orders.begin();
  const long target = index + delta;
  if (index < 0 || target <= 0) {
    // To the subsong's first order or before it (or from somewhere its own
    // jumps led that is none of its orders): back to its start, the time at 0.
    if (delta < 0) module_->set_position_seconds(0);
    return;
  }
  if (target >= static_cast<long>(orders.size())) return;
  module_->set_position_order_row(orders[static_cast<size_t>(target)], 0);
}

void Song::JumpSubsongs(int delta) {
  StartSubsong(std::clamp(subsong_ + delta, 0, Subsongs() - 1));
}

PatternLines Song::PatternText(int pattern, int first_row, int rows, int channels,
                               int width) const {
  PatternLines lines;
  if (pattern < 0 || pattern >= module_->get_num_patterns()) return lines;
  const int in_pattern = module_->get_pattern_num_rows(pattern);
  lines.first_row = std::max(first_row, 0);
  channels = std::min(channels, module_->get_num_channels());
  for (int row = lines.first_row; row < first_row + rows && row < in_pattern; ++row) {
    std::string text;
    for (int c = 0; c < channels; ++c) {
      if (c > 0) text += ' ';
      text +=
          module_->format_pattern_row_channel(pattern, row, c, static_cast<size_t>(width), true);
    }
    lines.rows.push_back(std::move(text));
  }
  return lines;
}

void Song::ToggleMute(int channel) {
  if (interactive_ == nullptr || channel < 0 || channel >= module_->get_num_channels()) return;
  interactive_->set_channel_mute_status(channel, !interactive_->get_channel_mute_status(channel));
}

void Song::Solo(int channel) {
  const int channels = module_->get_num_channels();
  if (interactive_ == nullptr || channel < 0 || channel >= channels) return;
  bool alone = !interactive_->get_channel_mute_status(channel);
  for (int c = 0; c < channels && alone; ++c)
    alone = c == channel || interactive_->get_channel_mute_status(c);
  for (int c = 0; c < channels; ++c)
    interactive_->set_channel_mute_status(c, !alone && c != channel);
}

void Song::SoundAll() {
  for (int c = 0; interactive_ != nullptr && c < module_->get_num_channels(); ++c)
    interactive_->set_channel_mute_status(c, false);
}

void Song::SetVolumeOffset(int millibel) {
  volume_offset_mb_ = millibel;
  module_->set_render_param(openmpt::module::RENDER_MASTERGAIN_MILLIBEL,
                            base_gain_mb_ + volume_offset_mb_);
}

}  // namespace quelt::player
