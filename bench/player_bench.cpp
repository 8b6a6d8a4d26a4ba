// Processor time of the player per second of music, beside openmpt123 rendering the
// same file with the same settings, both as child processes measured by wait4(),
// and beside openmpt123 showing its pattern display; and the cost of one frame of
// the status screen (ten are drawn a second).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <libopenmpt/libopenmpt.hpp>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "machine/cell_grid.h"
#include "machine/vga.h"
#include "player/status_screen.h"
#include "songwriter/module_writer.h"
#include "support/player_test_support.h"
#include "support/pulse_server.h"
#include "terminal_render/terminal_renderer.h"

namespace quelt::player {
namespace {

using namespace songwriter;

struct Fixture {
  testing::ScratchDir dir;
  std::string song;
  double seconds = 0;
  Fixture() {
    // The demo's eight-channel XM, 38 s long.
    song = dir.Write("bench.xm", WriteXm(DemoSongCanyon()));
    std::ifstream file(song, std::ios::binary);
    openmpt::module module(file);
    seconds = module.get_duration_seconds();
  }
};

Fixture& TheFixture() {
  static Fixture fixture;
  return fixture;
}

// Runs argv with stdin and stdout on /dev/null; returns the child's user+system
// processor seconds, or -1 when it failed.
double ChildCpuSeconds(const std::vector<std::string>& argv) {
  pid_t pid = fork();
  if (pid == 0) {
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return -1;
  }
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void RunRender(benchmark::State& state, bool reference) {
  Fixture& f = TheFixture();
  bool quality = state.range(0) == 8;
  std::string wav = f.dir.Path(reference ? "theirs.wav" : "ours.wav");
  std::vector<std::string> argv;
  if (reference) {
    argv = {"openmpt123",
            "--batch",
            "--quiet",
            "--force",
            "--no-float",
            "--dither",
            "0",
            "--ctl",
            "play.at_end=stop",
            "--samplerate",
            "44100",
            "--filter",
            quality ? "8" : "4",
            "--output",
            wav,
            "--",
            f.song};
  } else {
    argv = {testing::DmpPath(), "-L", "-S44100", "--wav", wav};
    if (quality) argv.push_back("-Q");
    argv.push_back(f.song);
  }
  double total_cpu = 0;
  for (auto _ : state) {
    double cpu = ChildCpuSeconds(argv);
    if (cpu < 0) {
      state.SkipWithError((argv[0] + " failed").c_str());
      return;
    }
    state.SetIterationTime(cpu);
    total_cpu += cpu;
  }
  double music = f.seconds * static_cast<double>(state.iterations());
  state.counters["cpu_ms_per_music_s"] = 1000.0 * total_cpu / music;
  state.counters["music_s"] = f.seconds;
}

void BM_DmpRenderWav(benchmark::State& state) {
  RunRender(state, false);
}
void BM_Openmpt123RenderWav(benchmark::State& state) {
  if (!testing::HaveOpenmpt123()) {
    state.SkipWithError("openmpt123 is not installed");
    return;
  }
  RunRender(state, true);
}

// Argument: interpolation taps (4 = dmp's default, 8 = dmp -Q).
BENCHMARK(BM_DmpRenderWav)
    ->Arg(4)
    ->Arg(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_Openmpt123RenderWav)
    ->Arg(4)
    ->Arg(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// dmp and openmpt123 rendering the same file in turn, round after round (the
// machine's load then weighs on both alike): the median processor time of each
// per second of music, and in how many rounds dmp took more.
void BM_DmpBesideOpenmpt123Interleaved(benchmark::State& state) {
  if (!testing::HaveOpenmpt123()) {
    state.SkipWithError("openmpt123 is not installed");
    return;
  }
  Fixture& f = TheFixture();
  const std::vector<std::string> dmp = {testing::DmpPath(),     "-L",  "-S44100", "--wav",
                                        f.dir.Path("ours.wav"), f.song};
  const std::vector<std::string> reference = {
      "openmpt123", "--batch",  "--quiet", "--force",          "--no-float",
      "--dither",   "0",        "--ctl",   "play.at_end=stop", "--samplerate",
      "44100",      "--filter", "4",       "--output",         f.dir.Path("theirs.wav"),
      "--",         f.song};
  constexpr int kRounds = 11;
  std::vector<double> ours, theirs;
  int dmp_slower = 0;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      const double a = ChildCpuSeconds(dmp), b = ChildCpuSeconds(reference);
      if (a < 0 || b < 0) {
        state.SkipWithError("a render failed");
        return;
      }
      ours.push_back(a);
      theirs.push_back(b);
      dmp_slower += a > b;
    }
    state.SetIterationTime(0.001);
  }
  auto median_ms = [&](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return 1000.0 * v[v.size() / 2] / f.seconds;
  };
  state.counters["dmp_ms_per_music_s"] = median_ms(ours);
  state.counters["openmpt123_ms_per_music_s"] = median_ms(theirs);
  state.counters["rounds"] = static_cast<double>(ours.size());
  state.counters["dmp_slower_rounds"] = dmp_slower;
}
BENCHMARK(BM_DmpBesideOpenmpt123Interleaved)->UseManualTime()->Iterations(1);

// Drawing and presenting one status-screen frame of a busy 32-channel song:
// the whole screen each frame (argument 0), or as the player draws it, what
// moves over a copy of the background drawn once (1).
void BM_StatusScreenFrame(benchmark::State& state) {
  const bool over_background = state.range(0) == 1;
  StatusView view;
  view.file_name = "BENCH.XM";
  view.info.title = "benchmark";
  view.info.format = "FastTracker 2";
  view.info.channels = 32;
  view.info.orders = 40;
  view.info.subsong_seconds = {200};
  for (int i = 0; i < 40; ++i) view.info.names.push_back("instrument " + std::to_string(i));
  view.position.channel_levels.assign(32, 0.5f);
  view.shown_levels.assign(32, 0.5f);
  TerminalRenderer renderer(TerminalProfile{}, GridPlacement::kFitted);
  const VgaDac dac;
  const CursorState hidden = {1, 1, 0x20, 0x20};
  int frame = 0;
  CellGrid background(80, 25);
  DrawStatusBackground(background, view);
  CellGrid canvas(80, 25);
  for (auto _ : state) {
    for (size_t c = 0; c < view.shown_levels.size(); ++c) {
      view.shown_levels[c] = static_cast<float>((frame + c * 7) % 20) / 20.0f;
    }
    view.position.row = frame % 64;
    view.position.seconds = frame / 10.0;
    if (over_background) {
      canvas = background;
      DrawStatusChanges(canvas, view);
    } else {
      canvas = CellGrid(80, 25);
      DrawStatusScreen(canvas, view);
    }
    std::string bytes = renderer.Render(canvas.Cells(), hidden, dac, true);
    benchmark::DoNotOptimize(bytes.data());
    ++frame;
  }
}
BENCHMARK(BM_StatusScreenFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The player on a (file-backed, real-time) sound device in a pseudo-terminal, with
// its status screen: processor time per second while playing and while paused.
double ProcessCpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) {
      stime = std::stol(field);
      break;
    }
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Reads (and drops) the player's output for `seconds` of wall-clock time.
std::string Pump(int master, double seconds) {
  std::string seen;
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 20) > 0) {
      char buf[8192];
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      seen.append(buf, static_cast<size_t>(n));
    }
  }
  return seen;
}

void BM_PlayerCpuPlayingAndPaused(benchmark::State& state) {
  Fixture& f = TheFixture();
  std::string device = f.dir.Path("device.raw");
  double playing = 0, paused = 0, measured = 0;
  for (auto _ : state) {
    int master = -1;
    pid_t pid = testing::StartDmpInTerminal(f.song, device, master);
    Pump(master, 1.0);  // started
    double c0 = ProcessCpuSeconds(pid);
    Pump(master, 2.0);
    double c1 = ProcessCpuSeconds(pid);
    (void)!write(master, " ", 1);
    Pump(master, 0.5);
    double c2 = ProcessCpuSeconds(pid);
    Pump(master, 2.0);
    double c3 = ProcessCpuSeconds(pid);
    (void)!write(master, "q", 1);
    Pump(master, 0.5);
    waitpid(pid, nullptr, 0);
    close(master);
    playing += c1 - c0;
    paused += c3 - c2;
    measured += 2.0;
    state.SetIterationTime(c3 - c0);
  }
  state.counters["playing_cpu_ms_per_s"] = 1000.0 * playing / measured;
  state.counters["paused_cpu_ms_per_s"] = 1000.0 * paused / measured;
}
BENCHMARK(BM_PlayerCpuPlayingAndPaused)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// What the status screen costs beside the decoding: the player's processor time
// (user + system, by wait4) over ten seconds of the demo's eight-channel XM in an
// 80x25 pseudo-terminal, on the file-backed real-time device, with its screen
// (argument 1: the channel view; 2, 3, 4: the pattern view, the names, the
// message, reached with Tab) and without it (0: -X, the keys alone); and the
// bytes a second it sends to the terminal.
// A program's run in a pseudo-terminal: its processor time (user + system, by
// wait4), or -1 when it did not end, and the bytes it sent to the terminal.
struct TerminalRun {
  double cpu = -1;
  size_t bytes = 0;
};

// Reads the program's terminal for `seconds`, then types q and waits for its end.
TerminalRun MeasureInTerminal(pid_t pid, int master, double seconds) {
  TerminalRun run;
  run.bytes = Pump(master, seconds).size();
  (void)!write(master, "q", 1);
  Pump(master, 0.3);
  int status = 0;
  rusage usage{};
  const pid_t ended = wait4(pid, &status, 0, &usage);
  close(master);
  if (ended != pid) return run;
  auto cpu = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  run.cpu = cpu(usage.ru_utime) + cpu(usage.ru_stime);
  return run;
}

// Each iteration starts a program in a pseudo-terminal (`start` gives its pid
// and the terminal's master side), lets it play for `seconds` and takes its
// processor time; the counters give it and the terminal's bytes per second of
// music. `who` names the program should it not end.
template <typename Start>
void MeasureTerminalRuns(benchmark::State& state, double seconds, const std::string& who,
                         Start start) {
  double cpu = 0, bytes = 0, measured = 0;
  for (auto _ : state) {
    int master = -1;
    const pid_t pid = start(master);
    const TerminalRun run = MeasureInTerminal(pid, master, seconds);
    if (run.cpu < 0) {
      state.SkipWithError((who + " did not end").c_str());
      return;
    }
    state.SetIterationTime(run.cpu);
    cpu += run.cpu;
    bytes += static_cast<double>(run.bytes);
    measured += seconds;
  }
  state.counters["cpu_ms_per_music_s"] = 1000.0 * cpu / measured;
  state.counters["terminal_bytes_per_s"] = bytes / measured;
}

void BM_PlayerCpuPerMusicSecond(benchmark::State& state) {
  Fixture& f = TheFixture();
  const int view = static_cast<int>(state.range(0));
  const bool screen = view >= 1;
  const std::string device = f.dir.Path("device.raw");
  constexpr double kSeconds = 10;
  MeasureTerminalRuns(state, kSeconds, "the player", [&](int& master) {
    const pid_t pid = testing::StartDmpInTerminal(
        f.song, device, master, {},
        screen ? std::vector<std::string>{} : std::vector<std::string>{"-X"});
    for (int tab = 1; tab < view; ++tab) (void)!write(master, "\t", 1);
    return pid;
  });
}
BENCHMARK(BM_PlayerCpuPerMusicSecond)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Arg(4)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// Starts argv in an 80x25 pseudo-terminal with the extra variables; returns its
// pid (or -1) and the terminal's master side in `master`.
pid_t StartInTerminal(const std::vector<std::string>& argv,
                      const std::map<std::string, std::string>& env, int& master) {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    setenv("TERM", "xterm-256color", 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

// openmpt123 showing its pattern display beside dmp's views. openmpt123 plays
// only to a sound server or ALSA (SDL's file-backed device is not open to it), so
// all play here to one private PulseAudio server with a null sink, ten seconds
// of the same XM in an 80x25 pseudo-terminal, ended with q and measured as
// above: openmpt123 in its interactive mode (--ui, where --pattern shows; --batch
// shows only the progress lines) with --pattern (argument 1) and without (0: its
// progress lines alone), and dmp with -X (2), its channel view (3) and its
// pattern view (4).
void BM_BesideOpenmpt123PatternDisplay(benchmark::State& state) {
  if (!testing::HaveOpenmpt123()) {
    state.SkipWithError("openmpt123 is not installed");
    return;
  }
  static quelt::testing::PulseServer server;
  if (!server.Failure().empty()) {
    state.SkipWithError(("no sound server: " + server.Failure()).c_str());
    return;
  }
  Fixture& f = TheFixture();
  const int which = static_cast<int>(state.range(0));
  constexpr double kSeconds = 10;
  std::vector<std::string> argv;
  if (which <= 1) {
    argv = {"openmpt123", "--ui", "--driver", "pulseaudio"};
    if (which == 1) argv.push_back("--pattern");
    argv.insert(argv.end(), {"--", f.song});
  } else {
    argv = {testing::DmpPath()};
    if (which == 2) argv.push_back("-X");
    argv.push_back(f.song);
  }
  std::map<std::string, std::string> env = server.ClientEnv();
  env.erase("SDL_AUDIODRIVER");  // dmp talks to the server through libpulse itself
  MeasureTerminalRuns(state, kSeconds, argv[0], [&](int& master) {
    const pid_t pid = StartInTerminal(argv, env, master);
    if (which == 4) (void)!write(master, "\t", 1);
    return pid;
  });
}
BENCHMARK(BM_BesideOpenmpt123PatternDisplay)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Arg(4)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quelt::player

BENCHMARK_MAIN();
