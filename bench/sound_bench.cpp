// The player on a real sound server (a private PulseAudio server with a null
// sink, its monitor recorded): how long from the end of QUELT's countdown to the
// first sample the server receives, from Space to silence and back, from Esc to
// the stream closed, and the processor time per second of music, beside
// openmpt123 playing the same file to the same server; then, with the default
// buffer and the largest, how far the time on the screen is from the time
// heard and how long after a volume key the change is heard; and how often a
// paused player's threads wake. Prints Markdown tables.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "songwriter/module_writer.h"
#include "support/player_test_support.h"
#include "support/processes.h"
#include "support/pty_terminal.h"
#include "support/pulse_server.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using quelt::testing::MonitorRecording;
using quelt::testing::PulseServer;
using quelt::testing::ServerEvents;

constexpr int kRuns = 5;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// A program started in a pseudo-terminal of 80x25 (keys, a screen to draw on)
// with extra variables; its output is read and dropped by a thread.
struct Child {
  pid_t pid = -1;
  int master = -1;
  std::thread pump;
  struct rusage usage {};
  int status = -1;

  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
        const std::string& cwd = "") {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
      for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
      setenv("TERM", "xterm-256color", 1);
      if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    pump = std::thread([this] {
      char buf[8192];
      while (read(master, buf, sizeof buf) > 0) {
      }
    });
  }
  void Send(const char* keys) { (void)!write(master, keys, std::strlen(keys)); }
  void Wait() {
    int wstatus = 0;
    wait4(pid, &wstatus, 0, &usage);
    status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    close(master);  // ends the pump's read
    if (pump.joinable()) pump.join();
  }
  double CpuSeconds() const {
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
  }
};

struct Figures {
  std::vector<double> values;
  int failures = 0;  // measurements whose wait ran out: counted, not in the figures
  void Add(double v) { values.push_back(v); }
  // The figure when the wait found its moment, a failure when it ran out.
  void AddIf(bool found, double v) {
    if (found) {
      Add(v);
    } else {
      ++failures;
    }
  }
  std::string Text() const {
    std::string failed;
    if (failures > 0) failed = std::to_string(failures) + " failed (no moment found in time)";
    if (values.empty()) return failed.empty() ? "n/a" : failed;
    std::vector<double> v = values;
    std::sort(v.begin(), v.end());
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0f (max %.0f)", v[v.size() / 2], v.back());
    return failed.empty() ? std::string(buf) : std::string(buf) + "; " + failed;
  }
  double Median() const {
    std::vector<double> v = values;
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
  }
};

// Where the render starts in the recording: its first second found in the
// recording's first two (the player starts at once).
long RenderStart(const std::vector<int16_t>& recording,
                 const quelt::player::testing::WavData& render) {
  const long part = std::min<long>(render.sample_rate, static_cast<long>(render.Frames()));
  const std::vector<int16_t> head(render.samples.begin(), render.samples.begin() + 2 * part);
  const quelt::testing::Match m =
      quelt::testing::FindBestMatch(recording, head, 2, 0, 2 * PulseServer::kRate);
  return m.correlation >= 0.99 ? m.offset : -1;
}

// The player with its screen in a pseudo-terminal: when the screen turns to
// each of the seconds 1 to 5, against when that second of the render is heard.
void ScreenAgainstSound(const PulseServer& server, const std::string& song,
                        const quelt::player::testing::WavData& render, const std::string& buffer,
                        Figures& late) {
  MonitorRecording rec(server);
  if (!rec.WaitUntilListening()) return;
  quelt::testing::PtyOptions options;
  options.program = quelt::player::testing::DmpPath();
  options.args = {"-L", buffer, song};
  options.env = server.ClientEnv();
  quelt::testing::PtyTerminal player(options);
  std::vector<Clock::time_point> shown;
  for (int second = 1; second <= 5; ++second) {
    if (!player.WaitForText("00:0" + std::to_string(second) + " / ")) break;
    shown.push_back(Clock::now());
  }
  std::this_thread::sleep_for(2s);  // the last second shown is heard by then
  const std::vector<int16_t> recording = rec.Stop();
  const long start = RenderStart(recording, render);
  for (size_t i = 0; i < shown.size(); ++i) {
    const long frame = start + static_cast<long>(i + 1) * PulseServer::kRate;
    late.AddIf(start >= 0, Ms(shown[i] - rec.ArrivalOfFrame(frame)));
  }
}

// Four volume-down keys (8 dB) while the player plays: how long from the key
// until the level heard is half the render's.
void VolumeKeyDelay(const PulseServer& server, const std::string& song,
                    const quelt::player::testing::WavData& render, const std::string& buffer,
                    Figures& delay) {
  MonitorRecording rec(server);
  if (!rec.WaitUntilListening()) return;
  Child child({quelt::player::testing::DmpPath(), "-L", "-X", buffer, song}, server.ClientEnv());
  std::this_thread::sleep_for(2500ms);
  const auto pressed = Clock::now();
  child.Send("----");
  std::this_thread::sleep_for(2s);
  child.Send("\x1b");
  child.Wait();
  const long key_frame = rec.FrameArrivedAt(pressed);
  const std::vector<int16_t> recording = rec.Stop();
  const long start = RenderStart(recording, render);
  const long changed =
      start < 0 ? -1
                : quelt::testing::LevelFellAt(recording, start, render.samples, key_frame, 0.5,
                                              PulseServer::kRate / 100, 2);
  delay.AddIf(changed >= 0, 1000.0 * static_cast<double>(changed - key_frame) / PulseServer::kRate);
}

// A paused player with its status screen: how often its threads wake a second,
// over 5 s from 2 s after Space (the answers to the pause are in by then).
Figures PausedWakeups(const std::string& dmp, const std::string& song,
                      const std::map<std::string, std::string>& env) {
  Figures f;
  for (int run = 0; run < 3; ++run) {
    Child child({dmp, "-L", song}, env);
    std::this_thread::sleep_for(1s);
    child.Send(" ");
    std::this_thread::sleep_for(2s);
    const long before = quelt::testing::ProcessSleeps(child.pid);
    std::this_thread::sleep_for(5s);
    const long after = quelt::testing::ProcessSleeps(child.pid);
    f.AddIf(before >= 0 && after >= 0, static_cast<double>(after - before) / 5);
    child.Send("\x1b");
    child.Wait();
  }
  return f;
}

}  // namespace

int main() {
  PulseServer server;
  if (!server.Failure().empty()) {
    std::printf("sound server not available: %s\n", server.Failure().c_str());
    return 0;
  }
  quelt::player::testing::ScratchDir dir;
  // A song of about ten seconds (ten orders of 0.96 s), and a copy named as QUELT
  // names files, with DMP beside it, for the interpreter's run.
  quelt::songwriter::ModuleDesign design = quelt::songwriter::ShortTestSong(16, 3);
  for (int i = 1; i < 10; ++i) design.orders.push_back(0);
  const std::string song = dir.Write("SONG.MOD", quelt::songwriter::WriteMod(design));
  std::filesystem::create_symlink(quelt::player::testing::DmpPath(), dir.Path("DMP"));
  const std::string command = std::string(QUELT_BUILD_DIR) + "/quelt-command";
  std::map<std::string, std::string> env = server.ClientEnv();

  // Looks every millisecond whether `found` has found its moment in the
  // recording, for `limit` at the most. False when the time ran out first.
  auto wait_for = [](Clock::duration limit, const auto& found) {
    const auto deadline = Clock::now() + limit;
    while (!found()) {
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  };
  Figures first_sample, pause, resume, close_stream;
  for (int run = 0; run < kRuns; ++run) {
    MonitorRecording rec(server);
    ServerEvents events(server);
    if (!rec.WaitUntilListening()) {
      std::printf("the recorder did not start\n");
      return 1;
    }
    std::this_thread::sleep_for(200ms);
    // What QUELT does when its countdown ends: COMSPEC /C StartDir\DMP options name.
    std::map<std::string, std::string> child_env = env;
    child_env["HOME"] = dir.Path("");
    const auto countdown_end = Clock::now();
    Child child({command, "/C H:\\DMP -X SONG.MOD"}, child_env, dir.Path(""));
    Clock::time_point at;
    bool found = wait_for(10s, [&] { return rec.FirstSoundAt(countdown_end, at); });
    first_sample.AddIf(found, Ms(at - countdown_end));
    std::this_thread::sleep_for(1s);

    const auto space = Clock::now();
    child.Send(" ");
    found = wait_for(5s, [&] { return rec.SilenceStartedAt(space, 200ms, at); });
    pause.AddIf(found, Ms(at - space));
    std::this_thread::sleep_for(300ms);
    const auto again = Clock::now();
    child.Send(" ");
    found = wait_for(5s, [&] { return rec.FirstSoundAt(again, at); });
    resume.AddIf(found, Ms(at - again));
    std::this_thread::sleep_for(500ms);

    const auto esc = Clock::now();
    child.Send("\x1b");
    found = events.WaitFor("'remove' on sink-input", esc, at);
    close_stream.AddIf(found, Ms(at - esc));
    child.Wait();
  }

  // Processor time per second of music, the whole song played to its end.
  auto cpu_per_second = [&](const std::vector<std::string>& argv) {
    Figures f;
    for (int run = 0; run < 3; ++run) {
      const auto start = Clock::now();
      Child child(argv, env);
      child.Wait();
      if (child.status != 0) return Figures{};
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      f.Add(1000.0 * child.CpuSeconds() / seconds);
    }
    return f;
  };
  const std::string dmp = quelt::player::testing::DmpPath();
  Figures dmp_screen = cpu_per_second({dmp, "-L", song});
  Figures dmp_quiet = cpu_per_second({dmp, "-L", "-X", song});
  Figures peer = cpu_per_second({"openmpt123", "--batch", "-q", "--driver", "pulseaudio", song});
  if (peer.values.empty())
    peer = cpu_per_second({"openmpt123", "--batch", "-q", "--driver", "portaudio", song});
  const Figures paused = PausedWakeups(dmp, song, env);

  std::printf("| Measure (ms; median of %d, max) | Target | Figure |\n", kRuns);
  std::printf("|---|---|---|\n");
  std::printf("| Countdown end to first sample at the server | <= 150 | %s |\n",
              first_sample.Text().c_str());
  std::printf("| Space to silence at the server | <= 50 | %s |\n", pause.Text().c_str());
  std::printf("| Space again to sound at the server | | %s |\n", resume.Text().c_str());
  std::printf("| Esc to the stream closed at the server | | %s |\n", close_stream.Text().c_str());
  std::printf("\n| Processor time per second of music (ms/s; median of 3) | Figure |\n");
  std::printf("|---|---|\n");
  char buf[32];
  auto fmt = [&](const Figures& f) {
    if (f.values.empty()) return std::string("n/a");
    std::snprintf(buf, sizeof buf, "%.1f", f.Median());
    return std::string(buf);
  };
  std::printf("| dmp with its status screen | %s |\n", fmt(dmp_screen).c_str());
  std::printf("| dmp -X (no screen) | %s |\n", fmt(dmp_quiet).c_str());
  std::printf("| openmpt123 --batch -q | %s |\n", fmt(peer).c_str());
  std::snprintf(buf, sizeof buf, "%.2f", paused.Median());
  std::printf("\n| Paused (median of 3) | Figure |\n|---|---|\n");
  std::printf("| dmp paused with its status screen, wake-ups a second (all threads) | %s |\n",
              paused.values.empty() ? "n/a" : buf);

  // The screen and the keys against what is heard, with either buffer, on a
  // whole tune (whose seconds are told apart where the test song repeats).
  const std::string tune =
      dir.Write("AURORA.MOD", quelt::songwriter::WriteMod(quelt::songwriter::DemoSongAurora()));
  const std::string wav = dir.Path("tune.wav");
  quelt::player::testing::RunProcess({dmp, "-L", "--wav", wav, tune});
  const quelt::player::testing::WavData render = quelt::player::testing::ReadWav(wav);
  std::printf("\n| The sound heard against (ms; median, max) | -T2048 | -T32768 |\n");
  std::printf("|---|---|---|\n");
  Figures late[2], delay[2];
  const std::string buffers[2] = {"-T2048", "-T32768"};
  for (int b = 0; b < 2; ++b) {
    for (int run = 0; run < 3; ++run) {
      ScreenAgainstSound(server, tune, render, buffers[b], late[b]);
      VolumeKeyDelay(server, tune, render, buffers[b], delay[b]);
    }
  }
  // Ahead is below 0: the screen turns to a second before it is heard.
  auto signed_text = [](const Figures& f) {
    if (f.values.empty()) return f.Text();
    std::vector<double> v = f.values;
    std::sort(v.begin(), v.end());
    char text[64];
    std::snprintf(text, sizeof text, "%+.0f (%+.0f to %+.0f)", v[v.size() / 2], v.front(),
                  v.back());
    return std::string(text);
  };
  std::printf("| the screen's time turning, after the second is heard | %s | %s |\n",
              signed_text(late[0]).c_str(), signed_text(late[1]).c_str());
  std::printf("| a volume key to the change heard | %s | %s |\n", delay[0].Text().c_str(),
              delay[1].Text().c_str());
  return 0;
}
