// How the player ends: exit status 1 with one line for a file it cannot play,
// 2 with one line when there is no sound device, 0 when the song was played.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <libopenmpt/libopenmpt.hpp>
#include <map>
#include <sstream>
#include <thread>

#include "player/audio_output.h"
#include "player/song_content.h"
#include "songwriter/module_writer.h"
#include "support/player_test_support.h"
#include "support/pty_terminal.h"
#include "support/pulse_server.h"
#include "support/quelt_e2e.h"

namespace quelt::player {
namespace {

using namespace songwriter;

using testing::DmpPath;
using testing::RunProcess;
using testing::ScratchDir;

int LineCount(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// A sound device that writes to a file as fast as it is fed.
std::map<std::string, std::string> DiskDevice(const std::string& file) {
  return {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", file}, {"SDL_DISKAUDIODELAY", "0"}};
}

// The line names the file by its base name, without its folders, so that the
// cause still fits on a caller's one line after a long path.
TEST(PlayerExit, BadFilesGiveOneLineAndStatusOne) {
  ScratchDir dir;
  dir.Write("empty.mod", {});
  dir.Write("text.mod", {'h', 'e', 'l', 'l', 'o', '\n'});
  std::vector<uint8_t> noise(5000);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 7919 % 251);
  dir.Write("noise.xm", noise);
  std::filesystem::create_directory(dir.Path("folder.mod"));
  struct Case {
    std::string file;
    std::string says;  // the line, from the name on
  };
  std::vector<Case> cases = {
      {dir.Path("missing.mod"), "missing.mod: No such file or directory"},
      {dir.Path("empty.mod"), "empty.mod is not a module file (it is empty)"},
      {dir.Path("text.mod"), "text.mod is not a module file that can be played"},
      {dir.Path("noise.xm"), "noise.xm is not a module file that can be played"},
      {dir.Path("folder.mod"), "folder.mod is not a module file (not a regular file)"},
      {dir.Path("folder.mod") + "//", "folder.mod is not a module file (not a regular file)"},
      {"/", "/ is not a module file (not a regular file)"},
  };
  if (geteuid() != 0) {  // root reads any file
    std::string locked = dir.Write("locked.mod", WriteMod(ShortTestSong()));
    chmod(locked.c_str(), 0);
    cases.push_back({locked, "locked.mod: Permission denied"});
  }
  for (const Case& c : cases) {
    // The device is never looked at: even with none there, the file decides.
    auto run = RunProcess({DmpPath(), "-L", c.file}, {{"SDL_AUDIODRIVER", "nosuch"}});
    EXPECT_EQ(run.status, 1) << c.file;
    EXPECT_EQ(LineCount(run.err), 1) << run.err;
    EXPECT_EQ(run.err.rfind("dmp: ", 0), 0u) << run.err;
    EXPECT_TRUE(run.err.ends_with(" " + c.says + "\n")) << run.err;
    EXPECT_EQ(run.err.find(dir.Path("")), std::string::npos) << "no folder named: " << run.err;
    EXPECT_EQ(run.out, "");
  }
}

// A module cut off before its pattern data, or before its sample data, still
// opens, and would play its order list as silence: it is refused with one line
// and status 1, for the device and for a WAV file alike.
TEST(PlayerExit, ModuleWithNothingToPlayIsStatusOne) {
  ScratchDir dir;
  const ModuleDesign design = ShortTestSong();
  const std::vector<uint8_t> whole = WriteMod(design);
  constexpr size_t kModHeader = 1084;  // title, 31 sample headers, orders, "M.K."
  const size_t patterns_end = kModHeader + design.patterns.size() * 64 * 4 * 4;
  ASSERT_LT(patterns_end, whole.size()) << "the song has sample data";
  struct Case {
    const char* name;
    size_t length;
  };
  for (const Case& c : {Case{"nopatterns.mod", kModHeader}, Case{"nosamples.mod", patterns_end}}) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(c.length));
    const std::string path = dir.Write(c.name, cut);
    // The library opens it: only the player's own look at it can refuse it.
    std::vector<char> bytes(cut.begin(), cut.end());
    std::ostringstream log;
    EXPECT_NO_THROW(openmpt::module module(bytes, log));
    EXPECT_FALSE(ModuleHasSound(bytes));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{DmpPath(), "-L", path},
          std::vector<std::string>{DmpPath(), "--wav", dir.Path("out.wav"), path}}) {
      auto run = RunProcess(args, {{"SDL_AUDIODRIVER", "nosuch"}});
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(LineCount(run.err), 1) << run.err;
      EXPECT_EQ(run.err, "dmp: " + std::string(c.name) +
                             " has nothing to play (no pattern or sample data)\n");
    }
  }
  // The whole song, and one that stays silent for its first rows, have sound.
  std::vector<char> bytes(whole.begin(), whole.end());
  EXPECT_TRUE(ModuleHasSound(bytes));
  ModuleDesign late = ShortTestSong(64);
  std::erase_if(late.patterns[0].events, [](const NoteEvent& e) { return e.row < 40; });
  ASSERT_FALSE(late.patterns[0].events.empty());
  std::vector<uint8_t> late_bytes = WriteMod(late);
  EXPECT_TRUE(ModuleHasSound(std::vector<char>(late_bytes.begin(), late_bytes.end())));
}

TEST(PlayerExit, NoFileGivenIsStatusOne) {
  auto run = RunProcess({DmpPath(), "-L"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(LineCount(run.err), 1);
}

// A machine without sound: no sound server (nothing at its address, no runtime
// directory of a user's session) and an ALSA whose default device is not there,
// or a driver SDL does not have. One line says what was tried, short enough to
// stand after QUELT's " Play failed (2): " on row 25 with a blank to spare (53
// characters), and the status is 2.
TEST(PlayerExit, NoSoundDeviceGivesOneLineAndStatusTwo) {
  ScratchDir dir;
  std::string song = dir.Write("s.mod", WriteMod(ShortTestSong()));
  std::filesystem::create_directory(dir.Path("runtime"));
  std::ofstream(dir.Path("asound.conf")) << "pcm.!default \"nosuchpcm\"\n";
  struct Case {
    const char* driver;  // SDL_AUDIODRIVER; empty: unset
    std::string line;    // the whole line, or how it starts when that ends in "..."
  };
  const Case cases[] = {
      {"", "dmp: no sound server, and ALSA has no device\n"},
      {"alsa", "dmp: no sound device: ALSA has no device\n"},
      {"nosuch", "dmp: no sound device: ..."},
  };
  for (const Case& c : cases) {
    auto run = RunProcess({DmpPath(), song}, {{"PULSE_SERVER", "unix:" + dir.Path("runtime/none")},
                                              {"XDG_RUNTIME_DIR", dir.Path("runtime")},
                                              {"ALSA_CONFIG_PATH", dir.Path("asound.conf")},
                                              {"SDL_AUDIODRIVER", c.driver}});
    SCOPED_TRACE(run.err);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(LineCount(run.err), 1);
    if (c.line.ends_with("...")) {
      EXPECT_EQ(run.err.rfind(c.line.substr(0, c.line.size() - 3), 0), 0u);
    } else {
      EXPECT_EQ(run.err, c.line);
      EXPECT_LE(run.err.size() - 1, 53u);
    }
  }
}

// The player waits a few seconds for a sound server that does not answer, then
// says so in one line and ends with the no-device status; SDL's output (which
// would wait for the same server) is not tried. A signal that ends a program
// ends that wait at once, with nothing reported as the device's failure, and
// the player by that signal.
TEST(PlayerExit, SoundServerThatDoesNotAnswerIsGivenUpOrLeftBySignal) {
  using Clock = std::chrono::steady_clock;
  ScratchDir dir;
  const std::string song = dir.Write("s.mod", WriteMod(ShortTestSong(8, 2)));
  quelt::testing::SilentSoundServer server(dir.Path("native"));
  for (int sig : {0, SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig == 0 ? "no signal" : strsignal(sig));
    int err_pipe[2];
    ASSERT_EQ(pipe(err_pipe), 0);
    const auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
      int null_fd = open("/dev/null", O_RDWR);
      dup2(null_fd, 0);
      dup2(null_fd, 1);
      dup2(err_pipe[1], 2);
      unsetenv("SDL_AUDIODRIVER");
      setenv("PULSE_SERVER", server.Address().c_str(), 1);
      execl(DmpPath().c_str(), "dmp", "-X", song.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(err_pipe[1]);
    ASSERT_TRUE(server.AcceptClient(5000)) << "the player did not connect";
    auto signalled = Clock::now();
    if (sig != 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      signalled = Clock::now();
      kill(pid, sig);
    }
    std::string err;
    char buf[256];
    for (ssize_t n; (n = read(err_pipe[0], buf, sizeof buf)) > 0;) err.append(buf, n);
    close(err_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    const double waited = std::chrono::duration<double>(Clock::now() - signalled).count();
    if (sig == 0) {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 2);
      EXPECT_EQ(err, "dmp: the sound server is not answering\n");
      EXPECT_GE(std::chrono::duration<double>(Clock::now() - start).count(),
                kServerAnswerSeconds - 0.5);
      EXPECT_LT(waited, kServerAnswerSeconds + 3.0);
    } else {
      ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
      EXPECT_EQ(WTERMSIG(status), sig) << "ended by the signal that ended the wait";
      EXPECT_EQ(err, "");
      EXPECT_LT(waited, 1.5) << "the signal did not end the wait";
    }
  }
}

// Played through a device with -L, the song ends by itself and every sample of it
// reached the device.
TEST(PlayerExit, PlaysToTheEndOnADeviceWithNoLooping) {
  ScratchDir dir;
  std::string song = dir.Write("s.s3m", WriteS3m(ShortTestSong(32, 3)));
  std::string raw = dir.Path("device.raw");
  auto run = RunProcess({DmpPath(), "-L", "-X", song}, DiskDevice(raw));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::ifstream file(raw, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  EXPECT_GT(testing::MeanAbsolute(samples), 300.0);
  // The sound lasts the song's 1.92 s and the 0.1 s fade-out at its end; silence
  // follows while the device drains. (The device may write silence before it
  // too, for as long as the player takes to start it: disk output does not wait.)
  size_t first = 0;
  while (first < samples.size() && samples[first] == 0) ++first;
  size_t last = samples.size();
  while (last > first && samples[last - 1] == 0) --last;
  EXPECT_NEAR((last - first) / 2 / 44100.0, 2.02, 0.03);
}

TEST(PlayerExit, UnknownOptionWarnsAndPlayingGoesOn) {
  ScratchDir dir;
  std::string song = dir.Write("s.mod", WriteMod(ShortTestSong(8, 2)));
  auto run = RunProcess({DmpPath(), "-W", "-C5", "-L", "-X", song}, DiskDevice(dir.Path("d.raw")));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "dmp: warning: unknown option -W ignored\n");
}

TEST(PlayerExit, HelpAndVersion) {
  auto help = RunProcess({DmpPath(), "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: dmp [options] file...\n", 0), 0u);
  auto version = RunProcess({DmpPath(), "--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "dmp " QUELT_VERSION "\n" QUELT_COPYRIGHT "\n" QUELT_LICENCE "\n");
}

// --info prints each file's format, tracker, title, the length of each subsong,
// its counts and its message's first line, one "key: value" a line and a blank
// line between files, without a sound device (there is none here); a file it
// cannot read gets its line on stderr and status 1, the others are printed.
TEST(PlayerExit, InfoPrintsEachFileWithoutASoundDevice) {
  ScratchDir dir;
  ModuleDesign design = ShortTestSong(32, 3);
  design.title = "odd\x1b[2Jtitle";
  const std::string mod = dir.Write("one.mod", WriteMod(design));
  const std::string s3m = dir.Write("four.s3m", WriteS3m(SubsongTestSong(4, 3)));
  const std::map<std::string, std::string> no_device = {
      {"SDL_AUDIODRIVER", "none-such"}, {"PULSE_SERVER", "unix:" + dir.Path("no-server")}};
  auto run = RunProcess({DmpPath(), "--info", mod, dir.Path("missing.xm"), s3m}, no_device);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "dmp: cannot open missing.xm: No such file or directory\n");
  const std::string expected = "file: " + mod +
                               "\n"
                               "format: ProTracker MOD (M.K.)\n"
                               "tracker: Generic ProTracker or compatible\n"
                               "title: odd\\x1B[2Jtitle\n"
                               "subsongs: 1\n"
                               "duration: 0:01.920\n"
                               "channels: 4\n"
                               "orders: 1\n"
                               "patterns: 1\n"
                               "instruments: 0\n"
                               "samples: 31\n"
                               "message: \n"
                               "\n"
                               "file: " +
                               s3m +
                               "\n"
                               "format: Scream Tracker 3\n"
                               "tracker: Unknown\n"
                               "title: quelt subsongs\n"
                               "subsongs: 4\n"
                               "duration 1: 0:02.880\n"
                               "duration 2: 0:05.760\n"
                               "duration 3: 0:08.640\n"
                               "duration 4: 0:11.520\n"
                               "channels: 4\n"
                               "orders: 12\n"
                               "patterns: 12\n"
                               "instruments: 0\n"
                               "samples: 4\n"
                               "message: \n";
  EXPECT_EQ(run.out, expected);
  auto good = RunProcess({DmpPath(), "--info", s3m}, no_device);
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_EQ(good.err, "");
  EXPECT_EQ(RunProcess({DmpPath(), "--info"}).status, 1);
}

// Files that are not what they seem: a FIFO named as the module is refused
// before it is opened (opening it would wait for a writer for ever), a WAV
// output whose reader goes away is reported, and a WAV output that is the module
// itself is refused with the module left whole.
TEST(PlayerExit, FilesThatAreNotWhatTheySeemAreRefusedOrReported) {
  ScratchDir dir;
  const std::vector<uint8_t> bytes = WriteMod(ShortTestSong(32, 3));
  const std::string song = dir.Write("s.mod", bytes);
  const std::string fifo = dir.Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A player that waits is ended by the alarm instead of hanging the test.
  const auto alarm_in_child = [] { alarm(10); };

  auto run = RunProcess({DmpPath(), "-X", fifo}, DiskDevice(dir.Path("d.raw")), alarm_in_child);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "dmp: fifo is not a module file (not a regular file)\n");

  run = RunProcess({DmpPath(), "-L", "--wav", song, song}, {}, alarm_in_child);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "dmp: --wav " + song + " is the module file itself\n");
  std::ifstream kept(song, std::ios::binary);
  EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(kept), {}), bytes);

  // The reader takes the header and a little more, then goes away while the
  // player still writes (the song fills the pipe several times over).
  int err_pipe[2];
  ASSERT_EQ(pipe(err_pipe), 0);
  pid_t pid = fork();
  if (pid == 0) {
    alarm(10);
    dup2(err_pipe[1], 2);
    execl(DmpPath().c_str(), "dmp", "--wav", fifo.c_str(), song.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(err_pipe[1]);
  int reader = open(fifo.c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  char head[1000];
  EXPECT_EQ(read(reader, head, sizeof head), ssize_t(sizeof head));
  close(reader);
  std::string err;
  char buf[256];
  for (ssize_t n; (n = read(err_pipe[0], buf, sizeof buf)) > 0;) err.append(buf, size_t(n));
  close(err_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(err, "dmp: cannot write " + fifo + ": " + std::strerror(EPIPE) + "\n");
}

// SIGTERM ends an endless song at once, the player ending by that signal (a
// shell that started it with & shows 143), not with a played song's 0.
TEST(PlayerExit, TerminateSignalStopsAnEndlessSongWithItsStatus) {
  ScratchDir dir;
  std::string song = dir.Write("s.mod", WriteMod(ShortTestSong(8, 2)));
  std::string raw = dir.Path("d.raw");
  pid_t pid = fork();
  if (pid == 0) {
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    execl(DmpPath().c_str(), "dmp", "-X", song.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Wait (generously) until the device has received sound, then stop it.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  auto size = [&] {
    std::error_code ec;
    uintmax_t n = std::filesystem::file_size(raw, ec);
    return ec ? 0 : n;
  };
  while (std::chrono::steady_clock::now() < deadline && size() < 44100 * 4) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_GE(size(), 44100u * 4) << "the song did not start";
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

// End signals in quick succession while the status screen shows (a shell and
// QUELT may both pass one on): the player gives the terminal back,
// its settings and every mode it switched on, then ends by the first signal.
TEST(PlayerExit, EndSignalsGiveTheTerminalBackHoweverManyCome) {
  struct Case {
    int sig;
    int count;
  };
  const Case cases[] = {{SIGTERM, 2}, {SIGHUP, 2}, {SIGINT, 2}, {SIGTERM, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.sig)) + " x" + std::to_string(c.count));
    ScratchDir dir;
    const std::string song = dir.Write("s.mod", WriteMod(ShortTestSong(8, 2)));
    quelt::testing::PtyOptions options;
    options.program = DmpPath();
    options.args = {song};
    options.env = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", dir.Path("d.raw")}};
    quelt::testing::PtyTerminal term(options);
    ASSERT_TRUE(term.WaitForText("Esc/Q Stop"));
    for (int i = 0; i < c.count; ++i) {
      if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      term.Signal(c.sig);
    }
    ASSERT_TRUE(term.WaitForExit());
    quelt::testing::ExpectTerminalGivenBack(term);
    EXPECT_TRUE(WIFSIGNALED(term.WaitStatus())) << "exit status " << WEXITSTATUS(term.WaitStatus());
    if (WIFSIGNALED(term.WaitStatus())) {
      EXPECT_EQ(WTERMSIG(term.WaitStatus()), c.sig);
    }
  }
}

}  // namespace
}  // namespace quelt::player
