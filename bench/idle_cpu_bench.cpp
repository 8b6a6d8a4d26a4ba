// The CPU an idle wait costs: a program on the terminal machine waiting for a key
// with a clock that changes every second, and QUELT itself waiting in its browser,
// run in a pseudo-terminal for 10 seconds; their CPU time and wake-ups are read
// from /proc.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "support/pty_terminal.h"
#include "support/quelt_e2e.h"
#include "support/shell_fixture.h"

namespace {

using quelt::testing::PtyOptions;
using quelt::testing::PtyTerminal;

// utime + stime of a process, in clock ticks (/proc/PID/stat).
long CpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

// Time spent on a CPU in nanoseconds (/proc/PID/schedstat), finer than the ticks.
long long CpuNanoseconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  long long ns = -1;
  in >> ns;
  return ns;
}

// Voluntary context switches: how often the process went to sleep.
long Wakeups(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
  }
  return 0;
}

// Measures 10 s of the started program's idle waiting.
void MeasureIdle(benchmark::State& state, PtyTerminal& term) {
  // Let the start settle, then measure 10 s of waiting.
  term.WaitUntil([] { return false; }, std::chrono::milliseconds(500));
  long ticks0 = CpuTicks(term.Pid()), wakes0 = Wakeups(term.Pid());
  long long ns0 = CpuNanoseconds(term.Pid());
  auto t0 = std::chrono::steady_clock::now();
  term.WaitUntil([] { return false; }, std::chrono::seconds(10));
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  long ticks = CpuTicks(term.Pid()) - ticks0, wakes = Wakeups(term.Pid()) - wakes0;
  long long ns = CpuNanoseconds(term.Pid());
  double cpu_seconds = ns0 >= 0 && ns >= 0
                           ? static_cast<double>(ns - ns0) / 1e9
                           : static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
  state.counters["cpu_percent"] = 100.0 * cpu_seconds / seconds;
  state.counters["cpu_ms_in_10s"] = cpu_seconds * 1000;
  state.counters["wakeups_per_s"] = static_cast<double>(wakes) / seconds;
}

void BM_IdleWait10s(benchmark::State& state) {
  PtyOptions options;
  options.program = quelt::testing::BuiltProgram("terminal_echo");
  if (state.range(0) == 0) options.args = {"--no-blink"};
  for (auto _ : state) {
    PtyTerminal term(options);
    if (!term.WaitForText("Key:")) {
      state.SkipWithError("the program did not start");
      return;
    }
    MeasureIdle(state, term);
  }
}
BENCHMARK(BM_IdleWait10s)
    ->ArgName("blink")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// QUELT's browser on a folder of three files, past the splash: the clock of the
// status panel is the one thing that changes (nothing on the main screen blinks).
void BM_IdleBrowser10s(benchmark::State& state) {
  for (auto _ : state) {
    quelt::testing::ScratchDisk disk;
    disk.MakeDir("START");
    // With QUELT.CFG there, so that the browser waits, not the notice that rebuilds it.
    quelt::testing::WriteHostFile(disk.Host("START/QUELT.CFG"),
                                  quelt::testing::ConfigRecord("-S22050"));
    for (const char* name : {"START/A.MOD", "START/B.MOD", "START/C.MOD"}) disk.MakeFile(name, 100);
    PtyTerminal term(quelt::testing::QueltOptions(disk, "START"));
    if (!quelt::testing::PassSplash(term, "Current working path is") ||
        !term.WaitForText("C.MOD") || !term.WaitForText("Total: 4")) {
      state.SkipWithError("QUELT did not reach its browser");
      return;
    }
    MeasureIdle(state, term);
    term.Send(quelt::testing::kKeyEsc);
    if (!term.WaitForText("Quit QUELT?")) {
      state.SkipWithError("Esc in the browser did not ask to quit");
      return;
    }
    term.Send(quelt::testing::kKeyEnter);
    term.WaitForExit();
  }
}
BENCHMARK(BM_IdleBrowser10s)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
