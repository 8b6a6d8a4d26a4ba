// dmp --info beside openmpt123 --info, a general player on the same library: on
// modules of every format the module writer makes, and on the real modules that
// Debian's game data packages put under /usr/share/games, the two agree on the
// counts (subsongs, channels, orders, patterns, instruments, samples) and on the
// durations: of the whole song as openmpt123 plays it by default (every subsong
// one after the other) and of each subsong alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/player_test_support.h"

namespace quelt::player {
namespace {

using songwriter::Effect;
using songwriter::ModuleDesign;
using songwriter::NoteEvent;
using testing::DmpPath;
using testing::RunProcess;
using testing::ScratchDir;

using InfoLines = std::map<std::string, std::string>;

// The "key: value" lines of one file's printout. openmpt123 pads its keys with
// dots ("Orders.....: 31") and capitalises them; both are dropped, so that the
// keys of both players read alike ("orders").
InfoLines ParseInfo(const std::string& text) {
  InfoLines lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon);
    while (!key.empty() && key.back() == '.') key.pop_back();
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    lines.emplace(key, line.substr(colon + 2));
  }
  return lines;
}

// A printed duration, "[h:]m:ss.fff" or "[h:]mm:ss.fff", in seconds, with the
// unit of its last digit (0.001 for three decimals).
struct Duration {
  double seconds = 0;
  double unit = 1;
};

std::optional<Duration> ParseDuration(const std::string& text) {
  Duration d;
  size_t at = 0;
  double whole = 0;
  while (true) {
    const size_t colon = text.find(':', at);
    const std::string field = text.substr(at, colon == std::string::npos ? colon : colon - at);
    if (field.empty() || field.find_first_not_of("0123456789.") != std::string::npos) {
      return std::nullopt;
    }
    if (colon == std::string::npos) {
      const size_t point = field.find('.');
      const size_t decimals = point == std::string::npos ? 0 : field.size() - point - 1;
      d.unit = std::pow(10.0, -static_cast<double>(decimals));
      d.seconds = whole * 60 + std::stod(field);
      return d;
    }
    whole = whole * 60 + std::stod(field);
    at = colon + 1;
  }
}

// One run of openmpt123 --info on `file` (of subsong `subsong` from 0, or its
// default: every subsong in turn). openmpt123 exits 0 even when it cannot load a
// file: its printout then has no duration.
InfoLines Openmpt123Info(const std::string& file, std::optional<int> subsong = std::nullopt) {
  std::vector<std::string> argv = {"openmpt123", "--info"};
  if (subsong) argv.insert(argv.end(), {"--subsong", std::to_string(*subsong)});
  argv.push_back(file);
  auto run = RunProcess(argv);
  EXPECT_EQ(run.status, 0) << run.err;
  return ParseInfo(run.out);
}

const std::vector<std::string> kCounts = {"subsongs", "channels",    "orders",
                                          "patterns", "instruments", "samples"};

// Expects dmp's duration (of one subsong, or the sum of several) within what
// the two printouts' precision allows of openmpt123's: one unit of
// openmpt123's last digit (it may cut off where dmp rounds) and half a unit of
// dmp's for each duration added up.
void ExpectSameDuration(const std::vector<std::string>& dmp_texts, const std::string& reference,
                        const std::string& what) {
  const std::optional<Duration> theirs = ParseDuration(reference);
  ASSERT_TRUE(theirs) << what << ": openmpt123 printed " << reference;
  double ours = 0;
  double tolerance = theirs->unit;
  for (const std::string& text : dmp_texts) {
    const std::optional<Duration> d = ParseDuration(text);
    ASSERT_TRUE(d) << what << ": dmp printed " << text;
    ours += d->seconds;
    tolerance += d->unit / 2;
  }
  EXPECT_LE(std::abs(ours - theirs->seconds), tolerance + 1e-9)
      << what << ": dmp " << ours << " s, openmpt123 " << reference;
}

// Compares what dmp and openmpt123 print of one file. A file openmpt123 cannot
// load dmp must refuse too; returns whether it was a module.
bool CompareInfo(const std::string& file) {
  SCOPED_TRACE(file);
  auto dmp_run = RunProcess({DmpPath(), "--info", file});
  const InfoLines theirs = Openmpt123Info(file);
  if (!theirs.count("duration")) {
    EXPECT_EQ(dmp_run.status, 1) << "openmpt123 cannot load it, dmp printed:\n" << dmp_run.out;
    return false;
  }
  EXPECT_EQ(dmp_run.status, 0) << dmp_run.err;
  const InfoLines ours = ParseInfo(dmp_run.out);
  for (const std::string& key : kCounts) {
    EXPECT_TRUE(theirs.count(key) && ours.count(key)) << key << " is missing";
    if (theirs.count(key) && ours.count(key)) {
      EXPECT_EQ(ours.at(key), theirs.at(key)) << key;
    }
  }
  const int subsongs = theirs.count("subsongs") ? std::stoi(theirs.at("subsongs")) : 1;
  if (subsongs == 1) {
    EXPECT_TRUE(ours.count("duration")) << "dmp printed no duration";
    if (ours.count("duration")) {
      ExpectSameDuration({ours.at("duration")}, theirs.at("duration"), "the song");
    }
    return true;
  }
  std::vector<std::string> each;
  for (int i = 0; i < subsongs; ++i) {
    const std::string key = "duration " + std::to_string(i + 1);
    const InfoLines alone = Openmpt123Info(file, i);
    EXPECT_TRUE(ours.count(key) && alone.count("duration")) << key << " is missing";
    if (!ours.count(key) || !alone.count("duration")) return true;
    each.push_back(ours.at(key));
    ExpectSameDuration({each.back()}, alone.at("duration"), "subsong " + std::to_string(i + 1));
  }
  ExpectSameDuration(each, theirs.at("duration"), "every subsong in turn");
  return true;
}

// A song whose length depends on its effects: the tempo and speed change in
// the middle of a pattern, a pattern break cuts another short, and the orders
// play the patterns more than once (so there are more orders than patterns).
ModuleDesign ChangingTempoSong(int channels) {
  ModuleDesign d = songwriter::ShortTestSong(32, 3);
  d.title = "changing tempo";
  d.channels = channels;
  songwriter::PatternDesign faster = d.patterns[0];
  faster.events.push_back(
      NoteEvent{.row = 4, .channel = 1, .effect = Effect::kSetTempo, .param = 150});
  faster.events.push_back(
      NoteEvent{.row = 12, .channel = 2, .effect = Effect::kSetSpeed, .param = 5});
  songwriter::PatternDesign shorter = d.patterns[0];
  shorter.events.push_back(
      NoteEvent{.row = 20, .channel = channels - 1, .effect = Effect::kPatternBreak, .param = 0});
  d.patterns = {d.patterns[0], faster, shorter};
  d.orders = {0, 1, 2, 1, 0, 2};
  return d;
}

TEST(PlayerInfoCompare, WrittenModulesAgreeWithOpenmpt123) {
  if (!testing::HaveOpenmpt123()) GTEST_SKIP() << "openmpt123 is not installed";
  ScratchDir dir;
  using songwriter::WriteMod;
  using songwriter::WriteS3m;
  using songwriter::WriteXm;
  const struct {
    std::string name;
    std::vector<uint8_t> bytes;
  } modules[] = {
      {"short.mod", WriteMod(songwriter::ShortTestSong())},
      {"short.s3m", WriteS3m(songwriter::ShortTestSong())},
      {"short.xm", WriteXm(songwriter::ShortTestSong())},
      {"aurora.mod", WriteMod(songwriter::DemoSongAurora())},
      {"bluenight.s3m", WriteS3m(songwriter::DemoSongBlueNight())},
      {"canyon.xm", WriteXm(songwriter::DemoSongCanyon())},
      {"subsongs.mod", WriteMod(songwriter::SubsongTestSong(2, 2))},
      {"subsongs.s3m", WriteS3m(songwriter::SubsongTestSong(4, 3))},
      {"subsongs.xm", WriteXm(songwriter::SubsongTestSong(3, 2))},
      {"tempo.mod", WriteMod(ChangingTempoSong(8))},
      {"tempo.s3m", WriteS3m(ChangingTempoSong(12))},
      {"tempo.xm", WriteXm(ChangingTempoSong(6))},
  };
  for (const auto& module : modules) {
    EXPECT_TRUE(CompareInfo(dir.Write(module.name, module.bytes)))
        << "openmpt123 cannot load " << module.name;
  }
}

// The module files under `root` (by their extension, in any case), by path.
std::vector<std::string> ModulesUnder(const std::filesystem::path& root) {
  std::vector<std::string> found;
  std::error_code error;
  if (!std::filesystem::is_directory(root, error)) return found;
  const auto options = std::filesystem::directory_options::skip_permission_denied;
  for (auto it = std::filesystem::recursive_directory_iterator(root, options, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    std::string extension = it->path().extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".mod" || extension == ".xm" || extension == ".s3m" || extension == ".it") {
      found.push_back(it->path().string());
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Debian's game data packages (tecnoballz-data's MODs, bomberclone-data's XMs)
// ship modules that trackers wrote, longer and less regular than the written
// ones: up to 14 channels, several subsongs in one order list, instruments that
// are not one sample each. At most the first 60 by path are compared.
TEST(PlayerInfoCompare, RealModulesAgreeWithOpenmpt123) {
  if (!testing::HaveOpenmpt123()) GTEST_SKIP() << "openmpt123 is not installed";
  std::vector<std::string> modules = ModulesUnder("/usr/share/games");
  if (modules.empty()) {
    GTEST_SKIP() << "no module files under /usr/share/games (tecnoballz-data and "
                    "bomberclone-data ship some)";
  }
  if (modules.size() > 60) modules.resize(60);
  size_t compared = 0;
  for (const std::string& module : modules) compared += CompareInfo(module) ? 1 : 0;
  std::cout << "compared dmp --info with openmpt123 --info on " << compared
            << " modules under /usr/share/games (" << modules.size() - compared
            << " other files named as modules both refused)\n";
  EXPECT_GT(compared, 0u) << "neither player loads any of the files found";
}

}  // namespace
}  // namespace quelt::player
