// Writes small, valid module files from a format-neutral description: synthesized
// sample data (square, saw, sine, noise, drum hits) and patterns of note events.
// The tests and the demo folder use it, so no third-party music is needed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quelt::songwriter {

enum class Waveform { kSquare, kSaw, kSine, kTriangle, kNoise, kKick, kSnare };

struct SynthSample {
  std::string name;
  Waveform wave = Waveform::kSquare;
  // One cycle is this many sample points (for the pitched waves); played at C-2 on
  // an 8363 Hz base, 32 points give roughly 261 Hz, middle C.
  int cycle = 32;
  int cycles = 16;  // length = cycle * cycles for pitched waves
  int length = 0;   // for kNoise, kKick, kSnare: length in sample points
  int volume = 64;  // 0-64
  bool loop = true;
};

// A note name in ProTracker terms: octave 1-3, semitone 0-11 (C = 0).
constexpr int Note(int octave, int semitone) {
  return octave * 12 + semitone;
}
constexpr int kNoNote = -1;

// kPositionJump goes on to the order given: a jump back to a song's first order
// ends that song, so that the orders behind it form a song of their own.
enum class Effect {
  kNone,
  kArpeggio,
  kSetVolume,
  kSetSpeed,
  kSetTempo,
  kPatternBreak,
  kPositionJump
};

struct NoteEvent {
  int row = 0;
  int channel = 0;
  int note = kNoNote;
  int sample = 0;  // 1-based; 0 keeps the channel's sample
  Effect effect = Effect::kNone;
  int param = 0;  // arpeggio 0xXY, volume 0-64, speed, tempo (BPM), break row, order
};

struct PatternDesign {
  int rows = 64;  // formats with fixed 64-row patterns end short patterns with a break
  std::vector<NoteEvent> events;
};

struct ModuleDesign {
  std::string title;
  int channels = 4;
  int speed = 6;
  int tempo = 125;
  std::vector<SynthSample> samples;
  std::vector<PatternDesign> patterns;
  std::vector<int> orders;  // pattern indices, 0-based
};

// The sample points of one synthesized sample, signed 8-bit.
std::vector<int8_t> SynthesizeSample(const SynthSample& sample);

// ProTracker "M.K." module: 4 channels (or 6/8 with "6CHN"/"8CHN"), 31 samples.
std::vector<uint8_t> WriteMod(const ModuleDesign& design);
// Scream Tracker 3 module, up to 16 channels.
std::vector<uint8_t> WriteS3m(const ModuleDesign& design);
// FastTracker 2 extended module, one instrument per sample.
std::vector<uint8_t> WriteXm(const ModuleDesign& design);

// Writes bytes to a file; false when it could not be written completely.
bool SaveBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// Small songs of a few seconds with a known shape, for the tests.
ModuleDesign ShortTestSong(int rows = 32, int speed = 3);

// A module of `songs` subsongs: subsong i (from 0) is `orders_each` orders of a
// pattern of its own each, 8 * (i + 1) rows at speed 6 and 125 BPM (0.96 s times
// i + 1 an order), its last order ending with a jump back to its first.
ModuleDesign SubsongTestSong(int songs = 4, int orders_each = 1);

// The demo songs; each is a complete little tune.
ModuleDesign DemoSongAurora();     // 4 channels, written as MOD
ModuleDesign DemoSongBlueNight();  // 6 channels, written as S3M
ModuleDesign DemoSongCanyon();     // 8 channels, written as XM

}  // namespace quelt::songwriter
