// The player's command line: DOS-style options with values attached ("-S44100",
// "-A40"), accepted in either case, plus a few long options of its own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quelt::player {

constexpr int kDefaultSampleRate = 44100;
constexpr int kMinSampleRate = 8000;
constexpr int kMaxSampleRate = 192000;
constexpr int kNormalAmplify = 31;
constexpr int kMaxAmplify = 255;
constexpr int kDefaultSeparation = 100;  // percent, as -N gives it
constexpr int kMaxSeparation = 200;
constexpr int kDefaultBufferFrames = 2048;
constexpr int kMinBufferFrames = 256;
constexpr int kMaxBufferFrames = 32768;
constexpr int kDefaultFilterTaps = 4;  // cubic interpolation
constexpr int kQualityFilterTaps = 8;  // windowed sinc, with -Q
constexpr int kMaxSubsong = 999;

struct PlayerSettings {
  bool no_looping = false;                   // -L
  int sample_rate = kDefaultSampleRate;      // -S
  bool mono = false;                         // -M
  bool quality = false;                      // -Q
  int amplify = kNormalAmplify;              // -A
  int separation = kDefaultSeparation;       // -N
  bool quiet_screen = false;                 // -X
  int buffer_frames = kDefaultBufferFrames;  // -T
  int screen_rows = 25;                      // -Z
  int subsong = 0;                           // -J, from 1; 0: every subsong in order
  std::string wav_file;                      // --wav FILE; empty: play on the device
  double seek_seconds = 0;                   // --seek T: where the song starts
  double end_seconds = 0;                    // --end-time T: where it stops; 0: at its end
  bool amiga = false;                        // --amiga: the Amiga's resampler for its formats
  bool shuffle = false;                      // --shuffle: the files in a random order

  int Channels() const { return mono ? 1 : 2; }
  int FilterTaps() const { return quality ? kQualityFilterTaps : kDefaultFilterTaps; }
  // -A as a gain in millibel: -A31 is 0 dB, each doubling adds about 6 dB.
  int GainMillibel() const;
};

enum class CommandAction { kPlay, kHelp, kVersion, kUsageError, kInfo };

struct CommandLine {
  CommandAction action = CommandAction::kPlay;
  PlayerSettings settings;
  std::string file;                // the first file named
  std::vector<std::string> files;  // every file named, in their order
  // One line each, without the program name: unknown options, bad values.
  std::vector<std::string> warnings;
  // Set for kUsageError: what is wrong, one line.
  std::string error;
};

CommandLine ParseCommandLine(const std::vector<std::string>& args);

// A time on the command line: seconds ("90", "12.5"), "m:ss" or "h:mm:ss" (the
// seconds may have a fraction). False for anything else.
bool ParseTime(std::string_view text, double& seconds);

std::string HelpText();
std::string VersionText();

}  // namespace quelt::player
