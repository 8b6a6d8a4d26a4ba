/*
 * Builds tracker modules in memory from a ModuleDesign, as MOD, S3M or XM bytes, and composes a
 * few songs to feed the writers. Each writer synthesizes the samples, spreads a pattern's event
 * list over a row-by-channel Grid with MakeGrid, and encodes that grid cell by cell in its own
 * format. Fields are appended in file order; where a length or pointer is known only later, zeros
 * are written first and overwritten afterwards. SaveBytes puts a finished byte vector on disk.
 */
#include "songwriter/module_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <utility>

namespace quelt::songwriter {

namespace {

// --- writing bytes -------------------------------------------------------------

void PutBytes(std::vector<uint8_t>& out, const std::string& text, size_t width) {
  // Longer text is cut, shorter text is filled up with zeros, and text that fills the field
  // exactly gets no terminator.
  for (size_t i = 0; i < width; ++i) {
    out.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
  }
}
void Put8(std::vector<uint8_t>& out, int value) {
  // Keeps the low eight bits, so 0x1F0 would be stored as 0xF0; a value that can leave 0 to 255
  // has to be clamped before it gets here.
  out.push_back(static_cast<uint8_t>(value));
}
void Put16BE(std::vector<uint8_t>& out, int value) {
  // High byte first, as MOD keeps its word counts; S3M and XM use the little-endian helpers below.
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}
void Put16LE(std::vector<uint8_t>& out, int value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}
void Put32LE(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
// Overwrites two bytes that are already in the buffer, so their place must have been reserved
// earlier. Values above 65535 lose their upper bits.
void Set16LE(std::vector<uint8_t>& out, size_t at, int value) {
  out[at] = static_cast<uint8_t>(value);
  out[at + 1] = static_cast<uint8_t>(value >> 8);
}
// S3M pointers count units of 16 bytes, so a block they point to has to start on such a boundary:
// a buffer of 100 bytes grows to 112 and the next block is unit 7.
void PadTo16(std::vector<uint8_t>& out) {
  while (out.size() % 16 != 0) out.push_back(0);
}

// The events of one pattern as a grid, one cell per row and channel.
struct Cell {
  int note = kNoNote;
  int sample = 0;
  // Kept apart from effect, so that a volume and another effect set on the same cell both survive.
  // -1 stands for none because 0 is a real volume.
  int volume = -1;  // from a kSetVolume event
  Effect effect = Effect::kNone;
  int param = 0;
};

using Grid = std::vector<std::vector<Cell>>;  // [row][channel]

// A cell's effect as the ProTracker effect number and parameter, which the XM
// format uses as well; effect -1 for a cell without one of these effects.
struct EffectBytes {
  // The mark for none cannot be 0, which is the arpeggio's number.
  int effect = -1;
  int param = 0;
};

EffectBytes ProTrackerEffect(const Cell& cell) {
  switch (cell.effect) {
    case Effect::kArpeggio:
      return {0x0, cell.param};
    case Effect::kSetSpeed:
      // Effect F carries both speed and tempo, and players tell them apart by value: below 32 is a
      // speed, from 32 on a tempo. The two clamps keep one from being read as the other.
      return {0xF, std::clamp(cell.param, 1, 31)};
    case Effect::kSetTempo:
      return {0xF, std::clamp(cell.param, 32, 255)};
    case Effect::kPatternBreak:
      // The target row is stored as two decimal digits, one in each nibble: row 16 becomes 0x16,
      // which is 22 as a plain number.
      return {0xD, (cell.param / 10) * 16 + cell.param % 10};
    case Effect::kPositionJump:
      return {0xB, std::clamp(cell.param, 0, 127)};
    default:
      return {};
  }
}

// Events are applied in list order, so the later of two on one cell wins, but field by field: a
// note from one event and an effect from another are both kept. Events outside the grid are
// dropped, which is how a writer sheds channels or rows its format cannot hold.
Grid MakeGrid(const PatternDesign& pattern, int channels, int rows) {
  Grid grid(rows, std::vector<Cell>(channels));
  for (const NoteEvent& e : pattern.events) {
    if (e.row < 0 || e.row >= rows || e.channel < 0 || e.channel >= channels) continue;
    Cell& cell = grid[e.row][e.channel];
    if (e.note != kNoNote) {
      cell.note = e.note;
      cell.sample = e.sample;
    } else if (e.sample != 0) {
      cell.sample = e.sample;
    }
    if (e.effect == Effect::kSetVolume) {
      cell.volume = std::clamp(e.param, 0, 64);
    } else if (e.effect != Effect::kNone) {
      cell.effect = e.effect;
      cell.param = e.param;
    }
  }
  return grid;
}

// Puts an effect on the first channel of the row whose effect column is free.
void PlaceEffect(Grid& grid, int row, Effect effect, int param) {
  // A cell that only sets a volume counts as free, since its volume is not held in effect. When no
  // column is free, the row stays as it is.
  for (Cell& cell : grid[row]) {
    if (cell.effect == Effect::kNone) {
      cell.effect = effect;
      cell.param = param;
      return;
    }
  }
}

// A pattern with fewer rows than the format's fixed 64 ends with a break.
void EndShortPattern(Grid& grid, int rows) {
  // rows must be at least 1, because row rows - 1 is read below; the writers clamp it first. A
  // pattern of 32 rows gets its break on row 31, unless a break or jump already leaves the pattern
  // there, as in SubsongTestSong.
  if (rows >= 64) return;
  for (const Cell& cell : grid[rows - 1]) {
    if (cell.effect == Effect::kPatternBreak || cell.effect == Effect::kPositionJump) return;
  }
  PlaceEffect(grid, rows - 1, Effect::kPatternBreak, 0);
}

// These are the three octaves kPeriods covers. S3M and XM use the same limits, so a note outside
// them is moved alike in all three formats.
int ClampNote(int note) {
  return std::clamp(note, Note(1, 0), Note(3, 11));
}

// Three xor-shifts make the next state from the last. A state of 0 would stay 0 for ever, so the
// seed must not be 0.
uint32_t Lfsr(uint32_t& state) {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

}  // namespace

// Gives signed 8-bit data from the description alone: no state outlives the call, so a second call
// returns the same bytes. The S3M code relies on that, taking the length from one call and the
// data from another. The four periodic waves are sized by cycle and cycles, the three decaying
// ones by length.
std::vector<int8_t> SynthesizeSample(const SynthSample& s) {
  std::vector<int8_t> data;
  const double pi = std::numbers::pi;
  auto push = [&](double v) {
    // The limits cut real peaks: the snare's formula allows up to 0.7 * 127 + 60, about 149, which
    // would not fit in an int8_t.
    data.push_back(static_cast<int8_t>(std::clamp(static_cast<int>(std::lround(v)), -127, 127)));
  };
  switch (s.wave) {
    case Waveform::kSquare:
    case Waveform::kSaw:
    case Waveform::kSine:
    case Waveform::kTriangle: {
      // Rounded down to even, since MOD counts sample data in two-byte words: 33 becomes 32. The
      // total is a whole number of cycles, so a loop over the full sample comes back in phase.
      int cycle = std::max(2, s.cycle & ~1);
      int total = cycle * std::max(1, s.cycles);
      for (int i = 0; i < total; ++i) {
        double phase = static_cast<double>(i % cycle) / cycle;
        double v = 0;
        if (s.wave == Waveform::kSquare) v = phase < 0.5 ? 72 : -72;
        if (s.wave == Waveform::kSaw) v = 110 - 220 * phase;
        if (s.wave == Waveform::kSine) v = 120 * std::sin(2 * pi * phase);
        // The triangle climbs from -120 at phase 0 to 120 at the middle and falls back: at phase
        // 0.75 it is 360 - 480 * 0.75 = 0.
        if (s.wave == Waveform::kTriangle) v = phase < 0.5 ? -120 + 480 * phase : 360 - 480 * phase;
        push(v);
      }
      break;
    }
    case Waveform::kNoise:
    case Waveform::kSnare:
    case Waveform::kKick: {
      int length = std::max(2, s.length & ~1);
      uint32_t state = 0x9E3779B9u;
      double phase = 0;
      for (int i = 0; i < length; ++i) {
        // t runs from 0 to just under 1 whatever the length, so the decays below stretch with the
        // sample. Noise ends near exp(-6), about 0.0025 of its start, which rounds to 0.
        double t = static_cast<double>(i) / length;
        // The remainder is 0 to 254, giving -127 to 127. The cast to int has to come before the
        // subtraction, since unsigned arithmetic would wrap below zero.
        double noise = static_cast<double>(static_cast<int>(Lfsr(state) % 255) - 127);
        double v = 0;
        if (s.wave == Waveform::kNoise) v = noise * std::exp(-6 * t);
        if (s.wave == Waveform::kSnare) {
          phase += 190.0 / 8363.0;
          v = (0.7 * noise + 60 * std::sin(2 * pi * phase)) * std::exp(-5 * t);
        }
        if (s.wave == Waveform::kKick) {
          // At a playback rate of 8363 Hz the pitch falls from 175 Hz towards 45 Hz. Adding a step
          // to phase each time, rather than computing it from i, keeps the wave continuous while
          // the frequency changes.
          phase += (45.0 + 130.0 * std::exp(-12 * t)) / 8363.0;
          v = 125 * std::sin(2 * pi * phase) * std::exp(-3 * t);
        }
        push(v);
      }
      break;
    }
  }
  return data;
}

// --- ProTracker MOD -------------------------------------------------------------

std::vector<uint8_t> WriteMod(const ModuleDesign& design) {
  // Periods from Note(1, 0) upwards, twelve to an octave; going up an octave halves the value, as
  // in 856, 428, 214.
  static constexpr int kPeriods[36] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                                       428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                                       214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};
  // Rounds up to a count that one of the three tags below can name: 3 becomes 4, 5 becomes 6, 7
  // becomes 8. More than 8 is held at 8.
  int channels = design.channels <= 4 ? 4 : (design.channels <= 6 ? 6 : 8);
  std::vector<uint8_t> out;
  PutBytes(out, design.title, 20);
  std::vector<std::vector<int8_t>> data;
  for (int i = 0; i < 31; ++i) {
    if (i < static_cast<int>(design.samples.size())) {
      const SynthSample& s = design.samples[i];
      data.push_back(SynthesizeSample(s));
      // The length field holds 16 bits of words, so 65535 * 2 = 131070 bytes is the most it can
      // express. Cutting the data here keeps the bytes written at the end in step with this
      // header.
      if (data.back().size() > 131070) data.back().resize(131070);
      int words = static_cast<int>(data.back().size() / 2);
      PutBytes(out, s.name, 22);
      Put16BE(out, words);
      Put8(out, 0);
      Put8(out, std::clamp(s.volume, 0, 64));
      Put16BE(out, 0);
      // A loop length of 1 word means no loop, which is why the unused slots below get 1 as well.
      Put16BE(out, s.loop ? words : 1);
    } else {
      // The format has 31 sample headers whatever the design holds, so the remaining slots are
      // written too; they add no sample data.
      PutBytes(out, "", 22);
      Put16BE(out, 0);
      Put8(out, 0);
      Put8(out, 0);
      Put16BE(out, 0);
      Put16BE(out, 1);
    }
  }
  Put8(out, static_cast<int>(design.orders.size()));
  Put8(out, 127);
  // The order table has a fixed 128 entries; the count written above says how many are in use.
  for (int i = 0; i < 128; ++i) {
    Put8(out, i < static_cast<int>(design.orders.size()) ? design.orders[i] : 0);
  }
  out.insert(out.end(), {'M', '.', 'K', '.'});
  if (channels == 6) std::copy_n("6CHN", 4, out.end() - 4);
  if (channels == 8) std::copy_n("8CHN", 4, out.end() - 4);
  int first_pattern = design.orders.empty() ? 0 : design.orders[0];
  int pattern_count = 0;
  // A MOD reader derives the number of patterns from the highest order, so the patterns up to it
  // must all be present, empty where the design has none. Orders 0 and 3 give four patterns, and
  // designs above the highest order are not written.
  for (int order : design.orders) pattern_count = std::max(pattern_count, order + 1);
  for (int p = 0; p < pattern_count; ++p) {
    PatternDesign empty;
    const PatternDesign& pattern =
        p < static_cast<int>(design.patterns.size()) ? design.patterns[p] : empty;
    int rows = std::clamp(pattern.rows, 1, 64);
    Grid grid = MakeGrid(pattern, channels, 64);
    EndShortPattern(grid, rows);
    // MOD has no header field for speed or tempo and players start at 6 and 125, so other values
    // are set by effects on row 0 of the first pattern played. In DemoSongBlueNight speed 3 lands
    // on channel 0 and tempo 140 on channel 1. This comes after EndShortPattern, so in a one-row
    // pattern the break claims its column first.
    if (p == first_pattern) {
      if (design.speed != 6) PlaceEffect(grid, 0, Effect::kSetSpeed, design.speed);
      if (design.tempo != 125) PlaceEffect(grid, 0, Effect::kSetTempo, design.tempo);
    }
    for (int r = 0; r < 64; ++r) {
      for (int c = 0; c < channels; ++c) {
        const Cell& cell = grid[r][c];
        int period = cell.note == kNoNote ? 0 : kPeriods[ClampNote(cell.note) - Note(1, 0)];
        int sample = cell.sample;
        const EffectBytes bytes = ProTrackerEffect(cell);
        int effect = std::max(bytes.effect, 0), param = bytes.param;
        // Volume and effects share one column in MOD, so command C is written only when the cell
        // has no other effect.
        if (cell.volume >= 0 && cell.effect == Effect::kNone) effect = 0xC, param = cell.volume;
        // The sample number is split around the period: sample 0x12 with period 428 (0x1AC) and
        // volume 40 gives the bytes 11 AC 2C 28.
        Put8(out, (sample & 0xF0) | (period >> 8));
        Put8(out, period & 0xFF);
        Put8(out, ((sample & 0x0F) << 4) | effect);
        Put8(out, param);
      }
    }
  }
  // Sample data follows the patterns in the order of the headers, with nothing between; a reader
  // finds each sample by adding up the lengths.
  for (const auto& d : data) {
    for (int8_t v : d) out.push_back(static_cast<uint8_t>(v));
  }
  return out;
}

// --- Scream Tracker 3 S3M -------------------------------------------------------

namespace {

// Where an S3M file's pointer tables are, to be filled in once their targets
// are written.
struct S3mPointers {
  size_t instruments;
  size_t patterns;
};

// The header, the order list, the (empty) pointer tables and the panning table.
S3mPointers PutS3mHeader(std::vector<uint8_t>& out, const ModuleDesign& design, int channels,
                         int pattern_count) {
  const int instruments = static_cast<int>(design.samples.size());
  const int order_count = static_cast<int>(design.orders.size());
  // Four orders make 5 with the end mark and are rounded up to 6 slots; five orders make 6 and
  // stay there.
  const int order_slots = order_count + 1 + ((order_count + 1) % 2);  // even, with an end mark
  PutBytes(out, design.title, 28);
  Put8(out, 0x1A);
  Put8(out, 16);
  Put16LE(out, 0);
  Put16LE(out, order_slots);
  Put16LE(out, instruments);
  Put16LE(out, pattern_count);
  Put16LE(out, 0);       // flags
  Put16LE(out, 0x1320);  // written as by version 3.20
  Put16LE(out, 2);       // unsigned sample data
  out.insert(out.end(), {'S', 'C', 'R', 'M'});
  Put8(out, 64);  // global volume
  Put8(out, design.speed);
  Put8(out, design.tempo);
  Put8(out, 0x80 | 48);  // stereo, master volume 48
  Put8(out, 16);         // click removal
  Put8(out, 252);        // a panning table follows
  for (int i = 0; i < 8; ++i) Put8(out, 0);
  Put16LE(out, 0);
  // Even channels take the left voices from 0 and odd ones the right voices from 8, so channel 3
  // gets 9; 255 marks a channel as unused. Sixteen channels use up voices 0 to 15, the limit
  // WriteS3m clamps to.
  for (int c = 0; c < 32; ++c) Put8(out, c < channels ? (c % 2 == 0 ? c / 2 : 8 + c / 2) : 255);
  for (int i = 0; i < order_slots; ++i) Put8(out, i < order_count ? design.orders[i] : 255);
  // The position is taken before the zeros go out; WriteS3m later fills entry i at that position
  // plus 2 * i.
  S3mPointers pointers{out.size(), 0};
  for (int i = 0; i < instruments; ++i) Put16LE(out, 0);
  pointers.patterns = out.size();
  for (int i = 0; i < pattern_count; ++i) Put16LE(out, 0);
  // Bit 0x20 marks the entry as valid; 3 puts even channels to the left and 12 puts odd ones to
  // the right.
  for (int c = 0; c < 32; ++c) Put8(out, c < channels ? 0x20 | (c % 2 == 0 ? 3 : 12) : 0);
  return pointers;
}

// Instrument index (from 0): its header; gives where the segment of its sample
// data goes once that is written.
size_t PutS3mInstrument(std::vector<uint8_t>& out, const SynthSample& s, int index) {
  const uint32_t length = static_cast<uint32_t>(SynthesizeSample(s).size());
  Put8(out, 1);
  // Adding 100 and dropping the first digit always leaves two digits: index 0 gives SMP01.RAW, and
  // index 99 wraps round to SMP00.RAW.
  std::string dos_name = "SMP" + std::to_string(100 + (index + 1) % 100).substr(1) + ".RAW";
  PutBytes(out, dos_name, 12);
  const size_t memseg_at = out.size();
  Put8(out, 0);
  Put16LE(out, 0);
  Put32LE(out, length);
  Put32LE(out, 0);
  Put32LE(out, s.loop ? length : 0);
  Put8(out, std::clamp(s.volume, 0, 64));
  Put8(out, 0);
  Put8(out, 0);
  Put8(out, s.loop ? 1 : 0);
  // The playback rate for the note byte 0x40, at which a 32-byte cycle sounds at 8363 / 32, about
  // 261 Hz.
  Put32LE(out, 8363);
  for (int k = 0; k < 12; ++k) Put8(out, 0);
  PutBytes(out, s.name, 28);
  out.insert(out.end(), {'S', 'C', 'R', 'S'});
  return memseg_at;
}

// The S3M command (A = 1 ...) and info byte of a cell's effect; command 0 for none.
std::pair<int, int> S3mCommand(const Cell& cell) {
  // Commands are numbered by their letter's place in the alphabet: J is 10, T is 20. Volume is not
  // among them, because a packed cell has a separate byte for it.
  switch (cell.effect) {
    case Effect::kArpeggio:
      return {10, cell.param};
    case Effect::kSetSpeed:
      return {1, cell.param};
    case Effect::kSetTempo:
      return {20, cell.param};
    case Effect::kPatternBreak:
      return {3, (cell.param / 10) * 16 + cell.param % 10};
    case Effect::kPositionJump:
      return {2, std::clamp(cell.param, 0, 255)};
    default:
      return {0, 0};
  }
}

// One packed pattern of 64 rows, its length first.
void PutS3mPattern(std::vector<uint8_t>& out, const PatternDesign& pattern, int channels) {
  const int rows = std::clamp(pattern.rows, 1, 64);
  Grid grid = MakeGrid(pattern, channels, 64);
  EndShortPattern(grid, rows);
  const size_t start = out.size();
  Put16LE(out, 0);
  for (int r = 0; r < 64; ++r) {
    for (int c = 0; c < channels; ++c) {
      const Cell& cell = grid[r][c];
      const auto [command, info] = S3mCommand(cell);
      // The low five bits hold the channel and the upper three say which fields follow: channel 2
      // with a note and a volume is 0x62.
      int what = c;
      if (cell.note != kNoNote) what |= 0x20;
      if (cell.volume >= 0) what |= 0x40;
      if (command != 0) what |= 0x80;
      // Empty cells are left out. On channel 0 such a byte would be 0, the mark that ends a row,
      // and the channels after it would be read as the next row.
      if (what == c) continue;
      Put8(out, what);
      if (what & 0x20) {
        const int note = ClampNote(cell.note);
        // Octave in the high nibble, semitone in the low one: a clamped note number of 24 becomes
        // (2 + 2) * 16 = 0x40.
        Put8(out, ((note / 12 + 2) << 4) | (note % 12));
        Put8(out, cell.sample);
      }
      if (what & 0x40) Put8(out, cell.volume);
      if (what & 0x80) {
        Put8(out, command);
        Put8(out, info);
      }
    }
    Put8(out, 0);
  }
  // The stored length includes its own two bytes, so it is counted from start and not from the
  // first row.
  Set16LE(out, start, static_cast<int>(out.size() - start));
}

}  // namespace

// Instrument headers come first, then patterns, then sample data. The pointer tables hold 16 bits,
// which reach just under 1 MiB (65535 * 16), while a sample's position has 24 bits, so the bulky
// data belongs at the end.
std::vector<uint8_t> WriteS3m(const ModuleDesign& design) {
  const int channels = std::clamp(design.channels, 1, 16);
  const int instruments = static_cast<int>(design.samples.size());
  int pattern_count = 0;
  for (int order : design.orders) pattern_count = std::max(pattern_count, order + 1);

  std::vector<uint8_t> out;
  const S3mPointers pointers = PutS3mHeader(out, design, channels, pattern_count);
  std::vector<size_t> memseg_at;
  for (int i = 0; i < instruments; ++i) {
    PadTo16(out);
    Set16LE(out, pointers.instruments + 2 * i, static_cast<int>(out.size() / 16));
    memseg_at.push_back(PutS3mInstrument(out, design.samples[i], i));
  }
  const PatternDesign empty;
  for (int p = 0; p < pattern_count; ++p) {
    PadTo16(out);
    Set16LE(out, pointers.patterns + 2 * p, static_cast<int>(out.size() / 16));
    PutS3mPattern(out, p < static_cast<int>(design.patterns.size()) ? design.patterns[p] : empty,
                  channels);
  }
  for (int i = 0; i < instruments; ++i) {
    PadTo16(out);
    size_t para = out.size() / 16;
    // The high byte of the position stands before the low word, which is itself little-endian:
    // 0x012345 is stored as 01 45 23.
    out[memseg_at[i]] = static_cast<uint8_t>(para >> 16);
    Set16LE(out, memseg_at[i] + 1, static_cast<int>(para & 0xFFFF));
    // Adding 128 gives the unsigned form the header announces: 0 becomes 128 and -127 becomes 1.
    for (int8_t v : SynthesizeSample(design.samples[i]))
      out.push_back(static_cast<uint8_t>(v + 128));
  }
  PadTo16(out);
  return out;
}

// --- FastTracker 2 XM -----------------------------------------------------------

std::vector<uint8_t> WriteXm(const ModuleDesign& design) {
  // Rounds an odd channel count up to even, so 5 becomes 6.
  int channels = std::clamp(design.channels + design.channels % 2, 2, 32);
  int pattern_count = 0;
  for (int order : design.orders) pattern_count = std::max(pattern_count, order + 1);
  int instruments = static_cast<int>(design.samples.size());
  std::vector<uint8_t> out;
  PutBytes(out, "Extended Module: ", 17);
  PutBytes(out, design.title, 20);
  Put8(out, 0x1A);
  PutBytes(out, "QUELT module writer", 20);
  Put16LE(out, 0x0104);
  // Counted from this field on: 4 bytes for itself, eight 16-bit fields and 256 order entries, 4 +
  // 16 + 256 = 276.
  Put32LE(out, 276);
  Put16LE(out, static_cast<int>(design.orders.size()));
  Put16LE(out, 0);
  Put16LE(out, channels);
  Put16LE(out, pattern_count);
  Put16LE(out, instruments);
  Put16LE(out, 1);  // linear frequency table
  Put16LE(out, design.speed);
  Put16LE(out, design.tempo);
  for (int i = 0; i < 256; ++i) {
    Put8(out, i < static_cast<int>(design.orders.size()) ? design.orders[i] : 0);
  }
  for (int p = 0; p < pattern_count; ++p) {
    PatternDesign empty;
    const PatternDesign& pattern =
        p < static_cast<int>(design.patterns.size()) ? design.patterns[p] : empty;
    // XM stores the row count with the pattern, so a short pattern needs no closing break and up
    // to 256 rows are kept.
    int rows = std::clamp(pattern.rows, 1, 256);
    Grid grid = MakeGrid(pattern, channels, rows);
    // The size of the pattern header itself: 4 + 1 + 2 + 2 bytes.
    Put32LE(out, 9);
    Put8(out, 0);
    Put16LE(out, rows);
    size_t size_at = out.size();
    Put16LE(out, 0);
    // Unlike in S3M, the size covers only the packed cells, so counting begins after the field. It
    // fits in 16 bits: 256 rows * 32 channels * 6 bytes is 49152.
    size_t start = out.size();
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < channels; ++c) {
        const Cell& cell = grid[r][c];
        const auto [effect, param] = ProTrackerEffect(cell);
        // 0x80 marks a packed cell and the low five bits say which fields follow. An empty cell
        // still needs this byte, because XM cells carry no channel number and are placed by
        // counting.
        int mask = 0x80;
        if (cell.note != kNoNote) mask |= 0x01 | 0x02;
        if (cell.volume >= 0) mask |= 0x04;
        if (effect >= 0) mask |= 0x08 | 0x10;
        Put8(out, mask);
        if (mask & 0x01) {
          // XM numbers its notes from 1, with 0 for none: a clamped note number of 24 gives (2 +
          // 2) * 12 + 0 + 1 = 49.
          Put8(out, (ClampNote(cell.note) / 12 + 2) * 12 + ClampNote(cell.note) % 12 + 1);
          Put8(out, cell.sample);
        }
        // Volumes 0 to 64 occupy 0x10 to 0x50 of the volume column, so volume 0 stays distinct
        // from an empty column.
        if (mask & 0x04) Put8(out, 0x10 + cell.volume);
        if (mask & 0x08) {
          Put8(out, effect);
          Put8(out, param);
        }
      }
    }
    Set16LE(out, size_at, static_cast<int>(out.size() - start));
  }
  for (int i = 0; i < instruments; ++i) {
    const SynthSample& s = design.samples[i];
    std::vector<int8_t> data = SynthesizeSample(s);
    // The header's size including this field: 29 bytes up to the sample count, then 4 + 96 + 96 +
    // 14 + 2 + 22, in all 263. Resizing a block below means changing this number.
    Put32LE(out, 263);
    PutBytes(out, s.name, 22);
    Put8(out, 0);
    Put16LE(out, 1);
    // The size of the sample header that starts at the data length: three 4-byte fields, six
    // single bytes and a 22-byte name.
    Put32LE(out, 40);
    for (int k = 0; k < 96; ++k) Put8(out, 0);  // every note plays sample 1
    for (int k = 0; k < 96; ++k) Put8(out, 0);  // envelopes unused
    for (int k = 0; k < 14; ++k) Put8(out, 0);  // envelope counts, loops, types, vibrato
    Put16LE(out, 0);                            // fade-out
    for (int k = 0; k < 22; ++k) Put8(out, 0);
    Put32LE(out, static_cast<uint32_t>(data.size()));
    Put32LE(out, 0);
    Put32LE(out, s.loop ? static_cast<uint32_t>(data.size()) : 0);
    Put8(out, std::clamp(s.volume, 0, 64));
    Put8(out, 0);
    Put8(out, s.loop ? 1 : 0);
    Put8(out, 128);
    Put8(out, 0);
    Put8(out, 0);
    PutBytes(out, s.name, 22);
    int8_t previous = 0;
    for (int8_t v : data) {
      // XM stores the difference from the value before, modulo 256: 10 then 7 is written as 10 and
      // -3. A step from 127 to -127 wraps to 2, and the reader's 8-bit addition wraps it back.
      out.push_back(static_cast<uint8_t>(static_cast<int8_t>(v - previous)));
      previous = v;
    }
  }
  return out;
}

bool SaveBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Buffered bytes may reach the disk only on closing, so a failure of fclose counts as a failed
  // save. It stands left of the && so that the file is closed even after a short write. A partial
  // file is left in place.
  ok = (std::fclose(file) == 0) && ok;
  return ok;
}

// --- songs ----------------------------------------------------------------------

namespace {

// Appends events to a pattern it only refers to, so the pattern must outlive it. Rows and channels
// are not checked here; MakeGrid settles overlaps and range later.
struct Composer {
  PatternDesign& pattern;
  void NoteAt(int row, int channel, int note, int sample) {
    pattern.events.push_back({row, channel, note, sample, Effect::kNone, 0});
  }
  void VolumeAt(int row, int channel, int note, int sample, int volume) {
    pattern.events.push_back({row, channel, note, sample, Effect::kSetVolume, volume});
  }
  // Holds a chord as an arpeggio for `rows` rows from `row`.
  void Arpeggio(int row, int channel, int note, int sample, int intervals, int rows) {
    pattern.events.push_back({row, channel, note, sample, Effect::kArpeggio, intervals});
    // An arpeggio acts only on the row that carries it, so the following rows repeat the effect
    // without a note, which would start the sample again.
    for (int r = row + 1; r < row + rows; ++r) {
      pattern.events.push_back({r, channel, kNoNote, 0, Effect::kArpeggio, intervals});
    }
  }
  // Places one entry every step rows. A kNoNote entry adds no event but still takes its time, so
  // the note before it goes on sounding; 32 entries at step 2 span 64 rows.
  void Melody(int channel, int sample, int from_row, int step, const std::vector<int>& notes) {
    int row = from_row;
    for (int note : notes) {
      if (note != kNoNote) NoteAt(row, channel, note, sample);
      row += step;
    }
  }
};

constexpr int _ = kNoNote;

}  // namespace

// The noise first comes on row 2, so rows has to be 3 or more for all four samples to be heard.
// rows is stored as given and clamped by the writers.
ModuleDesign ShortTestSong(int rows, int speed) {
  ModuleDesign d;
  d.title = "quelt test song";
  d.channels = 4;
  d.speed = speed;
  d.tempo = 125;
  d.samples = {{"square", Waveform::kSquare, 32, 16},
               {"saw", Waveform::kSaw, 64, 8},
               {"sine", Waveform::kSine, 16, 32},
               {"noise", Waveform::kNoise, 32, 1, 1200, 48, false}};
  PatternDesign p;
  p.rows = rows;
  Composer c{p};
  static constexpr int kScale[8] = {0, 2, 4, 5, 7, 9, 11, 12};
  for (int r = 0; r < rows; r += 2) {
    // The last scale step, 12, is split into semitone 0 and an added octave, so Note gets a
    // semitone from 0 to 11. Row 14 is the first to need it.
    c.NoteAt(r, 0, Note(2, kScale[(r / 2) % 8] % 12) + (kScale[(r / 2) % 8] / 12) * 12, 1);
    if (r % 8 == 0) c.NoteAt(r, 1, Note(1, (r / 8) % 2 == 0 ? 0 : 7), 2);
    if (r % 4 == 2) c.NoteAt(r, 3, Note(3, 0), 4);
  }
  c.VolumeAt(0, 2, Note(3, 4), 3, 40);
  c.NoteAt(rows / 2, 2, Note(3, 7), 3);
  d.patterns = {p};
  d.orders = {0};
  return d;
}

// Builds orders that form one closed loop for each song: with 3 songs of 2 orders, orders 2 and 3
// are the second song and order 3 jumps back to 2. Patterns have 8 rows in the first song, 16 in
// the second and so on. Keep songs at 8 or fewer for MOD and S3M, whose grids end at row 63; a
// later closing jump would be dropped.
ModuleDesign SubsongTestSong(int songs, int orders_each) {
  // As long as the longest song's patterns, so that the shorter ones can be cut from it.
  ModuleDesign d = ShortTestSong(8 * songs, 6);
  // Has to be a copy, since d.patterns is emptied before the new patterns are made.
  const PatternDesign whole = d.patterns[0];
  d.title = "quelt subsongs";
  d.patterns.clear();
  d.orders.clear();
  for (int i = 0; i < songs; ++i) {
    const int first = i * orders_each;
    for (int k = 0; k < orders_each; ++k) {
      PatternDesign p = whole;
      p.rows = 8 * (i + 1);
      std::erase_if(p.events, [&](const NoteEvent& e) { return e.row >= p.rows; });
      // Back to its own first order: the song ends there, and the next order
      // starts another.
      if (k == orders_each - 1)
        p.events.push_back({p.rows - 1, 3, kNoNote, 0, Effect::kPositionJump, first});
      d.patterns.push_back(p);
      // One pattern is added for each order and in the same sequence, so pattern and order numbers
      // agree.
      d.orders.push_back(first + k);
    }
  }
  return d;
}

// Bass is on channel 0, chords on 1, the lead on 2 and drums on 3. base leaves channel 2 empty;
// Melody fills it for verse and chorus, so the intro has no lead.
ModuleDesign DemoSongAurora() {
  ModuleDesign d;
  d.title = "Aurora";
  d.channels = 4;
  d.speed = 6;
  d.tempo = 125;
  d.samples = {{"saw bass", Waveform::kSaw, 32, 32, 0, 56},
               {"square chords", Waveform::kSquare, 32, 16, 0, 34},
               {"triangle lead", Waveform::kTriangle, 32, 16, 0, 60},
               {"kick", Waveform::kKick, 32, 1, 2600, 64, false},
               {"snare", Waveform::kSnare, 32, 1, 2200, 48, false},
               {"hihat", Waveform::kNoise, 32, 1, 700, 30, false}};
  // Am F C G, one chord a bar of 16 rows.
  const int roots[4] = {9, 5, 0, 7};
  // Each nibble is a distance in semitones above the root: 0x37 adds 3 and 7, a minor chord, and
  // 0x47 adds 4 and 7, a major one. Entries pair with roots by index, so 9 with 0x37 is A minor.
  const int chord_kind[4] = {0x37, 0x47, 0x47, 0x47};
  auto base = [&](PatternDesign& p, bool drums) {
    Composer c{p};
    for (int bar = 0; bar < 4; ++bar) {
      int row = bar * 16;
      int root = roots[bar];
      for (int k = 0; k < 16; k += 4) c.NoteAt(row + k, 0, Note(1, root), 1);
      c.NoteAt(row + 10, 0, Note(2, root), 1);
      c.Arpeggio(row, 1, Note(2, root), 2, chord_kind[bar], 16);
      if (drums) {
        c.NoteAt(row, 3, Note(2, 0), 4);
        c.NoteAt(row + 4, 3, Note(2, 0), 5);
        c.NoteAt(row + 8, 3, Note(2, 0), 4);
        c.NoteAt(row + 12, 3, Note(2, 0), 5);
        c.NoteAt(row + 14, 3, Note(3, 0), 6);
      } else {
        // Without drums the hi-hat plays on rows 2, 6, 10 and 14 of the bar, off the beats at 0,
        // 4, 8 and 12.
        for (int k = 2; k < 16; k += 4) c.NoteAt(row + k, 3, Note(3, 0), 6);
      }
    }
  };
  PatternDesign intro, verse, chorus;
  base(intro, false);
  base(verse, true);
  base(chorus, true);
  Composer v{verse};
  v.Melody(2, 3, 0, 2,
           {Note(2, 9),  _, Note(3, 0), Note(3, 4), Note(3, 2), _,          Note(3, 0), _,
            Note(2, 9),  _, Note(3, 0), Note(3, 5), Note(3, 4), _,          _,          _,
            Note(3, 4),  _, Note(3, 7), _,          Note(3, 4), Note(3, 2), Note(3, 0), _,
            Note(2, 11), _, Note(3, 2), _,          Note(2, 7), _,          _,          _});
  Composer ch{chorus};
  ch.Melody(2, 3, 0, 2, {Note(3, 9), _,          Note(3, 7), _, Note(3, 4), _, Note(3, 0),  _,
                         Note(3, 5), _,          Note(3, 4), _, Note(3, 2), _, Note(3, 0),  _,
                         Note(3, 4), Note(3, 5), Note(3, 7), _, Note(3, 9), _, Note(3, 7),  _,
                         Note(3, 2), _,          Note(3, 4), _, Note(3, 2), _, Note(2, 11), _});
  d.patterns = {intro, verse, chorus};
  d.orders = {0, 1, 2, 1, 2};
  return d;
}

// Channels 0 to 5 are bass, kick, snare, hi-hat, chords and lead. groove writes the first five and
// the lead only when asked, so the second pattern is the first with a melody on top. At speed 3 a
// part of 8 rows lasts 24 ticks, as 4 rows do at speed 6.
ModuleDesign DemoSongBlueNight() {
  ModuleDesign d;
  d.title = "Blue Night";
  d.channels = 6;
  d.speed = 3;
  d.tempo = 140;
  d.samples = {{"square bass", Waveform::kSquare, 64, 8, 0, 44},
               {"kick", Waveform::kKick, 32, 1, 2400, 64, false},
               {"snare", Waveform::kSnare, 32, 1, 2600, 50, false},
               {"hihat", Waveform::kNoise, 32, 1, 500, 28, false},
               {"saw chords", Waveform::kSaw, 32, 16, 0, 30},
               {"sine lead", Waveform::kSine, 32, 16, 0, 58}};
  // Dm Bb C Am in eight-row halves of a 64-row pattern, twice.
  const int roots[8] = {2, 10, 0, 9, 2, 10, 0, 4};
  // Pairs with roots by index: 2 with 0x37 is D minor, 10 with 0x47 is B flat major. The second
  // pass ends on 4 with 0x47, E major, where the first ends on A minor.
  const int kinds[8] = {0x37, 0x47, 0x47, 0x37, 0x37, 0x47, 0x47, 0x47};
  auto groove = [&](PatternDesign& p, bool lead) {
    Composer c{p};
    for (int part = 0; part < 8; ++part) {
      int row = part * 8;
      // The bass plays on every second row, and the last of its four notes is an octave up.
      for (int k = 0; k < 8; k += 2)
        c.NoteAt(row + k, 0, Note(1, roots[part]) + (k == 6 ? 12 : 0), 1);
      c.NoteAt(row, 1, Note(2, 0), 2);
      c.NoteAt(row + 4, 2, Note(2, 0), 3);
      // The volumes alternate, so rows 0 and 4 of a part are accented at 40 and rows 2 and 6 are
      // softer at 24.
      for (int k = 0; k < 8; k += 2) c.VolumeAt(row + k, 3, Note(3, 0), 4, k % 4 == 0 ? 40 : 24);
      c.Arpeggio(row, 4, Note(2, roots[part]), 5, kinds[part], 8);
    }
    if (lead) {
      c.Melody(
          5, 6, 0, 4,
          {Note(3, 2), Note(3, 5), Note(3, 9), Note(3, 7), Note(3, 5), Note(3, 7), Note(3, 4), _,
           Note(3, 2), Note(3, 5), Note(3, 10), Note(3, 9), Note(3, 7), Note(3, 4), Note(3, 1), _});
    }
  };
  PatternDesign a, b;
  groove(a, false);
  groove(b, true);
  d.patterns = {a, b};
  d.orders = {0, 1, 1, 0, 1};
  return d;
}

// With eight channels the chords are real three-note pads, struck once a bar, rather than
// arpeggios on one channel. Bass is on channel 3, the lead on 4, the kick on 5 and the hi-hat on
// 6; channel 7 stays empty.
ModuleDesign DemoSongCanyon() {
  ModuleDesign d;
  d.title = "Canyon";
  d.channels = 8;
  d.speed = 6;
  d.tempo = 100;
  d.samples = {{"sine pad", Waveform::kSine, 32, 16, 0, 36},
               {"triangle bass", Waveform::kTriangle, 64, 8, 0, 60},
               {"saw lead", Waveform::kSaw, 32, 16, 0, 32},
               {"kick", Waveform::kKick, 32, 1, 3000, 56, false},
               {"hihat", Waveform::kNoise, 32, 1, 900, 22, false}};
  // Cmaj7 Am7 Fmaj7 G6 as three-note pads on channels 0-2.
  const int chords[4][3] = {{Note(2, 0), Note(2, 4), Note(2, 11)},
                            {Note(1, 9), Note(2, 0), Note(2, 7)},
                            {Note(1, 5), Note(1, 9), Note(2, 4)},
                            {Note(1, 7), Note(1, 11), Note(2, 4)}};
  // The first bass note lies an octave below its pad's lowest note; the other three double the
  // lowest note.
  const int bass[4] = {Note(1, 0), Note(1, 9), Note(1, 5), Note(1, 7)};
  auto section = [&](PatternDesign& p, bool melody) {
    p.rows = 64;
    Composer c{p};
    for (int bar = 0; bar < 4; ++bar) {
      int row = bar * 16;
      for (int v = 0; v < 3; ++v) c.NoteAt(row, v, chords[bar][v], 1);
      c.NoteAt(row, 3, bass[bar], 2);
      c.NoteAt(row + 6, 3, bass[bar] + 12, 2);
      c.NoteAt(row + 10, 3, bass[bar], 2);
      c.NoteAt(row, 5, Note(2, 0), 4);
      c.NoteAt(row + 8, 5, Note(2, 0), 4);
      // Rows 4 and 12 of the bar, halfway between the kicks on 0 and 8.
      for (int k = 4; k < 16; k += 8) c.NoteAt(row + k, 6, Note(3, 0), 5);
    }
    if (melody) {
      // Sixteen entries four rows apart span the 64 rows; the closing rest lets the last note ring
      // on.
      c.Melody(4, 3, 0, 4,
               {Note(3, 4), Note(3, 7), Note(3, 11), Note(3, 7), Note(3, 9), Note(3, 7), Note(3, 4),
                Note(3, 0), Note(3, 0), Note(3, 4), Note(3, 9), Note(3, 5), Note(3, 7), Note(3, 2),
                Note(2, 11), _});
    }
  };
  PatternDesign a, b;
  section(a, false);
  section(b, true);
  d.patterns = {a, b};
  d.orders = {0, 1, 0, 1};
  return d;
}

}  // namespace quelt::songwriter
