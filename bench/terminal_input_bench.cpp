// The terminal's input read and tokenized into keys (TerminalInput::Decode), as
// the shell and the player take it, with the trace off and on: untraced, each
// trace point is one branch, so the keys cost what they cost without a trace;
// traced, each read and each token is a line written to a file.
//
// Each round writes 4095 bytes of cursor keys (1365 Down keys, as a held key or a
// paste of them sends) into a pipe and decodes them all; the rate is in keys.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/scoped_env.h"
#include "support/scratch_dir.h"
#include "terminal_link/terminal_input.h"
#include "terminal_link/terminal_trace.h"

namespace {

using namespace quelt;

class CountingSink final : public KeySink {
 public:
  bool HasRoom() override { return true; }
  void Push(uint16_t) override { ++keys; }
  uint64_t keys = 0;
};

std::string DownKeys() {
  std::string bytes;
  while (bytes.size() + 3 <= 4095) bytes += "\x1b[B";
  return bytes;
}

void DecodeRounds(benchmark::State& state) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    state.SkipWithError("no pipe");
    return;
  }
  const std::string keys = DownKeys();
  const uint64_t per_round = keys.size() / 3;
  TerminalInput input(fds[0]);
  CountingSink sink;
  uint64_t now = 1;
  for (auto _ : state) {
    if (write(fds[1], keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
      state.SkipWithError("short write");
      break;
    }
    const uint64_t goal = sink.keys + per_round;
    while (sink.keys < goal) input.Decode(++now, sink);
  }
  state.SetItemsProcessed(static_cast<int64_t>(sink.keys));
  close(fds[0]);
  close(fds[1]);
}

void BM_DecodeUntraced(benchmark::State& state) {
  testing::ScopedEnv unset(kTraceVariable, std::nullopt);
  DecodeRounds(state);
}
BENCHMARK(BM_DecodeUntraced);

void BM_DecodeTraced(benchmark::State& state) {
  const std::filesystem::path dir = testing::MakeScratchDir("trace-bench");
  testing::ScopedEnv traced(kTraceVariable, (dir / "trace.txt").string());
  if (!OpenTrace("bench", "0").empty()) {
    state.SkipWithError("the trace could not be opened");
    return;
  }
  DecodeRounds(state);
  CloseTrace();
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}
BENCHMARK(BM_DecodeTraced);

}  // namespace

BENCHMARK_MAIN();
