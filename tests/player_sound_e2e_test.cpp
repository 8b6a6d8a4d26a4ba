// The player on a real sound server: a private PulseAudio server with a null
// sink, whose monitor is recorded while the player plays, and the recording held
// against the player's own --wav render of the same file and options. Then QUELT's
// play queue through that server, and the server's death while a song plays.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/restrict_warning.h"
#include "songwriter/module_writer.h"
#include "support/player_test_support.h"
#include "support/processes.h"
#include "support/pty_terminal.h"
#include "support/pulse_server.h"
#include "support/quelt_e2e.h"

namespace quelt {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using player::testing::DmpPath;
using player::testing::ReadWav;
using player::testing::RunProcess;
using player::testing::ScratchDir;
using player::testing::WavData;
using songwriter::ModuleDesign;
using songwriter::Note;
using songwriter::NoteEvent;
using testing::MonitorRecording;
using testing::PtyOptions;
using testing::PtyTerminal;
using testing::PulseServer;

constexpr int kRate = PulseServer::kRate;
constexpr long kOrderFrames = 16 * 3 * kRate / 50;  // 16 rows of 3 ticks at 125 BPM: 0.96 s
constexpr long kTenMs = kRate / 100;

// A song of `orders` orders, each its own pattern of 16 rows that starts every
// channel afresh (so a jump to an order sounds as that order does from the
// start), transposed by `key` semitones: each order and each key is told apart.
ModuleDesign OrdersSong(int orders, int key = 0) {
  ModuleDesign d = songwriter::ShortTestSong();
  d.speed = 3;
  d.patterns.clear();
  d.orders.clear();
  static constexpr int kScale[8] = {0, 2, 4, 5, 7, 9, 11, 12};
  for (int o = 0; o < orders; ++o) {
    songwriter::PatternDesign p;
    p.rows = 16;
    for (int r = 0; r < 16; r += 2) {
      const int semitone = key + 3 * o + kScale[(r / 2 + o) % 8];
      p.events.push_back(NoteEvent{r, 0, Note(2, 0) + semitone, 1});
    }
    p.events.push_back(NoteEvent{0, 1, Note(1, (key + 5 * o) % 12), 2});
    p.events.push_back(NoteEvent{0, 2, Note(3, (key + 7 * o) % 12), 3});
    p.events.push_back(NoteEvent{8, 2, Note(3, (key + 7 * o + 4) % 12), 3});
    for (int r = 0; r < 16; r += 4) p.events.push_back(NoteEvent{r, 3, Note(3, 0), 4});
    d.patterns.push_back(p);
    d.orders.push_back(o);
  }
  return d;
}

WavData Render(const ScratchDir& dir, const std::string& song,
               const std::vector<std::string>& options) {
  std::vector<std::string> args = {DmpPath()};
  args.insert(args.end(), options.begin(), options.end());
  const std::string wav = dir.Path("render.wav");
  args.insert(args.end(), {"--wav", wav, song});
  auto run = RunProcess(args);
  if (run.status != 0) throw std::runtime_error("render failed: " + run.err);
  return ReadWav(wav);
}

// Where the render starts in the recording: its first second searched for in
// the first `within` frames.
testing::Match AlignStart(const std::vector<int16_t>& recording, const WavData& render,
                          long within) {
  const long part = std::min<long>(render.sample_rate, static_cast<long>(render.Frames()));
  std::vector<int16_t> head(render.samples.begin(),
                            render.samples.begin() + part * render.channels);
  return testing::FindBestMatch(recording, head, render.channels, 0, within);
}

std::vector<int16_t> Slice(const std::vector<int16_t>& s, long at, long frames, int channels) {
  at = std::clamp<long>(at, 0, static_cast<long>(s.size() / channels));
  long end = std::min<long>(at + frames, static_cast<long>(s.size() / channels));
  return std::vector<int16_t>(s.begin() + at * channels, s.begin() + end * channels);
}

class PlayerSound : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<PulseServer>();
    if (!server_->Failure().empty())
      GTEST_SKIP() << "no sound server for the test: " << server_->Failure();
  }
  // The player in a pseudo-terminal (its keys), playing to the server.
  std::unique_ptr<PtyTerminal> StartPlayer(const std::vector<std::string>& args) {
    PtyOptions options;
    options.program = DmpPath();
    options.args = args;
    options.env = server_->ClientEnv();
    return std::make_unique<PtyTerminal>(options);
  }
  // Waits until the recording holds sound after `after`.
  bool WaitForSound(const MonitorRecording& rec, Clock::time_point after, Clock::time_point& at) {
    auto deadline = Clock::now() + 10s;
    while (Clock::now() < deadline) {
      if (rec.FirstSoundAt(after, at)) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  bool WaitForSilence(const MonitorRecording& rec, Clock::time_point after,
                      std::chrono::milliseconds quiet, Clock::time_point& at) {
    auto deadline = Clock::now() + 10s;
    while (Clock::now() < deadline) {
      if (rec.SilenceStartedAt(after, quiet, at)) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  bool WaitForNoStream() {
    auto deadline = Clock::now() + 5s;
    while (Clock::now() < deadline) {
      if (server_->Streams().empty()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  std::unique_ptr<PulseServer> server_;
  ScratchDir dir_;
};

// What the server received is what the player renders to a file, whole and
// without a gap.
TEST_F(PlayerSound, PlaysWhatItRendersWithoutDropout) {
  const std::string song = dir_.Write("song.mod", songwriter::WriteMod(OrdersSong(4)));
  const WavData render = Render(dir_, song, {"-L"});
  ASSERT_EQ(render.channels, 2);
  MonitorRecording rec(*server_);
  ASSERT_TRUE(rec.WaitUntilListening());
  auto run = RunProcess({DmpPath(), "-L", "-X", song}, server_->ClientEnv());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::this_thread::sleep_for(100ms);  // the last samples through the monitor
  const std::vector<int16_t> recording = rec.Stop();
  const testing::Match start = AlignStart(recording, render, 5 * kRate);
  ASSERT_GE(start.offset, 0);
  const long frames = static_cast<long>(render.Frames());
  ASSERT_LE(start.offset + frames, static_cast<long>(recording.size() / 2)) << "song cut short";
  EXPECT_GE(testing::Correlation(recording, start.offset, render.samples, 0, frames, 2), 0.99);
  EXPECT_LE(testing::LongestDropout(recording, start.offset, render.samples, 0, frames, 2), kTenMs);
}

// Mono, a lower rate, the better interpolation, amplification and separation
// change what the server gets as they change the render.
struct OptionCase {
  std::vector<std::string> options;
  int channels, rate;
  double min_correlation;  // a rate the server resamples twice loses a little
};

void PrintTo(const OptionCase& c, std::ostream* os) {
  *os << c.options[0];
}

class PlayerOptionSound : public PlayerSound, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(PlayerOptionSound, ChangesTheRecordingAsItChangesTheRender) {
  const OptionCase& c = GetParam();
  const std::string song = dir_.Write("song.s3m", songwriter::WriteS3m(OrdersSong(2)));
  const WavData plain = Render(dir_, song, {"-L"});
  std::vector<std::string> options = c.options;
  options.push_back("-L");
  const WavData render = Render(dir_, song, options);
  ASSERT_EQ(render.channels, c.channels);
  ASSERT_EQ(render.sample_rate, c.rate);
  MonitorRecording rec(*server_, c.rate, c.channels);
  ASSERT_TRUE(rec.WaitUntilListening());
  std::vector<std::string> args = {DmpPath(), "-X"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(song);
  auto run = RunProcess(args, server_->ClientEnv());
  ASSERT_EQ(run.status, 0) << run.err;
  std::this_thread::sleep_for(100ms);
  const std::vector<int16_t> recording = rec.Stop();
  const testing::Match start = AlignStart(recording, render, 5 * c.rate);
  ASSERT_GE(start.offset, 0);
  const long frames = static_cast<long>(render.Frames());
  const double own =
      testing::Correlation(recording, start.offset, render.samples, 0, frames, c.channels);
  EXPECT_GE(own, c.min_correlation);
  // The level is the render's.
  const double level = testing::Rms(recording, start.offset, frames, c.channels) /
                       testing::Rms(render.samples, 0, frames, c.channels);
  EXPECT_NEAR(level, 1.0, 0.03);
  // Beside the render without the option (where the formats allow the
  // comparison), the recording is the option's.
  if (c.channels == 2 && c.rate == kRate) {
    const double without =
        testing::Correlation(recording, start.offset, plain.samples, 0, frames, 2);
    const double level_without = testing::Rms(recording, start.offset, frames, 2) /
                                 testing::Rms(plain.samples, 0, frames, 2);
    EXPECT_TRUE(own > without || std::abs(level - 1) < std::abs(level_without - 1) - 0.1)
        << "own " << own << " without " << without << " level without " << level_without;
    if (c.options[0] == "-A62") {
      EXPECT_NEAR(level_without, 2.0, 0.1);
    }
  }
  if (c.channels == 1) {
    EXPECT_GE(testing::Correlation(recording, start.offset, render.samples, 0, frames, 1), 0.99);
  }
}

INSTANTIATE_TEST_SUITE_P(PlayerSound, PlayerOptionSound,
                         ::testing::Values(OptionCase{{"-M"}, 1, kRate, 0.99},
                                           OptionCase{{"-S22050"}, 2, 22050, 0.98},
                                           OptionCase{{"-Q"}, 2, kRate, 0.99},
                                           OptionCase{{"-A62"}, 2, kRate, 0.99},
                                           OptionCase{{"-N50"}, 2, kRate, 0.99}),
                         [](const ::testing::TestParamInfo<OptionCase>& param) {
                           return param.param.options[0].substr(1);
                         });

// Space: the server gets silence, then the song from where it stopped.
TEST_F(PlayerSound, SpacePausesAndResumesWhereItStopped) {
  const std::string song = dir_.Write("song.mod", songwriter::WriteMod(OrdersSong(4)));
  const WavData render = Render(dir_, song, {"-L"});
  MonitorRecording rec(*server_);
  ASSERT_TRUE(rec.WaitUntilListening());
  auto player = StartPlayer({"-L", "-X", song});
  Clock::time_point sound, silence;
  ASSERT_TRUE(WaitForSound(rec, Clock::now() - 1s, sound));
  std::this_thread::sleep_for(1200ms);
  const auto pressed = Clock::now();
  player->Send(" ");
  ASSERT_TRUE(WaitForSilence(rec, pressed, 400ms, silence)) << "no silence after Space";
  EXPECT_FALSE(player->Exited());
  std::this_thread::sleep_for(200ms);
  player->Send(" ");
  ASSERT_TRUE(player->WaitForExit(20s));
  EXPECT_TRUE(WIFEXITED(player->WaitStatus()) && WEXITSTATUS(player->WaitStatus()) == 0);
  std::this_thread::sleep_for(100ms);
  const std::vector<int16_t> recording = rec.Stop();

  const testing::Match start = AlignStart(recording, render, static_cast<long>(recording.size()));
  ASSERT_GE(start.offset, 0);
  ASSERT_GE(start.correlation, 0.99);
  // The gap: the longest silent stretch after the start.
  long gap_start = -1, gap_end = -1, run_start = start.offset;
  for (long f = start.offset; f < static_cast<long>(recording.size() / 2); ++f) {
    if (recording[2 * f] != 0 || recording[2 * f + 1] != 0) {
      if (f - run_start > gap_end - gap_start) {
        gap_start = run_start;
        gap_end = f;
      }
      run_start = f + 1;
    }
  }
  ASSERT_GT(gap_end - gap_start, kRate / 2) << "no pause in the recording";
  // Before the gap the song as rendered; after it, the render from where it was.
  const long stopped_at = gap_start - start.offset;
  EXPECT_GE(testing::Correlation(recording, start.offset, render.samples, 0, stopped_at, 2), 0.99);
  ASSERT_GT(static_cast<long>(render.Frames()) - stopped_at, kRate);
  const testing::Match resumed =
      testing::FindBestMatch(render.samples, Slice(recording, gap_end, kRate / 2, 2), 2,
                             stopped_at - kRate / 4, stopped_at + kRate / 4);
  EXPECT_GE(resumed.correlation, 0.99);
  EXPECT_LE(std::abs(resumed.offset - stopped_at), kTenMs)
      << "resumed " << resumed.offset - stopped_at << " frames away from where it stopped";
  // And on from there to the end, with nothing lost.
  EXPECT_GE(testing::Correlation(recording, gap_end, render.samples, resumed.offset,
                                 static_cast<long>(render.Frames()) - resumed.offset, 2),
            0.99);
}

// ThreadSanitizer's runtime runs a thread of its own in the player, which wakes
// ten times a second.
#if defined(__SANITIZE_THREAD__)
#define UNDER_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define UNDER_THREAD_SANITIZER 1
#endif
#endif

// Paused, the player runs nothing: every thread sleeps until a key comes (the
// server's timing is not asked for while the stream is corked), and a key still
// wakes it.
TEST_F(PlayerSound, APausedPlayerSleepsUntilAKey) {
  const std::string song = dir_.Write("song.mod", songwriter::WriteMod(OrdersSong(12)));
  MonitorRecording rec(*server_);
  ASSERT_TRUE(rec.WaitUntilListening());
  auto player = StartPlayer({"-L", song});
  Clock::time_point sound, silence;
  ASSERT_TRUE(WaitForSound(rec, Clock::now() - 1s, sound));
  const auto pressed = Clock::now();
  player->Send(" ");
  ASSERT_TRUE(WaitForSilence(rec, pressed, 400ms, silence)) << "no silence after Space";
  ASSERT_TRUE(player->WaitForText("PAUSED"));
  // The answers to the pause come in first: the threads' sleeps stop changing.
  long sleeps = testing::ProcessSleeps(player->Pid());
  for (auto until = Clock::now() + 10s; Clock::now() < until;) {
    std::this_thread::sleep_for(500ms);
    const long now = testing::ProcessSleeps(player->Pid());
    if (now == sleeps) break;
    sleeps = now;
  }
  ASSERT_GE(sleeps, 0) << "the player is gone";
  std::this_thread::sleep_for(3500ms);
  const long woken = testing::ProcessSleeps(player->Pid()) - sleeps;
  const auto resumed = Clock::now();
  player->Send(" ");
  EXPECT_TRUE(WaitForSound(rec, resumed, sound)) << "no sound after Space again";
  player->Send("\x1b");
  ASSERT_TRUE(player->WaitForExit(20s));
#ifdef UNDER_THREAD_SANITIZER
  GTEST_SKIP() << "ThreadSanitizer's own thread in the player wakes: its wake-ups not counted";
#endif
  EXPECT_EQ(woken, 0) << "a thread of the paused player woke";
}

// A song whose order k is one held tone of its own pitch, so what plays tells
// which order it is; `key` semitones up.
ModuleDesign TonesSong(int orders, int key = 0) {
  ModuleDesign d = songwriter::ShortTestSong();
  d.speed = 3;
  d.patterns.clear();
  d.orders.clear();
  for (int o = 0; o < orders; ++o) {
    songwriter::PatternDesign p;
    p.rows = 16;
    p.events.push_back(NoteEvent{0, 0, Note(1, 0) + key + 7 * o, 1});
    d.patterns.push_back(p);
    d.orders.push_back(o);
  }
  return d;
}

// Sign changes of the left channel per frame over [at, at + frames).
double CrossingRate(const std::vector<int16_t>& s, long at, long frames) {
  int crossings = 0;
  for (long f = at + 1; f < at + frames; ++f) crossings += (s[2 * f] >= 0) != (s[2 * (f - 1)] >= 0);
  return static_cast<double>(crossings) / static_cast<double>(frames);
}

// A stretch of a recording that sounds one tone: which of the tones told apart
// it is, and how long it lasts.
struct HeardRun {
  int tone;
  long frames;
};
constexpr long kHeardWindow = kRate / 20;

// The tone (of those whose crossing rates are `rates`) each 50 ms of sound in
// the recording is, runs of one tone taken together; silence and windows
// without a clear pitch are left out.
std::vector<HeardRun> HeardRuns(const std::vector<int16_t>& recording,
                                const std::vector<double>& rates) {
  std::vector<HeardRun> heard;
  const long window = kHeardWindow;
  for (long at = 0; at + window <= static_cast<long>(recording.size() / 2); at += window) {
    if (testing::Rms(recording, at, window, 2) < 100) continue;
    const double rate = CrossingRate(recording, at, window);
    int tone = 0;
    for (int t = 1; t < static_cast<int>(rates.size()); ++t)
      if (std::abs(rates[t] - rate) < std::abs(rates[tone] - rate)) tone = t;
    // A window the sound starts or ends in has no clear pitch.
    if (std::abs(rates[tone] - rate) > 0.15 * rates[tone]) continue;
    if (!heard.empty() && heard.back().tone == tone)
      heard.back().frames += window;
    else
      heard.push_back(HeardRun{tone, window});
  }
  return heard;
}

// The runs without those of a single window, the runs around each taken
// together: where one sound ends and another starts (a fade-out into silence,
// then a new stream) a window may mix them into a pitch of neither.
std::vector<HeardRun> WithoutStrayWindows(const std::vector<HeardRun>& heard) {
  std::vector<HeardRun> steady;
  for (const HeardRun& r : heard) {
    if (r.frames <= kHeardWindow) continue;
    if (!steady.empty() && steady.back().tone == r.tone)
      steady.back().frames += r.frames;
    else
      steady.push_back(r);
  }
  return steady;
}

std::vector<int> TonesOf(const std::vector<HeardRun>& heard) {
  std::vector<int> tones;
  for (const HeardRun& r : heard) tones.push_back(r.tone);
  return tones;
}

// " tone:frames" a run, for a failure's message.
std::string RunsText(const std::vector<HeardRun>& heard) {
  std::string runs;
  for (const HeardRun& r : heard) {
    QUELT_RESTRICT_FALSE_POSITIVE_BEGIN
    runs += " " + std::to_string(r.tone) + ":" + std::to_string(r.frames);
    QUELT_RESTRICT_FALSE_POSITIVE_END
  }
  return runs;
}

// Right moves to the start of the next order, Left back to the start of the
// one before: the orders heard are 0, 1 (early), 0 again, and then the rest.
TEST_F(PlayerSound, LeftAndRightMoveByOneOrder) {
  constexpr int kOrders = 4;
  const std::string song = dir_.Write("tones.mod", songwriter::WriteMod(TonesSong(kOrders)));
  const WavData render = Render(dir_, song, {"-L"});
  ASSERT_GE(static_cast<long>(render.Frames()), kOrders * kOrderFrames - kTenMs);
  std::vector<double> rates;  // of each order, from the middle of it in the render
  for (int o = 0; o < kOrders; ++o)
    rates.push_back(
        CrossingRate(render.samples, o * kOrderFrames + kOrderFrames / 4, kOrderFrames / 2));
  MonitorRecording rec(*server_);
  ASSERT_TRUE(rec.WaitUntilListening());
  auto player = StartPlayer({"-L", "-X", song});
  Clock::time_point sound;
  ASSERT_TRUE(WaitForSound(rec, Clock::now() - 1s, sound));
  std::this_thread::sleep_for(300ms);
  player->Send(testing::kKeyRight);
  std::this_thread::sleep_for(500ms);
  player->Send(testing::kKeyLeft);
  ASSERT_TRUE(player->WaitForExit(20s));
  std::this_thread::sleep_for(100ms);
  const std::vector<int16_t> recording = rec.Stop();

  const std::vector<HeardRun> heard = HeardRuns(recording, rates);
  // The fade-out at the end of a song runs on into its start for its tenth of a
  // second: a short run at the end (of order 0, or of a window mixing the two) is that.
  std::vector<HeardRun> played = heard;
  if (played.size() > 1 && played.back().frames <= kRate / 5) played.pop_back();
  ASSERT_EQ(TonesOf(played), (std::vector<int>{0, 1, 0, 1, 2, 3})) << RunsText(heard);
  EXPECT_LT(heard[0].frames, kOrderFrames - kRate / 4) << "Right came before order 0 ended";
  EXPECT_LT(heard[1].frames, kOrderFrames - kRate / 4) << "Left came before order 1 ended";
  for (size_t i = 2; i < 5; ++i)  // played through: whole orders (the last one fades)
    EXPECT_NEAR(heard[i].frames, kOrderFrames, 2 * kHeardWindow) << "run " << i;
}

// Several files: n goes to the start of the next file and p back to the start
// of the one before, each heard at once on a stream of its own; then the files
// play through (-L) in their order, and the player ends after the last.
TEST_F(PlayerSound, NextAndPreviousFileKeysMoveWhatIsHeard) {
  std::vector<std::string> files = {"-L", "-X"};
  std::vector<double> rates;  // of each file's tone, from the middle of its render
  for (int k = 0; k < 3; ++k) {
    const std::string song =
        dir_.Write("tone" + std::to_string(k) + ".mod", songwriter::WriteMod(TonesSong(1, 7 * k)));
    const WavData render = Render(dir_, song, {"-L"});
    ASSERT_GE(static_cast<long>(render.Frames()), kOrderFrames - kTenMs);
    rates.push_back(CrossingRate(render.samples, kOrderFrames / 4, kOrderFrames / 2));
    files.push_back(song);
  }
  MonitorRecording rec(*server_);
  ASSERT_TRUE(rec.WaitUntilListening());
  auto player = StartPlayer(files);
  Clock::time_point sound;
  ASSERT_TRUE(WaitForSound(rec, Clock::now() - 1s, sound));
  std::this_thread::sleep_for(300ms);
  player->Send("n");
  std::this_thread::sleep_for(500ms);
  player->Send("p");
  ASSERT_TRUE(player->WaitForExit(20s));
  EXPECT_TRUE(WIFEXITED(player->WaitStatus()) && WEXITSTATUS(player->WaitStatus()) == 0);
  std::this_thread::sleep_for(100ms);
  const std::vector<int16_t> recording = rec.Stop();
  const std::vector<HeardRun> all = HeardRuns(recording, rates);
  const std::vector<HeardRun> heard = WithoutStrayWindows(all);
  ASSERT_EQ(TonesOf(heard), (std::vector<int>{0, 1, 0, 1, 2})) << RunsText(all);
  EXPECT_LT(heard[0].frames, kOrderFrames - kRate / 4) << "n came before the first file ended";
  EXPECT_LT(heard[1].frames, kOrderFrames - kRate / 4) << "p came before the second file ended";
  // Played through: each file whole, and the tenth of a second its fade-out
  // runs on into its own start.
  for (size_t i = 2; i < 5; ++i)
    EXPECT_NEAR(heard[i].frames, kOrderFrames + kRate / 10, 2 * kHeardWindow) << RunsText(all);
}

// With the largest buffer the server holds a second and a half of the song
// before it is heard; the time on the screen is the time heard, not the time
// rendered. Each second the screen turns to is held against the moment the
// recording reached that second of the render.
TEST_F(PlayerSound, TheScreenShowsTheTimeHeardWithTheLargestBuffer) {
  const std::string song = dir_.Write("song.mod", songwriter::WriteMod(OrdersSong(6)));
  const WavData render = Render(dir_, song, {"-L"});
  MonitorRecording rec(*server_);
  ASSERT_TRUE(rec.WaitUntilListening());
  auto player = StartPlayer({"-L", "-T32768", song});
  std::vector<Clock::time_point> shown;  // when the screen turned to second 1, 2, ...
  for (int second = 1; second <= 4; ++second) {
    const std::string text = "00:0" + std::to_string(second) + " / 00:05";
    ASSERT_TRUE(player->WaitForText(text)) << text;
    shown.push_back(Clock::now());
  }
  ASSERT_TRUE(player->WaitForExit(20s));
  const std::vector<int16_t> recording = rec.Stop();
  const testing::Match start = AlignStart(recording, render, 5 * kRate);
  ASSERT_GE(start.offset, 0);
  ASSERT_GE(start.correlation, 0.99);
  for (size_t i = 0; i < shown.size(); ++i) {
    const long second = static_cast<long>(i) + 1;
    const Clock::time_point heard = rec.ArrivalOfFrame(start.offset + second * kRate);
    const auto late = std::chrono::duration_cast<std::chrono::milliseconds>(shown[i] - heard);
    SCOPED_TRACE("second " + std::to_string(second));
    // The screen is drawn ten times a second: it turns up to 100 ms after the
    // second is heard; never before it, beyond the recorder's own latency.
    EXPECT_GE(late.count(), -100) << "the screen is ahead of the sound";
    EXPECT_LE(late.count(), 250) << "the screen is behind the sound";
  }
}

// With the largest buffer, a key that changes the sound is heard at once, not
// after the second and a half the server holds; the song goes on from where it
// was heard, as it was rendered. The level heard is held against the render's
// at the same place, window by window.
TEST_F(PlayerSound, KeysThatChangeTheSoundAreHeardAtOnceWithTheLargestBuffer) {
  const std::string song = dir_.Write("song.mod", songwriter::WriteMod(OrdersSong(8)));
  const WavData render = Render(dir_, song, {"-L"});
  struct Case {
    const char* name;
    const char* keys;
    double level;  // at most, of the render's, from the change on
    bool sounds;   // the song goes on heard
  };
  const std::vector<Case> cases = {
      {"volume down 8 dB", "----", 0.5, true},
      {"every channel muted", "1234", 0.02, false},
  };
  const long window = kRate / 50;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MonitorRecording rec(*server_);
    ASSERT_TRUE(rec.WaitUntilListening());
    auto player = StartPlayer({"-L", "-X", "-T32768", song});
    Clock::time_point sound;
    ASSERT_TRUE(WaitForSound(rec, Clock::now() - 1s, sound));
    std::this_thread::sleep_for(1500ms);  // the server holds its whole buffer
    const auto pressed = Clock::now();
    player->Send(c.keys);
    std::this_thread::sleep_for(1500ms);
    player->Send("\x1b");
    ASSERT_TRUE(player->WaitForExit());
    const long key_frame = rec.FrameArrivedAt(pressed);
    const std::vector<int16_t> recording = rec.Stop();
    ASSERT_GT(key_frame, kRate);
    const testing::Match start = AlignStart(recording, render, key_frame);
    ASSERT_GE(start.offset, 0);
    ASSERT_GE(start.correlation, 0.99);
    auto level = [&](long at, long frames) {
      return testing::LevelAgainstRender(recording, start.offset, render.samples, at, frames, 2);
    };
    EXPECT_NEAR(level(key_frame - kRate / 2, kRate / 2), 1.0, 0.05) << "before the key";
    const long changed = testing::LevelFellAt(recording, start.offset, render.samples, key_frame,
                                              c.level, window, 2);
    ASSERT_GE(changed, 0) << "the change was never heard";
    const long delay_ms = (changed - key_frame) * 1000 / kRate;
    EXPECT_LE(delay_ms, 250) << "the change was heard " << delay_ms << " ms after the key";
    // From there on the level stays changed.
    const long after = changed + kRate / 10;
    EXPECT_LE(level(after, kRate / 2), c.level);
    if (!c.sounds) continue;
    // And the song is the render's at the same place: nothing skipped or repeated.
    const testing::Match on = testing::FindBestMatch(
        render.samples, Slice(recording, after, kRate / 2, 2), 2, after - start.offset - kRate / 10,
        after - start.offset + kRate / 10);
    EXPECT_GE(on.correlation, 0.99);
    EXPECT_LE(std::abs(on.offset - (after - start.offset)), kTenMs)
        << "the song went on " << on.offset - (after - start.offset) << " frames away";
  }
}

// A seek moves from the place heard, not from where the render is (a second
// and more ahead with the largest buffer), and is heard at once.
TEST_F(PlayerSound, SeekingMovesFromThePlaceHeardWithTheLargestBuffer) {
  const std::string song = dir_.Write("song.mod", songwriter::WriteMod(OrdersSong(12)));
  const WavData render = Render(dir_, song, {"-L"});
  MonitorRecording rec(*server_);
  ASSERT_TRUE(rec.WaitUntilListening());
  auto player = StartPlayer({"-L", "-X", "-T32768", song});
  Clock::time_point sound;
  ASSERT_TRUE(WaitForSound(rec, Clock::now() - 1s, sound));
  std::this_thread::sleep_for(1500ms);
  const auto pressed = Clock::now();
  player->Send(".");  // forward 5 s
  std::this_thread::sleep_for(1000ms);
  player->Send("\x1b");
  ASSERT_TRUE(player->WaitForExit());
  const long key_frame = rec.FrameArrivedAt(pressed);
  const std::vector<int16_t> recording = rec.Stop();
  ASSERT_GT(key_frame, kRate);
  const testing::Match start = AlignStart(recording, render, key_frame);
  ASSERT_GE(start.offset, 0);
  ASSERT_GE(start.correlation, 0.99);
  // A quarter of a second after the key the song plays 5 s on from there (the
  // seek lands on the start of a row: up to one, 60 ms, later).
  const long at = key_frame + kRate / 4;
  const long expected = at - start.offset + 5 * kRate;
  const testing::Match heard =
      testing::FindBestMatch(render.samples, Slice(recording, at, kRate / 4, 2), 2,
                             expected - 2 * kRate, expected + 2 * kRate);
  EXPECT_GE(heard.correlation, 0.99);
  EXPECT_LE(std::abs(heard.offset - expected), kRate / 10)
      << "the seek went " << (heard.offset - expected) * 1000 / kRate << " ms past 5 s on";
}

// Esc ends the player at once; its stream is gone from the server.
TEST_F(PlayerSound, EscEndsAtOnceAndTheStreamCloses) {
  const std::string song = dir_.Write("song.mod", songwriter::WriteMod(OrdersSong(2)));
  MonitorRecording rec(*server_);
  ASSERT_TRUE(rec.WaitUntilListening());
  auto player = StartPlayer({"-X", song});  // loops: only a key ends it
  Clock::time_point sound, silence;
  ASSERT_TRUE(WaitForSound(rec, Clock::now() - 1s, sound));
  EXPECT_EQ(server_->Streams().size(), 1u);
  const auto pressed = Clock::now();
  player->Send("\x1b");
  ASSERT_TRUE(player->WaitForExit());
  EXPECT_TRUE(WIFEXITED(player->WaitStatus()) && WEXITSTATUS(player->WaitStatus()) == 0);
  EXPECT_TRUE(WaitForNoStream()) << "the stream is still open";
  EXPECT_TRUE(WaitForSilence(rec, pressed, 300ms, silence));
}

// The server going away while a song plays: one line, status 2, no hang.
TEST_F(PlayerSound, ServerDeathEndsThePlayerWithOneLineAndStatusTwo) {
  const std::string song = dir_.Write("song.mod", songwriter::WriteMod(OrdersSong(2)));
  MonitorRecording rec(*server_);
  ASSERT_TRUE(rec.WaitUntilListening());
  std::thread killer([&] {
    Clock::time_point sound;
    if (WaitForSound(rec, Clock::now() - 1s, sound)) std::this_thread::sleep_for(200ms);
    server_->Kill();
  });
  auto run = RunProcess({DmpPath(), "-X", song}, server_->ClientEnv());  // loops
  killer.join();
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "dmp: sound device lost (the sound server went away)\n");
}

// QUELT on the same server: Enter on a tagged list plays the files in list
// order, S skips one, Q ends the queue; the recording holds exactly the files
// that were played. Then the server dies while a file plays: the failure is told
// on row 25 and the queue goes on.
class QueueSound : public PlayerSound {
 protected:
  void SetUp() override {
    PlayerSound::SetUp();
    if (IsSkipped()) return;
    fs::create_directories(disk_.Host("MUSIC"));
    fs::create_symlink(DmpPath(), disk_.Host("MUSIC/DMP"));
    testing::WriteHostFile(disk_.Host("MUSIC/QUELT.CFG"), testing::ConfigRecord("-X"));
    for (int i = 0; i < 4; ++i) {
      const std::string name = std::string(1, static_cast<char>('A' + i)) + ".MOD";
      files_.push_back(name);
      testing::WriteHostFile(disk_.Host("MUSIC/" + name), [&] {
        std::vector<uint8_t> b = songwriter::WriteMod(OrdersSong(2, 2 * i));
        return std::string(b.begin(), b.end());
      }());
      renders_.push_back(Render(dir_, disk_.Host("MUSIC/" + name).string(), {"-L"}));
    }
  }
  std::unique_ptr<PtyTerminal> StartQuelt() {
    PtyOptions options = testing::QueltOptions(disk_, "MUSIC");
    for (const auto& [k, v] : server_->ClientEnv()) options.env[k] = v;
    options.unset_env = {"COMSPEC"};
    auto term = std::make_unique<PtyTerminal>(options);
    if (!testing::PassSplash(*term, "Current working path is H:\\MUSIC\\*.*")) return nullptr;
    if (!term->WaitForText("D.MOD")) return nullptr;
    return term;
  }
  // Tags every file (the bar walks down the list).
  void TagAll(PtyTerminal& term) {
    for (size_t i = 0; i < files_.size(); ++i) {
      term.Send(" ");
      ASSERT_TRUE(term.WaitForText("Tagged: " + std::to_string(i + 1)));
      term.Send(testing::kKeyDown);
    }
  }
  // QUELT with every file tagged and Enter pressed: the queue starts. Null when
  // QUELT did not come up or the tagging failed.
  std::unique_ptr<PtyTerminal> StartQueue() {
    auto term = StartQuelt();
    if (!term) return nullptr;
    TagAll(*term);
    if (HasFatalFailure()) return nullptr;
    term->Send(testing::kKeyEnter);
    return term;
  }
  // How well the render of file i is found anywhere in the recording.
  testing::Match Find(const std::vector<int16_t>& recording, size_t i) {
    const WavData& r = renders_[i];
    return testing::FindBestMatch(
        recording, r.samples, 2, 0,
        static_cast<long>(recording.size() / 2) - static_cast<long>(r.Frames()));
  }

  testing::ScratchDisk disk_;
  std::vector<std::string> files_;
  std::vector<WavData> renders_;
};

TEST_F(QueueSound, RecordingHoldsExactlyTheFilesPlayed) {
  MonitorRecording rec(*server_);
  ASSERT_TRUE(rec.WaitUntilListening());
  auto term = StartQueue();
  ASSERT_TRUE(term);
  // A plays, B is skipped, C plays, Q at D ends the queue.
  for (const char* step : {"A.MOD:c", "B.MOD:s", "C.MOD:c", "D.MOD:q"}) {
    const std::string name(step, 5);
    ASSERT_TRUE(term->WaitForText("Filename: " + name, 20s)) << "no countdown for " << name;
    term->Send(std::string(1, step[6]));
  }
  ASSERT_TRUE(term->WaitForText("Current working path is H:\\MUSIC\\*.*", 20s));
  EXPECT_FALSE(term->Screen().Contains("Play failed"));
  std::this_thread::sleep_for(100ms);
  const std::vector<int16_t> recording = rec.Stop();
  const testing::Match a = Find(recording, 0), b = Find(recording, 1), c = Find(recording, 2),
                       d = Find(recording, 3);
  EXPECT_GE(a.correlation, 0.99);
  EXPECT_GE(c.correlation, 0.99);
  EXPECT_GT(c.offset, a.offset + static_cast<long>(renders_[0].Frames()) - kTenMs)
      << "C after the whole of A";
  EXPECT_LT(b.correlation, 0.9) << "B was skipped";
  EXPECT_LT(d.correlation, 0.9) << "the queue ended before D";
  // Nothing but A and C: the sound in the recording lasts as long as the two.
  long sounding = 0;
  for (size_t f = 0; f + 1 < recording.size(); f += 2)
    sounding += recording[f] != 0 || recording[f + 1] != 0;
  // Played, each song fades out for a tenth of a second at its end; its render
  // stops at the end.
  const long played = static_cast<long>(renders_[0].Frames() + renders_[2].Frames()) + kRate / 5;
  EXPECT_NEAR(static_cast<double>(sounding), static_cast<double>(played), kRate * 0.05);
  term->Send(testing::kKeyEsc);
  ASSERT_TRUE(term->WaitForText("Quit QUELT?"));
  term->Send(testing::kKeyEnter);
  ASSERT_TRUE(term->WaitForExit());
}

TEST_F(QueueSound, ServerDeathWhilePlayingIsToldAndTheQueueGoesOn) {
  MonitorRecording rec(*server_);
  ASSERT_TRUE(rec.WaitUntilListening());
  auto term = StartQueue();
  ASSERT_TRUE(term);
  ASSERT_TRUE(term->WaitForText("Filename: A.MOD"));
  const auto started = Clock::now();
  term->Send("c");
  Clock::time_point sound;
  ASSERT_TRUE(WaitForSound(rec, started, sound));
  rec.Stop();
  server_->Kill();
  ASSERT_TRUE(term->WaitForText(
      "Play failed (2): dmp: sound device lost (the sound server went away)", 10s))
      << term->Screen().RowText(25);
  EXPECT_EQ(term->Screen().RowText(25).substr(72, 7), "[ENTER]");
  EXPECT_TRUE(term->Screen().Contains("Filename: A.MOD")) << "over the countdown screen of A";
  term->Send("x");
  ASSERT_TRUE(term->WaitForText("Filename: B.MOD")) << "the queue goes on";
  term->Send("q");
  ASSERT_TRUE(term->WaitForText("Current working path is H:\\MUSIC\\*.*"));
  term->Send(testing::kKeyEsc);
  ASSERT_TRUE(term->WaitForText("Quit QUELT?"));
  term->Send(testing::kKeyEnter);
  ASSERT_TRUE(term->WaitForExit());
}

}  // namespace
}  // namespace quelt
