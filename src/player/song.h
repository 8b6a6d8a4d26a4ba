// A module file loaded through libopenmpt, set up from the player's settings, and
// rendered to 16-bit samples. The audio thread renders; the status screen reads the
// position in between (the owner serialises the two).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "player/options.h"

namespace openmpt {
class module_ext;
namespace ext {
class interactive;
}
}  // namespace openmpt

namespace quelt::player {

// What stays the same while a song plays.
struct SongInfo {
  std::string title;
  std::string format;  // e.g. "ProTracker MOD (M.K.)"
  std::string tracker;
  int channels = 0;
  int orders = 0;
  int patterns = 0;
  // The length of each subsong (a module holds one song or several, each
  // starting at an order of its own), played once.
  std::vector<double> subsong_seconds;
  int instruments = 0;
  int samples = 0;
  bool names_are_instruments = false;
  std::vector<std::string> names;  // instrument names, or sample names without instruments
  std::vector<std::string> instrument_names;
  std::vector<std::string> sample_names;
  std::string message;  // the song's message (IT, MPTM and a few more carry one), lines by '\n'
};

// Where the song is now.
struct SongPosition {
  int subsong = 0;  // from 0
  int order = 0;
  int pattern = 0;
  int row = 0;
  int rows_in_pattern = 0;
  int speed = 0;
  int tempo = 0;
  double seconds = 0;                 // into the subsong
  std::vector<float> channel_levels;  // 0 silent, 1 full scale (may be exceeded)
  int voices = 0;                     // the sounds mixed now (a channel may have several)
  std::vector<bool> muted;            // one a channel
};

// A moment of the song to come back to: the subsong that plays, the time of
// the subsongs before it on the song's clock, and the time into it.
struct SongMoment {
  int subsong = 0;
  double clock_offset = 0;
  double seconds = 0;
};

// Rows of a pattern as text: the first row's number, and the rows from it, each
// the cells of the channels asked for side by side, a blank between (no row
// past the pattern's end: the list is shorter then).
struct PatternLines {
  int first_row = 0;
  std::vector<std::string> rows;
};

// The largest file taken for a module. The largest modules of the known formats
// (long songs with many 16-bit samples) are tens of megabytes; a bigger file is
// refused before anything of it is read.
constexpr uint64_t kMaxModuleBytes = uint64_t{512} << 20;

// The name the player's messages and screen give a module: the last part of
// the path it was named by, without its folders (a path that ends in '/' gives
// its last folder's name, "/" itself).
std::string BaseName(const std::string& path);

class Song {
 public:
  // Loads a module file. On failure returns null and sets `error` to one line
  // (without the program name) that says what is wrong with the file, naming it
  // by its BaseName: also for one over kMaxModuleBytes, and when memory runs out
  // while loading it. "-" reads the module from standard input (up to
  // kMaxStreamedModuleBytes). A packed file (a zip archive, a gzip, bzip2 or xz
  // stream) is unpacked first.
  static std::unique_ptr<Song> Load(const std::string& path, std::string& error);
  ~Song();

  // Set when the file was an archive holding more than one module: one line
  // that says which plays.
  const std::string& LoadNote() const { return load_note_; }

  // Sampling rate, mono or stereo, interpolation, gain, separation, the subsong
  // and looping. With a subsong chosen (-J) that subsong plays; else every
  // subsong plays, one after the other in their order. `looping` false plays
  // that once; with `looping` a chosen subsong (or a module's only one) repeats
  // as the module says, and every subsong in order starts over after the last.
  // At its end a played song fades out for a moment (no click when a sound is
  // still ringing); a rendered file stops exactly at the song's length, the sum
  // of the subsongs played.
  enum class SongEnd { kFadeOut, kStop };
  void Configure(const PlayerSettings& settings, bool looping, SongEnd end = SongEnd::kFadeOut);
  // Renders up to `frames` frames, interleaved when stereo; returns the frames
  // rendered, less than asked only at the end of the song. The next subsong
  // follows its predecessor without a gap.
  size_t Render(int16_t* out, size_t frames);

  int Subsongs() const { return static_cast<int>(subsong_seconds_.size()); }

  SongInfo Info() const;
  SongPosition Position() const;
  // Moves to the start of the order `delta` away from the current one, kept
  // within the subsong that plays: before its first order is its start, and
  // past its last order nothing moves.
  void JumpOrders(int delta);
  // Moves to the start of the subsong `delta` away from the current one (kept
  // within the module); what follows it is as Configure said. A chosen subsong
  // becomes the one moved to.
  void JumpSubsongs(int delta);
  // Moves `seconds` forward or back in the subsong that plays, from where it
  // is: back past its start is its start; forward past its end is the next
  // subsong's start when every subsong plays (and there is one), else its end.
  void Seek(double seconds);
  // The song's length as the settings play it once: the subsong chosen, or
  // the sum of every subsong's.
  double Length(const PlayerSettings& settings) const;
  // Where the song is on its own clock: the time into the subsong that plays,
  // plus the subsongs played before it since the start (with looping, every
  // pass counts); --end-time stops the song there.
  double Clock() const;
  // `rows` rows of pattern `pattern` from `first_row` (rows before the first are
  // left out), the first `channels` channels, each cell `width` characters.
  PatternLines PatternText(int pattern, int first_row, int rows, int channels, int width) const;
  // Where the song is now, to come back to with Return.
  SongMoment Moment() const;
  // Goes back (or on) to `moment`, `later` seconds after it, as it would have
  // played there: the samples that sound then sound on, where they would be.
  void Return(const SongMoment& moment, double later);
  // Mutes channel `channel` (from 0), or sounds it again; Solo sounds it alone,
  // or all of them again when it already sounds alone. A channel the module
  // does not have is left alone.
  void ToggleMute(int channel);
  void Solo(int channel);
  void SoundAll();
  // Volume change on top of the configured gain, in millibel.
  void SetVolumeOffset(int millibel);
  int VolumeOffset() const { return volume_offset_mb_; }

 private:
  Song() = default;
  std::unique_ptr<openmpt::module_ext> module_;
  openmpt::ext::interactive* interactive_ = nullptr;  // the library's, for muting; may be null
  int sample_rate_ = kDefaultSampleRate;
  int channels_ = 2;
  int base_gain_mb_ = 0;
  int volume_offset_mb_ = 0;
  std::string load_note_;
  std::vector<double> subsong_seconds_;
  // The orders of each subsong: from the one it starts at up to the next
  // subsong's start in the same order list (or the list's end).
  struct OrderSpan {
    int first = 0;
    int end = 0;
  };
  std::vector<OrderSpan> subsong_orders_;
  int subsong_ = 0;             // the one playing
  bool every_subsong_ = false;  // all of them in order, not the one chosen
  bool looping_ = false;
  SongEnd end_ = SongEnd::kFadeOut;
  double clock_offset_ = 0;  // of Clock(): the time played before the subsong that plays
  double end_seconds_ = 0;   // --end-time; 0: none
  // Starts at `seconds` on the song's clock (--seek).
  void SeekTo(double seconds);
  // Notes each subsong's length and orders.
  void FindSubsongs();
  // Selects subsong `index` at its start, and what happens at its end.
  void StartSubsong(int index);
  // At the end of a subsong: starts the next one of the sequence; false when
  // the song is over.
  bool StartNextSubsong();
};

}  // namespace quelt::player
