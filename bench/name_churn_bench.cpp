// Names that come and go: a directory of 20,000 files whose files are all
// renamed 15 times, with a full search after every round, as a list rescanned
// while another program renames the files would see it. The DOS names of names
// that are gone are let go of, so the name table and the resident size stay at
// what one reading of the directory needs instead of growing with every round.
// Counters: the table's bindings after the churn (the directory holds 20,000
// names), and the resident size after the first reading and after the churn.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "dos/dos.h"
#include "dos/dos_internal.h"

namespace {

constexpr int kFiles = 20000;
constexpr int kRounds = 15;

std::string NameOf(int round, int i) {
  char name[64];
  std::snprintf(name, sizeof name, "/round %02d module number %06d.mod", round, i);
  return name;
}

double ResidentMegabytes() {
  long pages = 0, resident = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(statm);
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

int SearchAll() {
  quelt::SearchRec rec;
  int found = 0;
  for (quelt::FindFirst("*.*", 0x20, rec); rec.result == 0; quelt::FindNext(rec)) ++found;
  return found;
}

void BM_RenameChurn20k(benchmark::State& state) {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/quelt-churn-XXXXXX";
  if (mkdtemp(dir.data()) == nullptr) std::abort();
  for (int i = 0; i < kFiles; ++i) {
    int fd = open((dir + NameOf(0, i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) std::abort();
    close(fd);
  }
  if (chdir(dir.c_str()) != 0) std::abort();
  double first = 0, after = 0;
  size_t bindings = 0;
  for (auto _ : state) {
    quelt::InitDosDisk("");
    if (SearchAll() != kFiles) state.SkipWithError("the first search did not find every file");
    first = ResidentMegabytes();
    for (int round = 1; round <= kRounds; ++round) {
      for (int i = 0; i < kFiles; ++i)
        if (rename((dir + NameOf(round - 1, i)).c_str(), (dir + NameOf(round, i)).c_str()) != 0)
          std::abort();
      if (SearchAll() != kFiles) state.SkipWithError("a search did not find every file");
    }
    after = ResidentMegabytes();
    bindings = quelt::dos_internal::TableOf(dir)->bindings().size();
    state.PauseTiming();
    for (int i = 0; i < kFiles; ++i)
      rename((dir + NameOf(kRounds, i)).c_str(), (dir + NameOf(0, i)).c_str());
    state.ResumeTiming();
  }
  state.counters["bindings"] = double(bindings);
  state.counters["rss_first_MB"] = first;
  state.counters["rss_after_MB"] = after;
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}
BENCHMARK(BM_RenameChurn20k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
