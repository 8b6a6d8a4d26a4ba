// The player at the limits of the machine: files too large for a module, memory
// running out while loading, and a --wav output that cannot be written whole (a
// file size limit, a full disk). Each ends with one line and a non-zero status,
// never with an abort or a signal, and leaves no cut WAV file behind.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "player/song.h"
#include "songwriter/module_writer.h"
#include "support/player_test_support.h"

namespace quelt::player {
namespace {

using namespace songwriter;

namespace fs = std::filesystem;
using testing::DmpPath;
using testing::RunProcess;
using testing::ScratchDir;

int LineCount(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// A file of `bytes` zero bytes that takes no room on the disk.
std::string SparseFile(const ScratchDir& dir, const std::string& name, uint64_t bytes) {
  std::string path = dir.Write(name, {});
  if (truncate(path.c_str(), static_cast<off_t>(bytes)) != 0) return "";
  return path;
}

void ExpectOneLineRefusal(const testing::ProcessResult& run, const std::string& says) {
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(LineCount(run.err), 1) << run.err;
  EXPECT_EQ(run.err.rfind("dmp: ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find(says), std::string::npos) << run.err;
}

TEST(PlayerLimits, FilesTooLargeForAModuleAreRefusedUnread) {
  ScratchDir dir;
  struct Case {
    const char* name;
    uint64_t bytes;
  };
  for (const Case& c :
       {Case{"just-over.mod", kMaxModuleBytes + 1}, Case{"three-gib.xm", uint64_t{3} << 30},
        Case{"sixty-four-gib.it", uint64_t{64} << 30}}) {
    std::string path = SparseFile(dir, c.name, c.bytes);
    if (path.empty()) GTEST_SKIP() << "the scratch file system holds no sparse file of " << c.bytes;
    // Refused for its size (not for the memory it would take), on the device
    // as for --wav.
    for (bool wav : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (wav ? " --wav" : ""));
      std::vector<std::string> argv = {DmpPath(), "-L", path};
      if (wav) argv = {DmpPath(), "--wav", dir.Path("out.wav"), path};
      auto run = RunProcess(argv, {{"SDL_AUDIODRIVER", "nosuch"}});
      ExpectOneLineRefusal(run, std::string(c.name) + " is too large for a module file");
      EXPECT_FALSE(fs::exists(dir.Path("out.wav")));
    }
  }
}

TEST(PlayerLimits, MemoryRunningOutWhileLoadingIsOneLine) {
#if defined(UNDER_SHADOW_MEMORY_SANITIZER)
  GTEST_SKIP() << "an address-space limit cannot be set under a sanitizer whose shadow "
                  "memory takes terabytes of it";
#else
  ScratchDir dir;
  // Under the size limit, over what the address space leaves.
  std::string path = SparseFile(dir, "large.mod", 500u << 20);
  if (path.empty()) GTEST_SKIP() << "the scratch file system holds no sparse file";
  auto limit_address_space = [] {
    rlimit limit = {rlim_t{256} << 20, rlim_t{256} << 20};
    setrlimit(RLIMIT_AS, &limit);
  };
  auto run =
      RunProcess({DmpPath(), "-L", path}, {{"SDL_AUDIODRIVER", "nosuch"}}, limit_address_space);
  ExpectOneLineRefusal(run, "dmp: not enough memory to read large.mod\n");
  // The same limit leaves room to play a real song.
  std::string song = dir.Write("s.mod", WriteMod(ShortTestSong()));
  auto played = RunProcess({DmpPath(), "--wav", dir.Path("s.wav"), song}, {}, limit_address_space);
  EXPECT_EQ(played.status, 0) << played.err;
#endif
}

TEST(PlayerLimits, AWavThatCannotBeWrittenWholeIsRemoved) {
  ScratchDir dir;
  std::string song = dir.Write("s.mod", WriteMod(ShortTestSong()));
  const rlim_t kLimit = 64 << 10;  // well under the song's 300 kB of samples
  struct Case {
    const char* what;
    bool ignore_sigxfsz;  // as a shell started with `trap '' XFSZ` passes it on
  };
  for (const Case& c :
       {Case{"a file size limit", false}, Case{"a file size limit, SIGXFSZ ignored", true}}) {
    SCOPED_TRACE(c.what);
    std::string out = dir.Path("out.wav");
    auto run = RunProcess({DmpPath(), "--wav", out, song}, {}, [&] {
      rlimit limit = {kLimit, kLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
      if (c.ignore_sigxfsz) signal(SIGXFSZ, SIG_IGN);
    });
    EXPECT_EQ(run.status, 1) << "no signal ends the player: " << run.err;
    EXPECT_EQ(LineCount(run.err), 1) << run.err;
    EXPECT_NE(run.err.find("cannot write " + out + ": File too large"), std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(out)) << "a cut WAV file is left";
  }
  // The same song under no limit gives the whole file.
  auto whole = RunProcess({DmpPath(), "--wav", dir.Path("whole.wav"), song});
  EXPECT_EQ(whole.status, 0) << whole.err;
  EXPECT_GT(fs::file_size(dir.Path("whole.wav")), kLimit);
}

// A small file system of its own, in a mount namespace of the child's own: only
// where the test may make one (root, or a kernel that lets it unshare).
TEST(PlayerLimits, AWavOnAFullDiskIsRemoved) {
  ScratchDir dir;
  std::string song = dir.Write("s.mod", WriteMod(ShortTestSong()));
  std::string disk = dir.Path("disk");
  fs::create_directory(disk);
  constexpr int kCannotMount = 77;
  std::string out = disk + "/out.wav";
  // The shell lists what the player left on the small disk before it goes.
  auto run = RunProcess(
      {"/bin/sh", "-c", "\"$0\" --wav \"$1\" \"$2\"; status=$?; ls -A \"$3\"; exit $status",
       DmpPath(), out, song, disk},
      {}, [&] {
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("quelt-test", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
          _exit(kCannotMount);
      });
  if (run.status == kCannotMount) GTEST_SKIP() << "cannot mount a small tmpfs here";
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(LineCount(run.err), 1) << run.err;
  EXPECT_NE(run.err.find("cannot write " + out + ": No space left on device"), std::string::npos)
      << run.err;
  EXPECT_EQ(run.out, "") << "left on the full disk";
}

TEST(PlayerLimits, AFullDeviceIsReportedAndLeftInPlace) {
  struct stat before;
  if (stat("/dev/full", &before) != 0 || !S_ISCHR(before.st_mode))
    GTEST_SKIP() << "this system has no /dev/full";
  ScratchDir dir;
  std::string song = dir.Write("s.mod", WriteMod(ShortTestSong()));
  auto run = RunProcess({DmpPath(), "--wav", "/dev/full", song});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(LineCount(run.err), 1) << run.err;
  EXPECT_NE(run.err.find("cannot write /dev/full: No space left on device"), std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("removed"), std::string::npos) << run.err;
  struct stat after;
  ASSERT_EQ(stat("/dev/full", &after), 0) << "the device was removed";
  EXPECT_TRUE(S_ISCHR(after.st_mode));
  EXPECT_EQ(after.st_rdev, before.st_rdev);
}

}  // namespace
}  // namespace quelt::player
