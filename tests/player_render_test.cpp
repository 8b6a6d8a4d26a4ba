// The player's WAV rendering, on modules the module writer makes: not silent, as
// long as the song, and the same samples as openmpt123 renders with the same settings.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <libopenmpt/libopenmpt.hpp>
#include <tuple>

#include "player/song.h"
#include "songwriter/module_writer.h"
#include "support/player_test_support.h"
#include "support/pulse_server.h"

namespace quelt::player {
namespace {

using namespace songwriter;

using testing::DmpPath;
using testing::InputFrom;
using testing::ReadWav;
using testing::RunProcess;
using testing::ScratchDir;

struct FormatCase {
  const char* name;
  std::vector<uint8_t> (*write)(const ModuleDesign&);
  const char* type;
};
const FormatCase kFormats[] = {
    {"test.mod", WriteMod, "mod"}, {"test.s3m", WriteS3m, "s3m"}, {"test.xm", WriteXm, "xm"}};

double LibraryDuration(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  openmpt::module module(file);
  return module.get_duration_seconds();
}

// Every writer gives a module libopenmpt reads as that format, with the song's
// channels, samples and length (32 rows at speed 3 and 125 BPM: 1.92 s).
// The WAV dmp renders of song with options, written in dir (a failed run fails
// the test).
testing::WavData RenderWav(const ScratchDir& dir, const std::string& song,
                           const std::vector<std::string>& options) {
  const std::string wav = dir.Path("out.wav");
  std::vector<std::string> args = {DmpPath(), "--wav", wav};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(song);
  auto run = RunProcess(args);
  EXPECT_EQ(run.status, 0) << run.err;
  return ReadWav(wav);
}

TEST(PlayerModuleWriter, WritesModulesLibopenmptReads) {
  ScratchDir dir;
  ModuleDesign design = ShortTestSong(32, 3);
  for (const FormatCase& f : kFormats) {
    std::string path = dir.Write(f.name, f.write(design));
    std::ifstream file(path, std::ios::binary);
    openmpt::module module(file);
    EXPECT_EQ(module.get_metadata("type"), f.type);
    EXPECT_EQ(module.get_num_channels(), 4) << f.name;
    EXPECT_EQ(module.get_metadata("title"), "quelt test song") << f.name;
    std::vector<std::string> names = module.get_num_instruments() > 0
                                         ? module.get_instrument_names()
                                         : module.get_sample_names();
    ASSERT_GE(names.size(), 4u) << f.name;
    EXPECT_EQ(names[0], "square");
    EXPECT_EQ(names[3], "noise");
    EXPECT_NEAR(module.get_duration_seconds(), 1.92, 0.01) << f.name;
  }
}

TEST(PlayerModuleWriter, DemoSongsAreWholeTunes) {
  ScratchDir dir;
  const std::pair<std::string, std::vector<uint8_t>> songs[] = {
      {"a.mod", WriteMod(DemoSongAurora())},
      {"b.s3m", WriteS3m(DemoSongBlueNight())},
      {"c.xm", WriteXm(DemoSongCanyon())}};
  for (const auto& [name, bytes] : songs) {
    double seconds = LibraryDuration(dir.Write(name, bytes));
    EXPECT_GT(seconds, 10.0) << name;
    EXPECT_LT(seconds, 120.0) << name;
  }
}

TEST(PlayerRender, WavIsNotSilentAndAsLongAsTheSong) {
  ScratchDir dir;
  for (const FormatCase& f : kFormats) {
    std::string song = dir.Write(f.name, f.write(ShortTestSong(32, 3)));
    std::string wav_path = dir.Path(std::string(f.name) + ".wav");
    auto run = RunProcess({DmpPath(), "-L", "--wav", wav_path, song});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    testing::WavData wav = ReadWav(wav_path);
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.sample_rate, 44100);
    EXPECT_EQ(wav.bits, 16);
    EXPECT_GT(testing::MeanAbsolute(wav.samples), 300.0) << f.name;
    double expected = LibraryDuration(song);
    EXPECT_NEAR(wav.Frames() / 44100.0, expected, 1.0 / 1000) << f.name;
  }
}

// Without -L a device would play forever; a WAV file gets the song once.
TEST(PlayerRender, WavWithoutNoLoopingRendersTheSongOnce) {
  ScratchDir dir;
  std::string song = dir.Write("once.mod", WriteMod(ShortTestSong(16, 3)));
  auto run = RunProcess({DmpPath(), "--wav", dir.Path("once.wav"), "-M", "-S22050", song});
  ASSERT_EQ(run.status, 0) << run.err;
  testing::WavData wav = ReadWav(dir.Path("once.wav"));
  EXPECT_EQ(wav.channels, 1);
  EXPECT_EQ(wav.sample_rate, 22050);
  EXPECT_NEAR(wav.Frames() / 22050.0, LibraryDuration(song), 1.0 / 1000);
}

TEST(PlayerRender, WavOutputThatCannotBeWrittenIsAFileError) {
  ScratchDir dir;
  std::string song = dir.Write("s.mod", WriteMod(ShortTestSong()));
  auto run = RunProcess({DmpPath(), "--wav", dir.Path("no/such/dir/out.wav"), song});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("dmp: cannot create ", 0), 0u) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
}

// The same file and settings rendered by openmpt123: the player's options map to
// openmpt123's --samplerate, --channels, --filter (4, or 8 with -Q), --stereo
// (-N) and --gain (-A as 20*log10(A/31) dB), undithered 16-bit output that stops
// at the song's end (--ctl play.at_end=stop).
TEST(PlayerRender, MatchesOpenmpt123SampleForSample) {
  if (!testing::HaveOpenmpt123()) GTEST_SKIP() << "openmpt123 is not installed";
  struct Case {
    const FormatCase* format;
    std::vector<std::string> options;
    std::vector<std::string> reference_flags;
  };
  const Case cases[] = {
      {&kFormats[0], {"-L"}, {"--samplerate", "44100", "--channels", "2", "--filter", "4"}},
      {&kFormats[1],
       {"-L", "-Q", "-S48000", "-A62", "-N50"},
       {"--samplerate", "48000", "--channels", "2", "--filter", "8", "--stereo", "50", "--gain",
        "6.02"}},
      {&kFormats[2],
       {"-L", "-M", "-S32000", "-A20"},
       {"--samplerate", "32000", "--channels", "1", "--filter", "4", "--gain", "-3.81"}},
      {&kFormats[0],
       {"-l", "-q", "-n0"},
       {"--samplerate", "44100", "--channels", "2", "--filter", "8", "--stereo", "0"}},
  };
  ScratchDir dir;
  int index = 0;
  for (const Case& c : cases) {
    std::string song = dir.Write(c.format->name, c.format->write(ShortTestSong(32, 3)));
    std::string ours = dir.Path("ours" + std::to_string(index) + ".wav");
    std::string theirs = dir.Path("theirs" + std::to_string(index) + ".wav");
    ++index;
    std::vector<std::string> dmp = {DmpPath(), "--wav", ours};
    dmp.insert(dmp.end(), c.options.begin(), c.options.end());
    dmp.push_back(song);
    auto ran = RunProcess(dmp);
    ASSERT_EQ(ran.status, 0) << ran.err;
    std::vector<std::string> ref = {"openmpt123",       "--batch",  "--quiet", "--force",
                                    "--no-float",       "--dither", "0",       "--ctl",
                                    "play.at_end=stop", "--output", theirs};
    ref.insert(ref.end(), c.reference_flags.begin(), c.reference_flags.end());
    ref.push_back("--");
    ref.push_back(song);
    auto reference = RunProcess(ref);
    ASSERT_EQ(reference.status, 0) << reference.err;
    testing::WavData a = ReadWav(ours);
    testing::WavData b = ReadWav(theirs);
    EXPECT_EQ(a.channels, b.channels);
    EXPECT_EQ(a.sample_rate, b.sample_rate);
    ASSERT_EQ(a.samples.size(), b.samples.size()) << c.format->name;
    int worst = 0;
    for (size_t i = 0; i < a.samples.size(); ++i) {
      worst = std::max(worst, std::abs(a.samples[i] - b.samples[i]));
    }
    EXPECT_LE(worst, 1) << c.format->name << " " << c.options.back();
    EXPECT_GT(testing::MeanAbsolute(a.samples), 100.0);
  }
}

// A module of four subsongs (0.96, 1.92, 2.88 and 3.84 s): a WAV file holds every
// subsong one after the other, as each sounds alone, or the one -J chose; in
// every format the module writer has.
TEST(PlayerSubsongs, WavHoldsEverySubsongInOrderOrTheOneChosen) {
  ScratchDir dir;
  constexpr long kSongFrames[] = {42336, 84672, 127008, 169344};  // at 44100 Hz
  for (const FormatCase& f : kFormats) {
    SCOPED_TRACE(f.name);
    const std::string song = dir.Write(f.name, f.write(SubsongTestSong(4)));
    auto render = [&](const std::vector<std::string>& options) {
      return RenderWav(dir, song, options);
    };
    std::vector<testing::WavData> alone;
    for (int i = 0; i < 4; ++i) {
      alone.push_back(render({"-J" + std::to_string(i + 1)}));
      EXPECT_EQ(static_cast<long>(alone[i].Frames()), kSongFrames[i]) << "subsong " << i + 1;
      EXPECT_GT(testing::MeanAbsolute(alone[i].samples), 300.0) << "subsong " << i + 1;
    }
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, std::vector<std::string>{"-L"}}) {
      const testing::WavData all = render(options);
      ASSERT_EQ(static_cast<long>(all.Frames()), 423360) << "the sum of the subsongs";
      size_t at = 0;
      for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(std::equal(alone[i].samples.begin(), alone[i].samples.end(),
                               all.samples.begin() + static_cast<long>(at)))
            << "subsong " << i + 1 << " in the sequence";
        at += alone[i].samples.size();
      }
    }
  }
  auto beyond = RunProcess({DmpPath(), "-J5", "--wav", dir.Path("no.wav"),
                            dir.Write("four.s3m", WriteS3m(SubsongTestSong(4)))});
  EXPECT_EQ(beyond.status, 1);
  EXPECT_EQ(beyond.err, "dmp: four.s3m has no subsong 5 (it has 4)\n");
}

// Played with looping, a chosen subsong repeats by itself, and every subsong in
// order starts over with the first after the last; without looping the song
// ends after the chosen one, or after the last. The keys' moves stay within the
// module.
TEST(PlayerSubsongs, LoopingRepeatsTheChosenSubsongOrTheWholeSequence) {
  ScratchDir dir;
  const std::string path = dir.Write("four.xm", WriteXm(SubsongTestSong(4)));
  constexpr size_t kRate = 44100;
  // Renders `seconds` and notes the subsong at each tenth of a second.
  auto play = [&](Song& song, double seconds, size_t* rendered) {
    std::vector<int> subsongs;
    std::vector<int16_t> buffer(2 * kRate / 10);
    *rendered = 0;
    for (int tenth = 0; tenth < static_cast<int>(seconds * 10); ++tenth) {
      *rendered += song.Render(buffer.data(), kRate / 10);
      subsongs.push_back(song.Position().subsong);
    }
    return subsongs;
  };
  struct Case {
    int chosen;  // -J
    bool looping;
    double seconds;
    size_t frames;              // what is rendered in that time
    std::vector<int> at_times;  // the subsong at 0.5 s, 2.5 s, 5.5 s, 9.5 s, 10.5 s
  };
  const Case cases[] = {
      {0, true, 11, 11 * kRate, {0, 1, 2, 3, 0}},
      {0, false, 11, 423360 + kRate / 10, {0, 1, 2, 3, 3}},  // a tenth of fading out
      {2, true, 11, 11 * kRate, {1, 1, 1, 1, 1}},
      {2, false, 11, 84672 + kRate / 10, {1, 1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("-J" + std::to_string(c.chosen) + (c.looping ? " looping" : " once"));
    std::string error;
    std::unique_ptr<Song> song = Song::Load(path, error);
    ASSERT_TRUE(song) << error;
    ASSERT_EQ(song->Subsongs(), 4);
    PlayerSettings settings;
    settings.subsong = c.chosen;
    song->Configure(settings, c.looping);
    size_t rendered = 0;
    const std::vector<int> subsongs = play(*song, c.seconds, &rendered);
    EXPECT_EQ(rendered, c.frames);
    const std::vector<int> seen = {subsongs[4], subsongs[24], subsongs[54], subsongs[94],
                                   subsongs[104]};
    EXPECT_EQ(seen, c.at_times);
  }
  std::string error;
  std::unique_ptr<Song> song = Song::Load(path, error);
  ASSERT_TRUE(song) << error;
  song->Configure(PlayerSettings(), true);
  for (auto [delta, subsong] : {std::pair{-1, 0}, {1, 1}, {5, 3}, {1, 3}, {-2, 1}}) {
    song->JumpSubsongs(delta);
    EXPECT_EQ(song->Position().subsong, subsong) << "after a move of " << delta;
    EXPECT_EQ(song->Position().order, subsong) << "at the start of subsong " << subsong + 1;
  }
}

// The order keys stay within the subsong that plays: Left on its first order goes
// to its start, Right on its last stays where it is, and the time shown is the
// time into that subsong. Four subsongs of three orders each (orders 3i to 3i+2,
// 0.96 s times i + 1 an order), chosen with -J or reached with the subsong keys.
TEST(PlayerSubsongs, OrderKeysStayWithinTheSubsong) {
  ScratchDir dir;
  const std::string path = dir.Write("four.s3m", WriteS3m(SubsongTestSong(4, 3)));
  struct Case {
    int chosen;              // -J; 0: every subsong, moved to the second with Down
    double played;           // seconds played before the keys
    std::vector<int> moves;  // order keys: -1 Left, 1 Right
    int order;               // where the song is then
    double seconds;          // and the time into its subsong
  };
  const Case cases[] = {
      {2, 0, {-1}, 3, 0},   {2, 0.5, {-1}, 3, 0},          {2, 0, {1, -1, -1}, 3, 0},
      {2, 0, {1}, 4, 1.92}, {2, 0, {1, 1, 1, 1}, 5, 3.84}, {2, 2.5, {-1}, 3, 0},
      {4, 0, {-1}, 9, 0},   {4, 0, {1, 1, 1}, 11, 7.68},   {1, 0, {-1, 1}, 1, 0.96},
      {0, 0, {-1}, 3, 0},   {0, 0, {1, 1, 1}, 5, 3.84},
  };
  constexpr size_t kRate = 44100;
  for (const Case& c : cases) {
    std::string moves;
    for (int m : c.moves) moves += m < 0 ? " Left" : " Right";
    SCOPED_TRACE("-J" + std::to_string(c.chosen) + " after " + std::to_string(c.played) + " s," +
                 moves);
    std::string error;
    std::unique_ptr<Song> song = Song::Load(path, error);
    ASSERT_TRUE(song) << error;
    ASSERT_EQ(song->Subsongs(), 4);
    PlayerSettings settings;
    settings.subsong = c.chosen;
    song->Configure(settings, /*looping=*/false, Song::SongEnd::kStop);
    if (c.chosen == 0) song->JumpSubsongs(1);
    const int subsong = song->Position().subsong;
    std::vector<int16_t> buffer(2 * kRate * 4);
    song->Render(buffer.data(), static_cast<size_t>(c.played * kRate));
    for (int m : c.moves) song->JumpOrders(m);
    const SongPosition at = song->Position();
    EXPECT_EQ(at.subsong, subsong);
    EXPECT_EQ(at.order, c.order);
    EXPECT_EQ(at.row, 0);
    EXPECT_NEAR(at.seconds, c.seconds, 0.01);
    // The rest plays on in that subsong to its end, which ends a chosen one.
    const double order_seconds = 0.96 * (subsong + 1);
    const double rest = order_seconds * 3 - c.seconds;
    size_t rendered = 0, got = 0;
    while ((got = song->Render(buffer.data(), kRate)) > 0) {
      rendered += got;
      if (c.chosen == 0) break;  // every subsong: the next one follows
      EXPECT_EQ(song->Position().subsong, subsong);
    }
    if (c.chosen != 0) {
      EXPECT_NEAR(static_cast<double>(rendered) / kRate, rest, 0.01);
    }
  }
}

// The seek keys move by time within the subsong that plays, and the song's clock
// (which --end-time ends the song at) follows them. Four subsongs of three orders
// (2.88, 5.76, 8.64 and 11.52 s; rows of 0.06 s times the subsong's number): a
// move lands on the first row that starts at or after the time asked.
TEST(PlayerSeek, KeysMoveByTimeWithinTheSubsong) {
  ScratchDir dir;
  const std::string path = dir.Write("four.s3m", WriteS3m(SubsongTestSong(4, 3)));
  struct Case {
    int chosen;  // -J; 0: every subsong in order
    bool looping;
    double played;              // seconds played before the keys
    std::vector<double> moves;  // seconds, as the keys move
    int subsong;                // where the song is then (from 0)
    double seconds;             // the time into that subsong
    double clock;               // and on the song's clock
  };
  const Case cases[] = {
      {2, false, 0, {5}, 1, 5.04, 5.04},    {2, false, 3, {-5}, 1, 0, 0},
      {2, false, 3, {-1}, 1, 2.04, 2.04},   {2, false, 0, {30}, 1, 5.76, 5.76},
      {0, false, 1, {5}, 1, 0, 2.88},        // past the first subsong: the next one's start
      {0, false, 4, {-30}, 1, 0, 2.88},      // back past the start stays in the subsong
      {0, false, 25, {30}, 3, 11.52, 28.8},  // past the last: its end
      {2, true, 8, {-1}, 1, 1.32, 7.08},     // the second pass: within it, the first counted
      {2, true, 8, {5}, 1, 5.76, 11.52},     // past the end: the end, where it repeats
  };
  constexpr size_t kRate = 44100;
  std::vector<int16_t> buffer(2 * kRate);
  for (const Case& c : cases) {
    SCOPED_TRACE("-J" + std::to_string(c.chosen) + (c.looping ? " looping" : " once") + " after " +
                 std::to_string(c.played) + " s");
    std::string error;
    std::unique_ptr<Song> song = Song::Load(path, error);
    ASSERT_TRUE(song) << error;
    PlayerSettings settings;
    settings.subsong = c.chosen;
    song->Configure(settings, c.looping, Song::SongEnd::kStop);
    for (double left = c.played * kRate; left > 0; left -= kRate)
      song->Render(buffer.data(), static_cast<size_t>(std::min<double>(left, kRate)));
    for (double m : c.moves) song->Seek(m);
    const SongPosition at = song->Position();
    EXPECT_EQ(at.subsong, c.subsong);
    EXPECT_NEAR(at.seconds, c.seconds, 0.001);
    EXPECT_NEAR(song->Clock(), c.clock, 0.001);
  }
}

// A moment noted while the song plays, gone back to later (with a time after
// it), plays on as the song played on from there: the same music at the same
// place, neither a row's start early nor late, in any subsong and on a second
// pass of a looping one.
TEST(PlayerSeek, ReturnToAMomentPlaysOnAsTheSongDidFromThere) {
  ScratchDir dir;
  const std::string path = dir.Write("four.xm", WriteXm(SubsongTestSong(4, 3)));
  struct Case {
    int chosen;  // -J; 0: every subsong in order
    bool looping;
    long noted;   // frames played when the moment is noted
    long later;   // frames after it gone back to
    long played;  // frames played before going back
  };
  constexpr long kRate = 44100;
  const Case cases[] = {
      {0, false, 22050, 0, 88200},
      {0, false, 54321, 777, 30000},
      {0, false, 150000, 2000, 400000},            // in the second subsong, from the third
      {2, true, 7 * kRate + 12345, 0, 6 * kRate},  // on the second pass, from the third
      {0, false, 100000, 30000, 10000},            // on past where it was
  };
  constexpr long kCompared = kRate / 2;
  for (const Case& c : cases) {
    SCOPED_TRACE("-J" + std::to_string(c.chosen) + " noted at " + std::to_string(c.noted));
    std::string error;
    std::unique_ptr<Song> once = Song::Load(path, error);
    std::unique_ptr<Song> back = Song::Load(path, error);
    ASSERT_TRUE(once && back) << error;
    PlayerSettings settings;
    settings.subsong = c.chosen;
    once->Configure(settings, c.looping, Song::SongEnd::kStop);
    back->Configure(settings, c.looping, Song::SongEnd::kStop);
    auto play = [](Song& song, long frames) {
      std::vector<int16_t> out(2 * static_cast<size_t>(frames));
      out.resize(2 * song.Render(out.data(), static_cast<size_t>(frames)));
      return out;
    };
    play(*once, c.noted + c.later);
    const double clock = once->Clock();
    const std::vector<int16_t> expected = play(*once, kCompared);
    play(*back, c.noted);
    const SongMoment moment = back->Moment();
    play(*back, c.played);
    back->Return(moment, static_cast<double>(c.later) / kRate);
    EXPECT_NEAR(back->Clock(), clock, 0.001);
    const std::vector<int16_t> got = play(*back, kCompared);
    ASSERT_EQ(got.size(), expected.size());
    ASSERT_GT(testing::MeanAbsolute(expected), 300.0);
    // A piece from the middle of what it played, found in what the song played.
    constexpr long kPiece = kRate / 8;
    const std::vector<int16_t> piece(got.begin() + 2 * kPiece, got.begin() + 4 * kPiece);
    const quelt::testing::Match match =
        quelt::testing::FindBestMatch(expected, piece, 2, 0, 2 * kPiece);
    EXPECT_EQ(match.offset, kPiece)
        << "the song went on " << kPiece - match.offset << " frames off";
    EXPECT_GE(quelt::testing::Correlation(expected, 0, got, 0, kCompared, 2), 0.99);
  }
}

// --end-time stops the song at that time of its clock, also when it loops past
// its length and with --seek; a WAV file holds exactly that part of the song,
// the same samples a render from the start gives up to there.
TEST(PlayerSeek, EndTimeAndSeekCutTheSong) {
  ScratchDir dir;
  const std::string song = dir.Write("four.xm", WriteXm(SubsongTestSong(4, 3)));
  auto render = [&](const std::vector<std::string>& options) {
    return RenderWav(dir, song, options);
  };
  const testing::WavData whole = render({});
  ASSERT_EQ(whole.Frames(), 28.8 * 44100);
  const testing::WavData first = render({"--end-time", "4.5"});
  ASSERT_EQ(first.Frames(), 4.5 * 44100);
  EXPECT_TRUE(std::equal(first.samples.begin(), first.samples.end(), whole.samples.begin()));
  // Every subsong in order: 3 s is 0.12 s into the second, on a row of its own.
  const testing::WavData middle = render({"--seek", "3", "--end-time", "0:10"});
  EXPECT_EQ(middle.Frames(), 7 * 44100);
  EXPECT_GT(testing::MeanAbsolute(middle.samples), 300.0);
  EXPECT_EQ(render({"--seek", "0:27"}).Frames(), static_cast<size_t>((28.8 - 27.0) * 44100 + 0.5));
  // Looping, the chosen subsong repeats up to the end time.
  std::string error;
  std::unique_ptr<Song> looping = Song::Load(song, error);
  ASSERT_TRUE(looping) << error;
  PlayerSettings settings;
  settings.subsong = 1;
  settings.end_seconds = 7;
  looping->Configure(settings, /*looping=*/true, Song::SongEnd::kStop);
  std::vector<int16_t> buffer(2 * 4096);
  size_t frames = 0, got = 0;
  while ((got = looping->Render(buffer.data(), 4096)) > 0) frames += got;
  EXPECT_EQ(frames, 7 * 44100u);
  // A start at or past the end is refused before anything plays.
  auto past = RunProcess({DmpPath(), "-J1", "--seek", "3", "--wav", dir.Path("no.wav"), song});
  EXPECT_EQ(past.status, 1);
  EXPECT_EQ(past.err, "dmp: --seek 00:03 is past the end of four.xm (00:02 long)\n");
}

// "-" reads the module from standard input: the same WAV as from the file, the
// same --info (named "(standard input)"), and an empty input is refused.
TEST(PlayerRender, ModuleFromStandardInput) {
  ScratchDir dir;
  const std::string song = dir.Write("song.xm", WriteXm(ShortTestSong(32, 3)));
  auto piped = RunProcess({DmpPath(), "--wav", dir.Path("in.wav"), "-"}, {}, InputFrom(song));
  ASSERT_EQ(piped.status, 0) << piped.err;
  auto named = RunProcess({DmpPath(), "--wav", dir.Path("file.wav"), song});
  ASSERT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(ReadWav(dir.Path("in.wav")).samples, ReadWav(dir.Path("file.wav")).samples);
  auto info = RunProcess({DmpPath(), "--info", "-"}, {}, InputFrom(song));
  EXPECT_EQ(info.status, 0);
  EXPECT_EQ(info.out.rfind("file: (standard input)\nformat: FastTracker 2", 0), 0u) << info.out;
  auto empty = RunProcess({DmpPath(), "--info", "-"}, {}, InputFrom("/dev/null"));
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.err, "dmp: standard input is not a module file (it is empty)\n");
}

// A muted channel is not heard: the song sounds as if that channel held no
// notes; a channel played alone sounds as the song with only its notes; the same
// solo again, or every channel sounding again, is the whole song.
TEST(PlayerChannels, MuteAndSoloSoundAsTheChannelsLeft) {
  ScratchDir dir;
  const ModuleDesign design = ShortTestSong(32, 3);
  // The design with only the channels `keep` says.
  auto only = [&](const std::function<bool(int)>& keep) {
    ModuleDesign d = design;
    std::erase_if(d.patterns[0].events, [&](const NoteEvent& e) { return !keep(e.channel); });
    return d;
  };
  auto render = [&](const ModuleDesign& d, const std::function<void(Song&)>& keys) {
    const std::string path = dir.Write("song.s3m", WriteS3m(d));
    std::string error;
    std::unique_ptr<Song> song = Song::Load(path, error);
    EXPECT_TRUE(song) << error;
    song->Configure(PlayerSettings(), /*looping=*/false, Song::SongEnd::kStop);
    keys(*song);
    std::vector<int16_t> out(2 * 44100 * 3);
    out.resize(2 * song->Render(out.data(), 44100 * 3));
    return out;
  };
  const std::vector<int16_t> whole = render(design, [](Song&) {});
  const std::vector<int16_t> without_two = render(only([](int c) { return c != 1; }), [](Song&) {});
  const std::vector<int16_t> first_alone = render(only([](int c) { return c == 0; }), [](Song&) {});
  EXPECT_NE(whole, without_two);
  EXPECT_NE(whole, first_alone);
  struct Case {
    const char* keys;
    std::function<void(Song&)> press;
    const std::vector<int16_t>& sounds;
  };
  const Case cases[] = {
      {"2", [](Song& s) { s.ToggleMute(1); }, without_two},
      {"2 2",
       [](Song& s) {
         s.ToggleMute(1);
         s.ToggleMute(1);
       },
       whole},
      {"s1", [](Song& s) { s.Solo(0); }, first_alone},
      {"s1 s1",
       [](Song& s) {
         s.Solo(0);
         s.Solo(0);
       },
       whole},
      {"s2 2 1",
       [](Song& s) {
         s.Solo(1);
         s.ToggleMute(1);
         s.ToggleMute(0);
       },
       first_alone},
      {"2 3 u",
       [](Song& s) {
         s.ToggleMute(1);
         s.ToggleMute(2);
         s.SoundAll();
       },
       whole},
      {"9 s9",
       [](Song& s) {
         s.ToggleMute(8);
         s.Solo(8);
       },
       whole},  // no ninth channel
  };
  for (const Case& c : cases) {
    const std::vector<int16_t> heard = render(design, c.press);
    EXPECT_TRUE(heard == c.sounds) << c.keys;
  }
}

// --amiga gives an Amiga format (a MOD) the Amiga's sound, and changes nothing
// for the others (an S3M).
TEST(PlayerChannels, AmigaResamplerForAmigaFormatsAlone) {
  ScratchDir dir;
  for (const auto& [name, bytes, changes] :
       {std::tuple{"song.mod", WriteMod(ShortTestSong(16, 3)), true},
        std::tuple{"song.s3m", WriteS3m(ShortTestSong(16, 3)), false}}) {
    const std::string song = dir.Write(name, bytes);
    auto render = [&](std::vector<std::string> options) {
      options.insert(options.begin(), {DmpPath(), "--wav", dir.Path("out.wav")});
      options.push_back(song);
      auto run = RunProcess(options);
      EXPECT_EQ(run.status, 0) << run.err;
      return ReadWav(dir.Path("out.wav")).samples;
    };
    const std::vector<int16_t> plain = render({}), amiga = render({"--amiga"});
    EXPECT_EQ(plain.size(), amiga.size()) << name;
    EXPECT_EQ(plain != amiga, changes) << name;
  }
}

}  // namespace
}  // namespace quelt::player
