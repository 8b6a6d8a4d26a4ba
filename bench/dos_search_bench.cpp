// The directory search on a directory of 100,000 files: one search with *.* to
// the end, then 200 of the names found looked up again one at a time by their
// bare name, as the file list's second lookup does. Cold: the first search of the
// run (every name is read and given its DOS name); warm: a later search of the
// same directory.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "dos/dos.h"

namespace {

constexpr int kFiles = 100000;
constexpr int kLookups = 200;

// The directory, made once per run and removed at exit.
struct BenchDirectory {
  std::string path;
  BenchDirectory() {
    const char* tmp = std::getenv("TMPDIR");
    path = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/quelt-bench-XXXXXX";
    if (mkdtemp(path.data()) == nullptr) std::abort();
    for (int i = 0; i < kFiles; ++i) {
      // Long names, so that every file needs an alias and they all collide.
      char name[64];
      std::snprintf(name, sizeof name, "/module number %06d.mod", i);
      int fd = open((path + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      if (fd < 0) std::abort();
      close(fd);
    }
  }
  ~BenchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

const std::string& Directory() {
  static const BenchDirectory dir;
  return dir.path;
}

void SearchAndLookUp(benchmark::State& state) {
  quelt::SearchRec rec;
  std::vector<std::string> names;
  names.reserve(kFiles);
  for (quelt::FindFirst("*.*", 0x20, rec); rec.result == 0; quelt::FindNext(rec))
    names.push_back(rec.name);
  if (names.size() != kFiles) state.SkipWithError("the search did not find every file");
  for (int i = 0; i < kLookups; ++i) {
    quelt::FindFirst(names[size_t(i) * (kFiles / kLookups)], 0x20, rec);
    if (rec.result != 0) state.SkipWithError("a lookup failed");
    benchmark::DoNotOptimize(rec.size);
  }
}

void BM_Search100kCold(benchmark::State& state) {
  if (chdir(Directory().c_str()) != 0) std::abort();
  for (auto _ : state) {
    state.PauseTiming();
    quelt::InitDosDisk("");  // forgets every name read so far
    state.ResumeTiming();
    SearchAndLookUp(state);
  }
}
BENCHMARK(BM_Search100kCold)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Search100kWarm(benchmark::State& state) {
  if (chdir(Directory().c_str()) != 0) std::abort();
  quelt::InitDosDisk("");
  // Reads the directory until the reading can be trusted (a reading made just
  // after the files were written is checked again at the next search).
  sleep(1);
  quelt::SearchRec rec;
  quelt::FindFirst("*.*", 0x20, rec);
  for (auto _ : state) SearchAndLookUp(state);
}
BENCHMARK(BM_Search100kWarm)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
