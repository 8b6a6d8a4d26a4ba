// Packed modules: a module in a zip archive (.mdz, .zip, ...) or a gzip, bzip2
// or xz stream plays as the module itself does, from a file or standard input,
// and for --info; what cannot be played (a damaged archive, one without a
// module, one that unpacks to too much) is refused with one line, without the
// memory of what it unpacks to. The archives are written here with libarchive.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "player/packed_module.h"
#include "songwriter/module_writer.h"
#include "support/player_test_support.h"

namespace quelt::player {
namespace {

using namespace songwriter;
using testing::DmpPath;
using testing::InputFrom;
using testing::ProcessResult;
using testing::ReadWav;
using testing::RunProcess;
using testing::ScratchDir;

enum class Packing { kZip, kGzip, kBzip2, kXz };

struct PackedEntry {
  std::string name;
  std::vector<uint8_t> bytes;
  uint64_t zeros = 0;  // after the bytes, this many zero bytes
};

// A zip archive's entries encrypted with a passphrase.
const char kZipEncrypted[] = "zip:encryption=zipcrypt";

// Writes `entries` to `path` as a zip archive, or the one entry as a compressed
// stream. Sizes are left out of the headers, as a writer that streams leaves
// them: the reader cannot know them before it has unpacked the data.
std::string WritePacked(const std::string& path, Packing packing,
                        const std::vector<PackedEntry>& entries, const char* options = nullptr) {
  archive* a = archive_write_new();
  switch (packing) {
    case Packing::kZip:
      archive_write_set_format_zip(a);
      if (options != nullptr) {
        archive_write_set_options(a, options);
        archive_write_set_passphrase(a, "secret");
      }
      break;
    case Packing::kGzip:
      archive_write_set_format_raw(a);
      archive_write_add_filter_gzip(a);
      break;
    case Packing::kBzip2:
      archive_write_set_format_raw(a);
      archive_write_add_filter_bzip2(a);
      break;
    case Packing::kXz:
      archive_write_set_format_raw(a);
      archive_write_add_filter_xz(a);
      break;
  }
  if (archive_write_open_filename(a, path.c_str()) != ARCHIVE_OK)
    throw std::runtime_error("cannot write " + path + ": " + archive_error_string(a));
  const std::vector<char> zeros(1 << 20);
  for (const PackedEntry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_write_header(a, entry);
    archive_write_data(a, e.bytes.data(), e.bytes.size());
    for (uint64_t left = e.zeros; left > 0;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(left, zeros.size()));
      archive_write_data(a, zeros.data(), n);
      left -= n;
    }
    archive_entry_free(entry);
  }
  if (archive_write_close(a) != ARCHIVE_OK)
    throw std::runtime_error("cannot write " + path + ": " + archive_error_string(a));
  archive_write_free(a);
  return path;
}

std::vector<uint8_t> Text(const std::string& text) {
  return {text.begin(), text.end()};
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A run of dmp with standard input from `input`, when given.
ProcessResult Dmp(const std::vector<std::string>& args, const std::string& input = "") {
  std::vector<std::string> argv = {DmpPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  if (input.empty()) return RunProcess(argv, {{"SDL_AUDIODRIVER", "nosuch"}});
  return RunProcess(argv, {{"SDL_AUDIODRIVER", "nosuch"}}, InputFrom(input));
}

void ExpectOneLineRefusal(const ProcessResult& run, const std::string& says) {
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_EQ(run.err.rfind("dmp: ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find(says), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
}

TEST(PlayerPacked, PackedModulesRenderSampleForSampleAsTheModule) {
  ScratchDir dir;
  const std::vector<uint8_t> xm = WriteXm(ShortTestSong(32, 3));
  const std::string plain = dir.Write("X.xm", xm);
  ASSERT_EQ(Dmp({"--wav", dir.Path("plain.wav"), plain}).status, 0);
  const std::vector<int16_t> expected = ReadWav(dir.Path("plain.wav")).samples;
  ASSERT_FALSE(expected.empty());
  const PackedEntry readme{"README.TXT", Text("Songs by a tracker.\n")};
  struct Case {
    const char* name;
    Packing packing;
    std::vector<PackedEntry> entries;
  };
  const std::vector<Case> cases = {
      {"X.mdz", Packing::kZip, {{"X.xm", xm}}},
      {"X.xm.gz", Packing::kGzip, {{"X.xm", xm}}},
      {"X.zip", Packing::kZip, {readme, {"songs/X.xm", xm}, {"NOTES.DOC", Text("notes")}}},
      {"X.xm.bz2", Packing::kBzip2, {{"X.xm", xm}}},
      {"X.xm.xz", Packing::kXz, {{"X.xm", xm}}},
      // Told by content, whatever the name says.
      {"zipped.xm", Packing::kZip, {{"X.xm", xm}}},
      {"gzipped.mod", Packing::kGzip, {{"X.xm", xm}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string packed = WritePacked(dir.Path(c.name), c.packing, c.entries);
    auto run = Dmp({"--wav", dir.Path("packed.wav"), packed});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "") << "one module: nothing to say";
    EXPECT_EQ(ReadWav(dir.Path("packed.wav")).samples, expected);
    // The same from standard input.
    auto piped = Dmp({"--wav", dir.Path("piped.wav"), "-"}, packed);
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(ReadWav(dir.Path("piped.wav")).samples, expected);
  }
}

TEST(PlayerPacked, InfoOfAPackedModuleIsThatOfTheModule) {
  ScratchDir dir;
  const std::vector<uint8_t> xm = WriteXm(ShortTestSong(32, 3));
  auto plain = Dmp({"--info", dir.Write("X.xm", xm)});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const std::string body = plain.out.substr(plain.out.find('\n'));
  const std::string packed = WritePacked(dir.Path("X.xmz"), Packing::kZip, {{"X.xm", xm}});
  auto run = Dmp({"--info", packed});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "file: " + packed + body);
  auto piped = Dmp({"--info", "-"}, WritePacked(dir.Path("X.xm.xz"), Packing::kXz, {{"X", xm}}));
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, "file: (standard input)" + body);
}

// Of several modules the first in the archive plays, and one line says so.
TEST(PlayerPacked, OfSeveralModulesTheFirstPlaysAndOneLineSaysSo) {
  ScratchDir dir;
  const std::vector<uint8_t> first = WriteXm(ShortTestSong(32, 3));
  const std::vector<uint8_t> second = WriteMod(ShortTestSong(16, 4));
  ASSERT_EQ(Dmp({"--wav", dir.Path("first.wav"), dir.Write("first.xm", first)}).status, 0);
  const std::string packed = WritePacked(
      dir.Path("two.zip"), Packing::kZip,
      {{"README.TXT", Text("two songs\n")}, {"a/FIRST.XM", first}, {"SECOND.MOD", second}});
  auto run = Dmp({"--wav", dir.Path("packed.wav"), packed});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "dmp: two.zip holds more than one module; playing the first, a/FIRST.XM\n");
  EXPECT_EQ(ReadWav(dir.Path("packed.wav")).samples, ReadWav(dir.Path("first.wav")).samples);
  auto info = Dmp({"--info", packed});
  EXPECT_EQ(info.status, 0);
  EXPECT_EQ(info.err, run.err);
  EXPECT_NE(info.out.find("format: FastTracker 2"), std::string::npos) << info.out;
}

TEST(PlayerPacked, ArchivesThatCannotBePlayedAreRefusedWithOneLine) {
  ScratchDir dir;
  const std::vector<uint8_t> xm = WriteXm(ShortTestSong(32, 3));
  const std::vector<uint8_t> zip =
      ReadBytes(WritePacked(dir.Path("whole.zip"), Packing::kZip, {{"X.xm", xm}}));
  const std::vector<uint8_t> gz =
      ReadBytes(WritePacked(dir.Path("whole.gz"), Packing::kGzip, {{"X.xm", xm}}));
  // A byte changed in the compressed data: it still unpacks, to other bytes.
  auto flip = [](std::vector<uint8_t> bytes, size_t at) {
    bytes[at] ^= 0x55;
    return bytes;
  };
  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"cut.mdz",
       {zip.begin(), zip.begin() + 20},
       "is a damaged archive (Truncated ZIP file header)"},
      {"cut-data.mdz",
       {zip.begin(), zip.begin() + 200},
       "is a damaged archive (cannot unpack X.xm: "},
      {"cut.xm.gz",
       {gz.begin(), gz.begin() + static_cast<long>(gz.size() / 2)},
       "is a damaged archive ("},
      {"flipped.xm.gz", flip(gz, gz.size() / 2), "is a damaged archive (CRC error)"},
      {"flipped.mdz", flip(zip, zip.size() / 2), "is a damaged archive (cannot unpack X.xm: "},
      {"bad.bz2", Text("BZh91AY&SY not bzip2 data at all"), "is a damaged archive ("},
      {"bad-header.gz", Text("\x1f\x8b\x08\xff\xff"), "is a damaged archive ("},
      {"text.zip",
       ReadBytes(WritePacked(dir.Path("t.zip"), Packing::kZip, {{"README.TXT", Text("no songs")}})),
       "holds no module (its one file is not a module)"},
      {"texts.zip",
       ReadBytes(WritePacked(dir.Path("ts.zip"), Packing::kZip,
                             {{"A.TXT", Text("a")}, {"B.TXT", Text("b")}})),
       "holds no module (none of its 2 files is one)"},
      {"encrypted.zip",
       ReadBytes(WritePacked(dir.Path("e.zip"), Packing::kZip,
                             {{"README.TXT", Text("a")}, {"X.xm", xm}}, kZipEncrypted)),
       "holds no module that can be read (README.TXT is encrypted, and no passphrase is taken)"},
      {"empty.zip", Text(std::string("PK\x05\x06", 4) + std::string(18, '\0')),
       "holds no module (it holds no file)"},
      {"text.gz",
       ReadBytes(WritePacked(dir.Path("t.gz"), Packing::kGzip, {{"T", Text("no song here")}})),
       "holds no module (what it unpacks to is not one)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Write(c.name, c.bytes);
    auto run = Dmp({"--wav", dir.Path("out.wav"), path});
    ExpectOneLineRefusal(run, c.name + " " + c.says);
    EXPECT_FALSE(std::filesystem::exists(dir.Path("out.wav")));
    ExpectOneLineRefusal(Dmp({"--info", path}), c.name + " " + c.says);
    ExpectOneLineRefusal(Dmp({"-L", "-"}, path), "standard input " + c.says);
  }
}

// A zip bomb: a 1 GiB file of zeros zipped (about 1 MB), and a module followed
// by 256 MiB of zeros (four times the limit). Either is refused, with its
// reason, and the player's peak memory stays under the limit plus 20 MB, from a
// file as from standard input.
struct BombCase {
  std::string name;
  Packing packing;
  PackedEntry entry;
  std::string says;
};

BombCase Bomb(const std::string& name) {
  const uint64_t kGiB = uint64_t{1} << 30;
  const std::vector<BombCase> cases = {
      {"zeros.zip", Packing::kZip, {"ZEROS.XM", {}, kGiB}, "holds no module"},
      {"padded.mdz",
       Packing::kZip,
       {"PADDED.XM", WriteXm(ShortTestSong(32, 3)), kGiB / 4},
       "PADDED.XM in padded.mdz"
       " is too large for a module file (it unpacks to more than 64 MiB)"},
      {"padded.xm.gz",
       Packing::kGzip,
       {"X", WriteXm(ShortTestSong(32, 3)), kGiB / 4},
       "padded.xm.gz"
       " is too large for a module file (it unpacks to more than 64 MiB)"},
  };
  for (const BombCase& c : cases)
    if (c.name == name) return c;
  return BombCase{};
}

class ArchivesUnpackingToMoreThanTheLimit : public ::testing::TestWithParam<const char*> {};

TEST_P(ArchivesUnpackingToMoreThanTheLimit, AreRefusedInBoundedMemory) {
  ScratchDir dir;
  [[maybe_unused]] const long kBoundKib =
      static_cast<long>((kMaxStreamedModuleBytes >> 10) + 20 * 1000);
  const BombCase c = Bomb(GetParam());
  ASSERT_EQ(c.name, GetParam());
  const std::string path = WritePacked(dir.Path(c.name), c.packing, {c.entry});
  EXPECT_LT(std::filesystem::file_size(path), uint64_t{4} << 20);
  for (bool piped : {false, true}) {
    SCOPED_TRACE(piped ? "from standard input" : "from the file");
    auto run = piped ? Dmp({"--wav", dir.Path("out.wav"), "-"}, path)
                     : Dmp({"--wav", dir.Path("out.wav"), path});
    std::string says = c.says;
    if (piped && says.find(c.name) != std::string::npos)
      says.replace(says.find(c.name), c.name.size(), "standard input");
    ExpectOneLineRefusal(run, says);
    // (A sanitizer's shadow memory counts in the resident size: no bound then.)
#if !defined(UNDER_SHADOW_MEMORY_SANITIZER)
    EXPECT_LT(run.max_rss_kib, kBoundKib);
#endif
  }
}

INSTANTIATE_TEST_SUITE_P(PlayerPacked, ArchivesUnpackingToMoreThanTheLimit,
                         ::testing::Values("zeros.zip", "padded.mdz", "padded.xm.gz"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                           std::string name = param.param;
                           for (char& ch : name)
                             if (ch == '.') ch = '_';
                           return name;
                         });

// Standard input has the same limit: a module is counted as it comes.
TEST(PlayerPacked, StandardInputOverTheLimitIsRefused) {
  ScratchDir dir;
  const std::string path = dir.Write("big.mod", {});
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(kMaxStreamedModuleBytes + 1)), 0);
  ExpectOneLineRefusal(Dmp({"-L", "-"}, path),
                       "standard input is too large for a module file (the most taken is 64 MiB)");
}

}  // namespace
}  // namespace quelt::player
