// QUELT beside the terminal file managers a user would pick instead (Debian's
// nnn, mc and lf). Every program runs in an 80x25 pseudo-terminal in the same
// generated directory of 200 files. The programs take turns, one session each
// per round (QUELT, nnn, mc, lf, QUELT, nnn, ...), and the report gives the
// medians over all rounds with QUELT's ratio to each peer and the targets.
//
// One session: the start (for QUELT the splash and the palette fade-out after
// the key), 1.5 s to settle, 10 s idle, Down keys one at a time, resident
// memory, then Down keys until the list scrolls and the bytes of the Downs that
// scroll it; for QUELT also a full repaint after SIGWINCH and scans of
// directories of 10,000 and 100,000 files through F2. Each round also starts
// QUELT once on a terminal without left and right margins (DECRQM 69 answered
// as unknown) for the bytes of its scrolling Downs alone.
//
// Definitions:
// - Processor time and wake-ups are summed over the threads of the process
//   (/proc/PID/task/*/schedstat: time on a processor in ns; voluntary context
//   switches from .../status: how often it went to sleep). Involuntary
//   switches (the process still runnable when another was put in its place,
//   as when the terminal its write woke takes its processor) are no wake-ups
//   and are shown apart, as preemptions.
// - A key's response is settled when no output came for kQuiet after it; its
//   latency runs from the moment the key was written to the terminal to the
//   last byte of the response, as the harness read it. Nothing is subtracted.
//   Keys are sent early in a wall-clock second (QUELT's clock turns just after
//   each second), so no clock update falls into a response.
// - Bytes are every byte the program wrote to the terminal in the window.
//
// Usage: peers_bench [--rounds N] [--keys N] [--only PEER] [--update FILE]
//   --update FILE replaces the part of FILE between the begin and end markers
//   with the results and the machine they were measured on.
// Exit status 3: QUELT woke more often than its clock needs while idle
// (kMostIdleWakeupsPerS); the report is written all the same.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "machine/console.h"
#include "machine/vga.h"
#include "support/pty_terminal.h"
#include "tui/intro.h"

namespace {

namespace fs = std::filesystem;
using quelt::testing::PtyOptions;
using quelt::testing::PtyTerminal;
using quelt::testing::Rgb8;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using namespace std::chrono_literals;

constexpr milliseconds kQuiet{200};  // no output for this long: the screen has settled
constexpr milliseconds kSettleAfterStart{1500};
constexpr milliseconds kIdle{10000};
constexpr int kListFiles = 200;
// Downs that scroll measured per session, and how many more Downs are pressed
// at most to get them.
constexpr size_t kScrollKeys = 3;
constexpr int kMaxScrollDowns = 40;
// A Down whose response changed the text of this many rows scrolled the list
// (a bar that moves changes two rows' colours and at most a status line's text).
constexpr int kScrolledRows = 6;
constexpr char kBeginMarker[] = "<!-- peers_bench results begin -->";
constexpr char kEndMarker[] = "<!-- peers_bench results end -->";

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> v) {
  v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return std::isnan(x); }), v.end());
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string ReadFileText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// ---- The process, from /proc ------------------------------------------------

struct ProcessSample {
  long long cpu_ns = 0;  // time on a processor, all threads
  long wakeups = 0;      // voluntary context switches, all threads
  long preemptions = 0;  // involuntary context switches, all threads
  int threads = 0;
};

long StatusField(const std::string& status, const char* name) {
  size_t at = status.find(name);
  if (at == std::string::npos) return -1;
  return std::strtol(status.c_str() + at + std::strlen(name), nullptr, 10);
}

ProcessSample SampleProcess(pid_t pid) {
  ProcessSample sample;
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  for (const auto& task : fs::directory_iterator(tasks, ec)) {
    std::ifstream sched(task.path() / "schedstat");
    long long ns = 0;
    if (sched >> ns) sample.cpu_ns += ns;
    const std::string status = ReadFileText(task.path() / "status");
    // The involuntary count's name ends in the voluntary one's: each is looked
    // for at a line's start.
    long switches = StatusField(status, "\nvoluntary_ctxt_switches:");
    if (switches > 0) sample.wakeups += switches;
    long preempted = StatusField(status, "\nnonvoluntary_ctxt_switches:");
    if (preempted > 0) sample.preemptions += preempted;
    ++sample.threads;
  }
  return sample;
}

struct Memory {
  double peak_kb = NAN;    // VmHWM
  double steady_kb = NAN;  // VmRSS
};

Memory ReadMemory(pid_t pid) {
  std::string status = ReadFileText("/proc/" + std::to_string(pid) + "/status");
  Memory m;
  long hwm = StatusField(status, "VmHWM:"), rss = StatusField(status, "VmRSS:");
  if (hwm >= 0) m.peak_kb = static_cast<double>(hwm);
  if (rss >= 0) m.steady_kb = static_cast<double>(rss);
  return m;
}

// ---- The files ----------------------------------------------------------------

void MakeFile(const fs::path& path, size_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path.string());
  if (size > 0 && ftruncate(fd, static_cast<off_t>(size)) < 0) {
    close(fd);
    throw std::runtime_error("cannot size " + path.string());
  }
  close(fd);
}

// A home directory for all programs (their settings land in it, so the user's
// own are neither read nor changed) with the listed directory and the two
// directories to scan. QUELT's configuration file is one of the 200 files.
class DataSet {
 public:
  DataSet() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quelt-peers-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    fs::create_directories(List());
    for (const char* dir : {".config", ".local/share", ".local/state", ".cache"})
      fs::create_directories(root_ / dir);
    for (int i = 1; i < kListFiles; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "tune%03d.mod", i);
      MakeFile(List() / name, 1000 + static_cast<size_t>(i) * 737 % 90000);
    }
    MakeFile(List() / "QUELT.CFG", 61);
    MakeScanDirectory(Scan10k(), 10000);
    MakeScanDirectory(Scan100k(), 100000);
  }
  ~DataSet() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  DataSet(const DataSet&) = delete;
  DataSet& operator=(const DataSet&) = delete;

  const fs::path& Home() const { return root_; }
  fs::path List() const { return root_ / "LIST200"; }
  fs::path Scan10k() const { return root_ / "SCAN10K"; }
  fs::path Scan100k() const { return root_ / "SCAN100K"; }

 private:
  static void MakeScanDirectory(const fs::path& dir, int count) {
    fs::create_directories(dir);
    for (int i = 1; i <= count; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "s%06d.mod", i);
      MakeFile(dir / name, 0);
    }
  }
  fs::path root_;
};

// ---- The programs ---------------------------------------------------------------

struct Program {
  std::string name;
  std::string path;
  std::vector<std::string> args;
  std::string note;          // how it is run, for the report
  bool quelt = false;        // QUELT: splash, clock, its own measures
  std::string version;       // the Debian package's version, for the report
  bool margins = true;       // the terminal answers that it takes left and right margins
  bool scroll_only = false;  // the session measures the scrolling Downs alone
};

bool Executable(const std::string& path) {
  return access(path.c_str(), X_OK) == 0;
}

std::string PackageVersion(const std::string& package) {
  std::string command = "dpkg-query -W -f='${Version}' " + package + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  char buffer[128] = {};
  size_t n = fread(buffer, 1, sizeof buffer - 1, pipe);
  pclose(pipe);
  return std::string(buffer, n);
}

// ---- One session ------------------------------------------------------------------

struct Chunk {
  Clock::time_point at;
  size_t bytes;
};

struct Response {
  bool ok = false;
  double latency_ms = NAN;  // key written to last byte of the response
  double bytes = 0;
};

class Session {
 public:
  Session(const Program& program, const DataSet& data) : term_(Options(program, data)) {
    term_.SetOutputObserver([this](std::string_view bytes, Clock::time_point at) {
      chunks_.push_back(Chunk{at, bytes.size()});
    });
  }

  PtyTerminal& Term() { return term_; }
  pid_t Pid() const { return term_.Pid(); }
  size_t Mark() const { return chunks_.size(); }
  const std::vector<Chunk>& Chunks() const { return chunks_; }

  // Reads the program's output for the given time.
  void Pass(milliseconds time) {
    term_.WaitUntil([] { return false; }, time);
  }

  // Reads until no output came for quiet (true) or the deadline passed.
  bool WaitQuiet(milliseconds quiet, milliseconds deadline) {
    const Clock::time_point from = Clock::now();
    return term_.WaitUntil(
        [&] {
          Clock::time_point last = chunks_.empty() ? from : std::max(from, chunks_.back().at);
          return Clock::now() - last >= quiet;
        },
        deadline);
  }

  // Waits until the wall clock is early in its second (and the terminal quiet
  // for a moment), so that a response timed now ends before QUELT's clock turns.
  void WaitForQuietMomentInSecond() {
    for (int tries = 0; tries < 10; ++tries) {
      WaitQuiet(50ms, 2s);
      auto now = std::chrono::system_clock::now().time_since_epoch();
      auto in_second = std::chrono::duration_cast<milliseconds>(now % std::chrono::seconds(1));
      if (in_second >= 60ms && in_second <= 550ms) return;
      Pass(in_second < 60ms ? 60ms - in_second : 1060ms - in_second);
    }
  }

  // Writes bytes (or runs act) and reads the response until it settled.
  Response Act(const std::function<void()>& act, milliseconds deadline = 3s) {
    const size_t first = Mark();
    const Clock::time_point sent = Clock::now();
    act();
    term_.WaitUntil([&] { return Mark() > first && Clock::now() - chunks_.back().at >= kQuiet; },
                    deadline);
    Response r;
    if (Mark() == first) return r;
    r.ok = true;
    r.latency_ms = Milliseconds(chunks_.back().at - sent);
    for (size_t i = first; i < Mark(); ++i) r.bytes += static_cast<double>(chunks_[i].bytes);
    return r;
  }

  double BytesSince(size_t mark) const {
    double bytes = 0;
    for (size_t i = mark; i < chunks_.size(); ++i) bytes += static_cast<double>(chunks_[i].bytes);
    return bytes;
  }

  // What the terminal sends for a cursor key: ESC O x in the application mode
  // (DECCKM) that the program switched on, ESC [ x otherwise.
  std::string CursorKey(char final_byte) const {
    const std::string& out = term_.Output();
    size_t on = out.rfind("\x1b[?1h"), off = out.rfind("\x1b[?1l");
    bool application = on != std::string::npos && (off == std::string::npos || on > off);
    return std::string(application ? "\x1bO" : "\x1b[") + final_byte;
  }

 private:
  static PtyOptions Options(const Program& program, const DataSet& data) {
    PtyOptions options;
    options.program = program.path;
    options.args = program.args;
    options.cwd = data.List().string();
    const std::string home = data.Home().string();
    options.env["HOME"] = home;
    options.env["XDG_CONFIG_HOME"] = home + "/.config";
    options.env["XDG_DATA_HOME"] = home + "/.local/share";
    options.env["XDG_CACHE_HOME"] = home + "/.cache";
    options.env["XDG_STATE_HOME"] = home + "/.local/state";
    options.env["PWD"] = options.cwd;  // a shell would set it so (nnn starts in $PWD)
    options.env["LANG"] = "C.UTF-8";
    options.env["SHELL"] = "/bin/sh";
    options.unset_env = {"LC_ALL", "LC_CTYPE", "LANGUAGE", "COMSPEC", "NNN_OPTS", "LF_LEVEL"};
    options.answers.left_right_margins = program.margins;
    return options;
  }

  PtyTerminal term_;
  std::vector<Chunk> chunks_;
};

// ---- What one session measures ----------------------------------------------------

struct SessionResult {
  bool started = false;
  std::string failure;
  double idle_cpu_percent = NAN;  // of one core
  double idle_bytes_per_s = NAN;
  double idle_wakeups_per_s = NAN;
  double idle_preemptions_per_s = NAN;
  double idle_threads = NAN;
  std::vector<double> key_latency_ms, key_bytes, key_cpu_us;
  std::vector<double> scroll_bytes;  // Downs that scrolled the list
  int keys_without_response = 0;
  Memory memory;
  // QUELT only.
  double fade_ms = NAN, fade_last_change_ms = NAN, fade_bytes = NAN, fade_frames = NAN;
  double repaint_bytes = NAN;
  double scan10k_ms = NAN, scan100k_ms = NAN;
  double peak_after_scans_kb = NAN;
};

// The colour a splash cell is drawn in once the fade-in has ended (the default
// palette in truecolor), and the cell to look at.
struct SplashProbe {
  int column = 0, row = 0;
  Rgb8 colour;
};

SplashProbe FindSplashProbe() {
  quelt::VgaDac dac;
  for (int row = 1; row <= quelt::kScreenRows; ++row) {
    for (int column = 1; column <= quelt::kScreenColumns; ++column) {
      const uint8_t ch = quelt::SplashImage[quelt::CellOffset(column, row)];
      const uint8_t attr = quelt::SplashImage[quelt::CellOffset(column, row) + 1];
      int fg = attr & 0x0F;
      if (ch == ' ' || ch == 0 || ch == 0xFF || ch == 0xDB || fg == 0 || (attr & 0x80)) continue;
      quelt::Rgb6 c = dac.Entry(quelt::TextColourDacIndex(fg));
      return SplashProbe{column, row,
                         Rgb8{quelt::Rgb6To8(c.r), quelt::Rgb6To8(c.g), quelt::Rgb6To8(c.b)}};
    }
  }
  return SplashProbe{};
}

bool SplashShownFadedIn(PtyTerminal& term, const SplashProbe& probe) {
  for (int row = 1; row <= quelt::kScreenRows; ++row) {
    for (int column = 1; column <= quelt::kScreenColumns; ++column) {
      int want = quelt::SplashImage[quelt::CellOffset(column, row)];
      // A full block is sent as a blank in its colour.
      if (want == 0 || want == 0xFF || want == 0xDB) want = ' ';
      if (term.Screen().Cp437At(column, row) != want) return false;
    }
  }
  return term.Screen().FgAt(probe.column, probe.row) == probe.colour;
}

std::string QueltPathLine(const std::string& dos_dir) {
  return "Current working path is " + dos_dir + "\\*.*";
}

// QUELT: from the start through the splash to the browser. Measures the fade-out
// after the key: from the key to the last frame before the pause that follows it.
bool StartQuelt(Session& s, SessionResult& r) {
  PtyTerminal& term = s.Term();
  static const SplashProbe probe = FindSplashProbe();
  if (!term.WaitUntil([&] { return SplashShownFadedIn(term, probe); }, 20s)) {
    r.failure = "no splash";
    return false;
  }
  s.WaitQuiet(100ms, 2s);
  const size_t first = s.Mark();
  const Clock::time_point sent = Clock::now();
  term.Send("x");
  const std::string list_shown = QueltPathLine("H:\\LIST200");
  if (!term.WaitUntil(
          [&] {
            return term.Screen().Contains(list_shown) && term.Screen().Contains("TUNE001.MOD");
          },
          10s)) {
    r.failure = "no main screen after the splash";
    return false;
  }
  // The fade ends where the first pause of 300 ms or more begins (the 500 ms
  // delay before the main screen is drawn).
  const auto& chunks = s.Chunks();
  size_t end = first;
  while (end < chunks.size() && (end == first || chunks[end].at - chunks[end - 1].at < 300ms))
    ++end;
  if (end > first && end < chunks.size()) {
    // The last pass that changes a colour is the one before the last (the last
    // sets black, which the one before has already reached for every colour);
    // the passes end where the intro's 500 ms pause begins, which the main
    // screen ends.
    r.fade_last_change_ms = Milliseconds(chunks[end - 1].at - sent);
    r.fade_ms = Milliseconds(chunks[end].at - sent) - 500;
    double bytes = 0, frames = 0;
    for (size_t i = first; i < end; ++i) {
      bytes += static_cast<double>(chunks[i].bytes);
      // Pieces read less than 4 ms apart belong to one frame (frames are 14 ms apart).
      if (i == first || chunks[i].at - chunks[i - 1].at >= 4ms) ++frames;
    }
    r.fade_bytes = bytes;
    r.fade_frames = frames;
  }
  return true;
}

bool StartPeer(Session& s, SessionResult& r) {
  if (!s.Term().WaitForText("tune001.mod", 20s)) {
    r.failure = "the list did not show";
    if (std::getenv("PEERS_BENCH_DEBUG")) {
      for (int row = 1; row <= 25; ++row) std::cerr << s.Term().Screen().RowText(row) << "\n";
      std::cerr << s.Term().Output().substr(0, 2000) << "\n";
    }
    return false;
  }
  return true;
}

// QUELT: F2, a new directory, Enter; the time from Enter to the list of the new
// directory on the screen (its path on row 25, or the count of the files that
// match when over 200 do, and its first file on row 6). A count is dismissed
// with a key afterwards.
double ScanThroughF2(Session& s, const std::string& dos_dir, const std::string& first_name) {
  PtyTerminal& term = s.Term();
  s.WaitQuiet(50ms, 2s);
  term.Send("\x1bOQ");  // F2
  if (!term.WaitForText("Enter new working directory.")) return NAN;
  term.Send(
      "\x1b"
      "d");  // Alt+D clears the field
  s.WaitQuiet(50ms, 2s);
  term.Send(dos_dir);
  if (!term.WaitForText(dos_dir)) return NAN;
  s.WaitQuiet(50ms, 2s);
  const std::string path_line = QueltPathLine(dos_dir);
  const Clock::time_point sent = Clock::now();
  term.Send("\r");
  constexpr std::string_view kMatchCount = " files match, the first 200 by name are shown";
  if (!term.WaitUntil(
          [&] {
            return (term.Screen().Contains(path_line) || term.Screen().Contains(kMatchCount)) &&
                   term.Screen().RowText(6).find(first_name) != std::string::npos;
          },
          60s))
    return NAN;
  const double ms = Milliseconds(s.Chunks().back().at - sent);
  if (term.Screen().Contains(kMatchCount)) {
    term.Send("\x1b[20~");  // F9: dismisses the count, and does nothing else
    if (!term.WaitForText(path_line)) return NAN;
  }
  return ms;
}

std::vector<std::string> ScreenRows(PtyTerminal& term) {
  std::vector<std::string> rows;
  for (int row = 1; row <= term.Screen().Rows(); ++row) rows.push_back(term.Screen().RowText(row));
  return rows;
}

// Down keys, each settled early in a second, until kScrollKeys of them scrolled
// the list: the bytes of those.
void ScrollingDowns(Session& s, const std::string& down, std::vector<double>& bytes) {
  PtyTerminal& term = s.Term();
  for (int k = 0; k < kMaxScrollDowns && bytes.size() < kScrollKeys; ++k) {
    s.WaitForQuietMomentInSecond();
    const std::vector<std::string> before = ScreenRows(term);
    Response response = s.Act([&] { term.Send(down); });
    if (!response.ok) continue;
    const std::vector<std::string> after = ScreenRows(term);
    int changed = 0;
    for (size_t row = 0; row < before.size() && row < after.size(); ++row)
      changed += before[row] != after[row];
    if (changed >= kScrolledRows) bytes.push_back(response.bytes);
  }
}

SessionResult RunSession(const Program& program, const DataSet& data, int keys) {
  SessionResult r;
  Session s(program, data);
  PtyTerminal& term = s.Term();
  if (!(program.quelt ? StartQuelt(s, r) : StartPeer(s, r))) return r;
  r.started = true;
  if (program.scroll_only) {
    s.WaitQuiet(kQuiet, 3s);
    ScrollingDowns(s, s.CursorKey('B'), r.scroll_bytes);
    return r;
  }
  s.Pass(kSettleAfterStart);

  // Idle: 10 s of waiting for a key.
  {
    const pid_t pid = s.Pid();
    const ProcessSample before = SampleProcess(pid);
    const size_t mark = s.Mark();
    const Clock::time_point t0 = Clock::now();
    s.Pass(kIdle);
    const double seconds = Milliseconds(Clock::now() - t0) / 1000;
    const ProcessSample after = SampleProcess(pid);
    r.idle_cpu_percent = 100.0 * static_cast<double>(after.cpu_ns - before.cpu_ns) / 1e9 / seconds;
    r.idle_wakeups_per_s = static_cast<double>(after.wakeups - before.wakeups) / seconds;
    r.idle_preemptions_per_s =
        static_cast<double>(after.preemptions - before.preemptions) / seconds;
    r.idle_threads = after.threads;
    r.idle_bytes_per_s = s.BytesSince(mark) / seconds;
  }

  // Down keys, one at a time, each settled before the next.
  const std::string down = s.CursorKey('B');
  for (int k = 0; k < keys; ++k) {
    s.WaitForQuietMomentInSecond();
    const ProcessSample before = SampleProcess(s.Pid());
    Response response = s.Act([&] { term.Send(down); });
    const ProcessSample after = SampleProcess(s.Pid());
    if (!response.ok) {
      ++r.keys_without_response;
      continue;
    }
    if (std::getenv("PEERS_BENCH_DEBUG") && k < 3) {
      std::string bytes =
          term.Output().substr(term.Output().size() - static_cast<size_t>(response.bytes));
      std::string shown;
      for (char c : bytes) shown += c == '\x1b' ? std::string("\\e") : std::string(1, c);
      std::cerr << program.name << " key " << k << ": " << shown << "\n";
    }
    r.key_latency_ms.push_back(response.latency_ms);
    r.key_bytes.push_back(response.bytes);
    r.key_cpu_us.push_back(static_cast<double>(after.cpu_ns - before.cpu_ns) / 1000);
  }
  r.memory = ReadMemory(s.Pid());
  ScrollingDowns(s, down, r.scroll_bytes);

  if (program.quelt) {
    // A full repaint: SIGWINCH makes the renderer forget what the terminal shows.
    s.WaitForQuietMomentInSecond();
    Response repaint = s.Act([&] { term.Signal(SIGWINCH); });
    if (repaint.ok) r.repaint_bytes = repaint.bytes;
    r.scan10k_ms = ScanThroughF2(s, "H:\\SCAN10K", "S0");
    r.scan100k_ms = ScanThroughF2(s, "H:\\SCAN100K", "S0");
    r.peak_after_scans_kb = ReadMemory(s.Pid()).peak_kb;
  }
  return r;
}

// ---- Report --------------------------------------------------------------------------

std::string Format(double value) {
  if (std::isnan(value)) return "–";
  char buffer[32];
  double a = std::fabs(value);
  if (a == 0) return "0";
  if (a >= 100) {
    std::snprintf(buffer, sizeof buffer, "%.0f", value);
  } else if (a >= 10) {
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
  } else if (a >= 1) {
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
  } else if (a >= 0.01) {
    std::snprintf(buffer, sizeof buffer, "%.3f", value);
  } else {
    std::snprintf(buffer, sizeof buffer, "%.4f", value);
  }
  return buffer;
}

std::string FormatRatio(double quelt, double peer) {
  if (std::isnan(quelt) || std::isnan(peer)) return "–";
  if (peer == 0) return quelt == 0 ? "1 (both 0)" : "∞ (peer 0)";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f", quelt / peer);
  return buffer;
}

struct Medians {
  double idle_cpu, idle_bytes, idle_wakeups, idle_preemptions, idle_threads, key_ms, key_bytes,
      key_cpu_us, peak_mb, steady_mb, scroll_bytes;
  int sessions = 0, keys = 0, scroll_keys = 0, failures = 0;
  std::string failure;
};

Medians Summarise(const std::vector<SessionResult>& sessions) {
  std::vector<double> cpu, bytes, wakeups, preemptions, threads, key_ms, key_bytes, key_cpu, peak,
      steady, scroll;
  Medians m{};
  for (const SessionResult& r : sessions) {
    if (!r.started) {
      ++m.failures;
      m.failure = r.failure;
      continue;
    }
    ++m.sessions;
    cpu.push_back(r.idle_cpu_percent);
    bytes.push_back(r.idle_bytes_per_s);
    wakeups.push_back(r.idle_wakeups_per_s);
    preemptions.push_back(r.idle_preemptions_per_s);
    threads.push_back(r.idle_threads);
    key_ms.insert(key_ms.end(), r.key_latency_ms.begin(), r.key_latency_ms.end());
    key_bytes.insert(key_bytes.end(), r.key_bytes.begin(), r.key_bytes.end());
    key_cpu.insert(key_cpu.end(), r.key_cpu_us.begin(), r.key_cpu_us.end());
    scroll.insert(scroll.end(), r.scroll_bytes.begin(), r.scroll_bytes.end());
    m.keys += static_cast<int>(r.key_latency_ms.size());
    m.scroll_keys += static_cast<int>(r.scroll_bytes.size());
    peak.push_back(r.memory.peak_kb / 1024);
    steady.push_back(r.memory.steady_kb / 1024);
  }
  m.idle_cpu = Median(cpu);
  m.idle_bytes = Median(bytes);
  m.idle_wakeups = Median(wakeups);
  m.idle_preemptions = Median(preemptions);
  m.idle_threads = Median(threads);
  m.key_ms = Median(key_ms);
  m.key_bytes = Median(key_bytes);
  m.key_cpu_us = Median(key_cpu);
  m.peak_mb = Median(peak);
  m.steady_mb = Median(steady);
  m.scroll_bytes = Median(scroll);
  return m;
}

std::string FirstLineWith(const std::string& text, const std::string& key) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) {
      size_t colon = line.find(':');
      std::string value = colon == std::string::npos ? line : line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(" \t"));
      return value;
    }
  }
  return "";
}

std::string MachineDescription() {
  const std::string cpuinfo = ReadFileText("/proc/cpuinfo");
  int cores = 0;
  for (size_t at = cpuinfo.find("\nprocessor"); at != std::string::npos;
       at = cpuinfo.find("\nprocessor", at + 1))
    ++cores;
  if (cpuinfo.rfind("processor", 0) == 0) ++cores;
  std::string model = FirstLineWith(cpuinfo, "model name");
  bool virtual_machine = cpuinfo.find(" hypervisor") != std::string::npos;
  std::string kernel = ReadFileText("/proc/sys/kernel/osrelease");
  kernel.erase(kernel.find_last_not_of("\n ") + 1);
  std::string debian = ReadFileText("/etc/debian_version");
  debian.erase(debian.find_last_not_of("\n ") + 1);
  std::string pretty = FirstLineWith(ReadFileText("/etc/os-release"), "PRETTY_NAME=");
  if (pretty.rfind("PRETTY_NAME=", 0) == 0) pretty = pretty.substr(12);
  pretty.erase(std::remove(pretty.begin(), pretty.end(), '"'), pretty.end());
  const std::string meminfo = ReadFileText("/proc/meminfo");
  long mem_kb = StatusField(meminfo, "MemTotal:");

  std::ostringstream out;
  out << "- Processor: " << (model.empty() ? "unknown" : model) << ", " << cores << " logical cores"
      << (virtual_machine ? " (a virtual machine)" : "") << "\n";
  if (mem_kb > 0) out << "- Memory: " << (mem_kb + 512 * 1024) / (1024 * 1024) << " GB\n";
  out << "- Kernel: Linux " << kernel << "\n";
  out << "- System: " << (pretty.empty() ? "Debian" : pretty) << " (debian_version " << debian
      << ")\n";
  return out.str();
}

std::string UtcDate() {
  std::time_t now = std::time(nullptr);
  struct tm tm;
  gmtime_r(&now, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M UTC", &tm);
  return buffer;
}

// Idle, QUELT wakes once a second for its clock and for nothing else: the
// benchmark fails above this (a 10 s window holds 10 or 11 turns of the clock).
constexpr double kMostIdleWakeupsPerS = 1.1;

bool IdleWakeupsHeld(const Medians& quelt_medians) {
  return !std::isnan(quelt_medians.idle_wakeups) &&
         quelt_medians.idle_wakeups <= kMostIdleWakeupsPerS;
}

struct Target {
  std::string what;
  std::string goal;
  std::string measured;
  bool met;
};

std::string Report(const std::vector<Program>& programs,
                   const std::vector<std::vector<SessionResult>>& results,
                   const std::vector<SessionResult>& without_margins, int rounds, int keys,
                   double run_seconds) {
  std::vector<Medians> m;
  for (const auto& sessions : results) m.push_back(Summarise(sessions));
  const Medians plain = Summarise(without_margins);
  const Medians& q = m[0];
  std::ostringstream out;
  out << "Measured " << UtcDate() << " in one run of " << rounds << " rounds (" << keys
      << " Down keys per session), " << Format(run_seconds / 60) << " minutes in all.\n\n";

  // The side-by-side table.
  out << "| Median | ";
  for (const Program& p : programs) out << p.name << " | ";
  for (size_t i = 1; i < programs.size(); ++i) out << "QUELT/" << programs[i].name << " | ";
  out << "\n|---|";
  for (size_t i = 0; i < programs.size() * 2 - 1; ++i) out << "---:|";
  out << "\n";
  struct Row {
    const char* label;
    double Medians::*field;
  };
  const Row rows[] = {
      {"Idle processor, % of a core", &Medians::idle_cpu},
      {"Idle wake-ups per s", &Medians::idle_wakeups},
      {"Idle preemptions per s (not wake-ups)", &Medians::idle_preemptions},
      {"Threads while idle", &Medians::idle_threads},
      {"Idle bytes per s", &Medians::idle_bytes},
      {"Down key settled, ms", &Medians::key_ms},
      {"Down key bytes", &Medians::key_bytes},
      {"Down key processor, µs", &Medians::key_cpu_us},
      {"Down key that scrolls the list, bytes", &Medians::scroll_bytes},
      {"Peak resident memory (VmHWM), MB", &Medians::peak_mb},
      {"Steady resident memory (VmRSS), MB", &Medians::steady_mb},
  };
  for (const Row& row : rows) {
    out << "| " << row.label << " | ";
    for (const Medians& pm : m) out << Format(pm.*row.field) << " | ";
    for (size_t i = 1; i < m.size(); ++i)
      out << FormatRatio(q.*row.field, m[i].*row.field) << " | ";
    out << "\n";
    if (row.field != &Medians::scroll_bytes) continue;
    // QUELT on a terminal without left and right margins, beside the peers' scrolls.
    out << "| Down key that scrolls the list, no left/right margins, bytes | "
        << Format(plain.scroll_bytes) << " | ";
    for (size_t i = 1; i < m.size(); ++i) out << "– | ";
    for (size_t i = 1; i < m.size(); ++i)
      out << FormatRatio(plain.scroll_bytes, m[i].scroll_bytes) << " | ";
    out << "\n";
  }
  out << "| Sessions / keys / scrolling keys measured | ";
  for (size_t i = 0; i < m.size(); ++i) {
    out << m[i].sessions << " / " << m[i].keys << " / " << m[i].scroll_keys;
    if (i == 0) out << " (without margins: " << plain.scroll_keys << ")";
    out << " | ";
  }
  for (size_t i = 1; i < m.size(); ++i) out << " | ";
  out << "\n\n";

  // QUELT's own measures.
  std::vector<double> fade_ms, fade_last, fade_bytes, fade_frames, repaint, scan10k, scan100k,
      peak_scan;
  for (const SessionResult& r : results[0]) {
    fade_ms.push_back(r.fade_ms);
    fade_last.push_back(r.fade_last_change_ms);
    fade_bytes.push_back(r.fade_bytes);
    fade_frames.push_back(r.fade_frames);
    repaint.push_back(r.repaint_bytes);
    scan10k.push_back(r.scan10k_ms);
    scan100k.push_back(r.scan100k_ms);
    peak_scan.push_back(r.peak_after_scans_kb / 1024);
  }
  const double fade = Median(fade_ms);
  out << "| QUELT's own (median) | Value |\n|---|---:|\n";
  out << "| Full repaint after SIGWINCH, bytes | " << Format(Median(repaint)) << " |\n";
  out << "| Splash fade-out: key to the end of its 101 passes, ms | " << Format(fade) << " |\n";
  out << "| Splash fade-out: key to its last colour change, ms | " << Format(Median(fade_last))
      << " |\n";
  out << "| Splash fade-out: frames with output | " << Format(Median(fade_frames)) << " |\n";
  out << "| Splash fade-out: bytes | " << Format(Median(fade_bytes)) << " |\n";
  out << "| Scan of 10,000 files, F2 Enter to the list shown, ms | " << Format(Median(scan10k))
      << " |\n";
  out << "| Scan of 100,000 files, F2 Enter to the list shown, ms | " << Format(Median(scan100k))
      << " |\n";
  out << "| Peak resident memory after both scans, MB | " << Format(Median(peak_scan)) << " |\n\n";

  // Targets.
  const Medians* nnn = nullptr;
  for (size_t i = 1; i < programs.size(); ++i)
    if (programs[i].name == "nnn") nnn = &m[i];
  std::vector<Target> targets;
  auto vs_nnn = [&](const char* what, const char* goal, double Medians::*field, bool strict) {
    if (nnn == nullptr) return;
    double a = q.*field, b = nnn->*field;
    bool met = !std::isnan(a) && !std::isnan(b) && (strict ? a < b : a <= b);
    targets.push_back(
        {what, goal, Format(a) + " vs " + Format(b) + " (ratio " + FormatRatio(a, b) + ")", met});
  };
  vs_nnn("Idle processor", "no more than nnn's", &Medians::idle_cpu, false);
  targets.push_back({"Idle wake-ups",
                     "the clock's one a second: at most " + Format(kMostIdleWakeupsPerS),
                     Format(q.idle_wakeups) + " per s" +
                         (nnn != nullptr ? " vs " + Format(nnn->idle_wakeups) : std::string()),
                     IdleWakeupsHeld(q)});
  targets.push_back({"Idle bytes", "no more than the clock's changed digits, about 10 a second",
                     Format(q.idle_bytes) + " per s",
                     !std::isnan(q.idle_bytes) && q.idle_bytes <= 10.0});
  vs_nnn("Down key settled", "faster than nnn", &Medians::key_ms, true);
  vs_nnn("Down key bytes", "no more than nnn's", &Medians::key_bytes, false);
  vs_nnn("Down key that scrolls, bytes", "no more than nnn's", &Medians::scroll_bytes, false);
  vs_nnn("Peak memory", "below nnn's", &Medians::peak_mb, true);
  const double kFadeMs = 101.0 / quelt::kRetraceHz * 1000;
  targets.push_back({"Fade length", "101 retrace passes at 70 Hz, " + Format(kFadeMs) + " ms",
                     Format(fade) + " ms", !std::isnan(fade) && std::fabs(fade - kFadeMs) <= 30});
  out << "| Target | Goal | Measured (QUELT vs nnn) | Met |\n|---|---|---|---|\n";
  for (const Target& t : targets)
    out << "| " << t.what << " | " << t.goal << " | " << t.measured << " | "
        << (t.met ? "yes" : "**no**") << " |\n";
  out << "\n";

  out << "Programs:\n\n";
  for (size_t i = 0; i < programs.size(); ++i) {
    out << "- " << programs[i].name;
    if (!programs[i].version.empty()) out << " " << programs[i].version;
    out << ": " << programs[i].note;
    if (m[i].failures > 0)
      out << " (" << m[i].failures << " sessions failed: " << m[i].failure << ")";
    out << "\n";
  }
  out << "\nMachine:\n\n" << MachineDescription();
  return out.str();
}

bool UpdateDocument(const std::string& path, const std::string& report) {
  std::string text = ReadFileText(path);
  size_t begin = text.find(kBeginMarker), end = text.find(kEndMarker);
  if (begin == std::string::npos || end == std::string::npos || end < begin) {
    std::cerr << "peers_bench: " << path << " has no result markers\n";
    return false;
  }
  begin += std::strlen(kBeginMarker);
  text.replace(begin, end - begin, "\n" + report);
  std::ofstream out(path, std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3, keys = 10;
  std::string update, only;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--keys" && i + 1 < argc) {
      keys = std::clamp(std::atoi(argv[++i]), 1, 15);  // 15: no list scrolls yet
    } else if (arg == "--only" && i + 1 < argc) {
      only = argv[++i];  // QUELT and this one peer
    } else if (arg == "--update" && i + 1 < argc) {
      update = argv[++i];
    } else {
      std::cerr << "usage: peers_bench [--rounds N] [--keys N] [--only PEER] [--update FILE]\n";
      return 2;
    }
  }
  signal(SIGPIPE, SIG_IGN);

  std::vector<Program> programs;
  programs.push_back({"QUELT",
                      quelt::testing::BuiltProgram("quelt"),
                      {},
                      "this build, TERM=xterm-256color, COLORTERM=truecolor",
                      true,
                      QUELT_VERSION});
  programs.push_back({"nnn", "/usr/bin/nnn", {}, "`nnn`, default settings", false, ""});
  programs.push_back({"mc",
                      "/usr/bin/mc",
                      {"-u"},
                      "`mc -u` (no subshell, so mc's own process is what is measured)",
                      false,
                      ""});
  programs.push_back({"lf",
                      "/usr/bin/lf",
                      {"-single"},
                      "`lf -single` (no server process, so lf's own process is what is measured)",
                      false,
                      ""});
  std::vector<Program> present;
  for (Program& p : programs) {
    if (!p.quelt && !only.empty() && p.name != only) continue;
    if (!Executable(p.path)) {
      std::cerr << "peers_bench: " << p.path << " is missing; " << p.name << " is left out\n";
      continue;
    }
    if (!p.quelt) p.version = PackageVersion(p.name);
    present.push_back(p);
  }
  if (present.empty() || !present[0].quelt) return 1;

  const Clock::time_point start = Clock::now();
  std::cerr << "peers_bench: making the directories (200, 10,000 and 100,000 files)\n";
  DataSet data;
  std::vector<std::vector<SessionResult>> results(present.size());
  std::vector<SessionResult> without_margins;
  Program quelt_without_margins = present[0];
  quelt_without_margins.margins = false;
  quelt_without_margins.scroll_only = true;
  for (int round = 1; round <= rounds; ++round) {
    std::cerr << "peers_bench: round " << round << "/" << rounds
              << ": QUELT without left/right margins\n";
    without_margins.push_back(RunSession(quelt_without_margins, data, keys));
    if (!without_margins.back().started)
      std::cerr << "peers_bench:   failed: " << without_margins.back().failure << "\n";
    for (size_t i = 0; i < present.size(); ++i) {
      std::cerr << "peers_bench: round " << round << "/" << rounds << ": " << present[i].name
                << "\n";
      results[i].push_back(RunSession(present[i], data, keys));
      const SessionResult& r = results[i].back();
      if (!r.started) {
        std::cerr << "peers_bench:   failed: " << r.failure << "\n";
      } else {
        std::fprintf(stderr,
                     "peers_bench:   idle %.4f%% %.2f wake-ups/s (%.2f preemptions/s, %.0f "
                     "threads) %.1f B/s, Down %.3f ms\n",
                     r.idle_cpu_percent, r.idle_wakeups_per_s, r.idle_preemptions_per_s,
                     r.idle_threads, r.idle_bytes_per_s, Median(r.key_latency_ms));
      }
    }
  }
  const std::string report = Report(present, results, without_margins, rounds, keys,
                                    Milliseconds(Clock::now() - start) / 1000);
  std::cout << report;
  if (!update.empty() && !UpdateDocument(update, report)) return 1;
  if (!IdleWakeupsHeld(Summarise(results[0]))) {
    std::cerr << "peers_bench: QUELT woke more than " << Format(kMostIdleWakeupsPerS)
              << " times a second while idle\n";
    return 3;
  }
  return 0;
}
