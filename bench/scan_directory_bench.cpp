// The cost of building the file list: the full-pass bubble sort of 200 names in
// reverse order (its worst case), and a whole scan of a directory of 200 files.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "filelist/file_list.h"
#include "filelist/scan_directory.h"
#include "state/globals.h"
#include "support/shell_fixture.h"
#include "support/test_machine.h"

namespace {

void BM_SortReversed200(benchmark::State& state) {
  quelt::FileList list;
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < quelt::kMaxEntries; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "M%04d.MOD", quelt::kMaxEntries - i);
      list.Entries[i] = name;
    }
    list.Count = quelt::kMaxEntries;
    state.ResumeTiming();
    quelt::SortEntries(list);
    benchmark::DoNotOptimize(list.Entries[0].data());
  }
}
BENCHMARK(BM_SortReversed200);

void BM_ScanDirectoryOf200Files(benchmark::State& state) {
  quelt::testing::ScratchDisk disk;
  disk.Enter("LIST");
  for (int i = 0; i < quelt::kMaxEntries; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "LIST/M%04d.MOD", (i * 37) % quelt::kMaxEntries);
    disk.MakeFile(name, 1000 + i);
  }
  quelt::testing::TestMachine machine;
  quelt::WorkDir = "H:\\LIST";
  quelt::FileMask = "*.*";
  quelt::FileList list;
  for (auto _ : state) {
    quelt::ScanDirectory(list);
    benchmark::DoNotOptimize(list.Count);
  }
}
BENCHMARK(BM_ScanDirectoryOf200Files)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
