// The player on a real sound server (a private PulseAudio server with a null
// sink, its monitor recorded): how long from the end of QUELT's countdown to the
// first sample the server receives, from Space to silence and back, from Esc to
// the stream closed, and the processor time per second of music, beside
// openmpt123 playing the same file to the same server. Prints a Markdown table.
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

#include "player_test_support.h"
#include "songwriter/module_writer.h"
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
  return 0;
}
