/*
 * Gives tests a private PulseAudio server with a null sink, records what is played into it, and
 * measures recordings against a rendered reference. PulseServer runs the daemon in a scratch
 * directory, and its ClientEnv directs each client there. MonitorRecording and ServerEvents each
 * run a client program whose pipe a thread reads into a time-stamped list under a mutex. The
 * functions after them work on interleaved samples with positions in frames: FindBestMatch finds
 * where a part lies in a recording, and the level and dropout measures take such an offset.
 * SilentSoundServer stands apart, accepting connections without ever answering.
 */
#include "support/pulse_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "base/restrict_warning.h"
#include "support/scratch_dir.h"

extern char** environ;

namespace quelt::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Starts argv with the given variables added, stdin from /dev/null, stdout to
// out_fd (or /dev/null) and stderr to err_path (or /dev/null). Returns the pid.
pid_t Start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            int out_fd, const std::string& err_path) {
  // Inherited variables that env also names are left out, so each of those names occurs once, with
  // the given value.
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    if (!env.count(entry.substr(0, entry.find('=')))) env_strings.push_back(entry);
  }
  for (const auto& [name, value] : env) env_strings.push_back(name + "=" + value);
  std::vector<char*> envp, args;
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // Reader threads of other objects may be running at this moment. The child gets only the calling
  // thread, and a lock another thread held, such as the allocator's, would stay locked there;
  // hence all strings and arrays are built beforehand.
  pid_t pid = fork();
  if (pid != 0) return pid;
  int null_fd = open("/dev/null", O_RDWR);
  dup2(null_fd, 0);
  // dup2 clears close-on-exec on the copy, so descriptor 1 survives the exec while the original
  // pipe ends close. The reader then sees end of file once the program is gone.
  dup2(out_fd >= 0 ? out_fd : null_fd, 1);
  int err_fd =
      err_path.empty() ? null_fd : open(err_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  dup2(err_fd >= 0 ? err_fd : null_fd, 2);
  // Ignored or blocked signals would carry over the exec, and the SIGINT and SIGTERM that later
  // stop these programs might then have no effect.
  for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execvpe(args[0], args.data(), envp.data());
  // PulseServer takes exit status 127 to mean that the program is not installed.
  _exit(127);
}

// Checks every 10 ms, with poll on no descriptors serving as the sleep. A waitpid error such as
// "no such child" also counts as ended, and status is then left as it was.
bool WaitFor(pid_t pid, int& status, std::chrono::milliseconds deadline) {
  auto end = Clock::now() + deadline;
  for (;;) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return true;
    if (r < 0) return errno != EINTR;
    if (Clock::now() >= end) return false;
    poll(nullptr, 0, 10);
  }
}

// The caller must have sent a signal first: this only allows 3 seconds for the process to end
// before killing it.
void Reap(pid_t pid) {
  int status = 0;
  if (!WaitFor(pid, status, std::chrono::seconds(3))) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
}

}  // namespace

// Nothing is thrown when the server cannot be started; the reason goes into failure_. Otherwise
// the constructor returns only once pactl has had an answer, so clients can connect straight away.
PulseServer::PulseServer() {
  const std::string made = MakeScratchDir("quelt-pulse").string();
  if (made.empty()) {
    failure_ = "cannot make a directory for the sound server";
    return;
  }
  dir_ = made;
  // Clients connect to the socket named here and need no cookie; the server
  // loads nothing but the null sink and that socket.
  std::ofstream(dir_ + "/client.conf") << "autospawn = no\n";
  // Without daemonizing, the server stays a direct child, so pid_ is the process to signal and
  // reap. The idle time of -1 keeps it running while no client is connected.
  pid_ = Start({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                "--use-pid-file=no", "--realtime=no", "--high-priority=no", "--log-target=stderr",
                "-L", std::string("module-null-sink sink_name=") + kSink + " rate=44100", "-L",
                "module-native-protocol-unix auth-anonymous=1 socket=" + dir_ + "/native"},
               {{"XDG_RUNTIME_DIR", dir_}, {"HOME", dir_}, {"XDG_CONFIG_HOME", dir_}}, -1,
               dir_ + "/server.log");
  auto deadline = Clock::now() + std::chrono::seconds(8);
  while (Clock::now() < deadline) {
    int status = 0;
    // Looked at before pactl is tried, so a server that died at start is reported at once, with
    // the last non-empty line of its log, instead of after the full 8 seconds.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      std::ifstream log(dir_ + "/server.log");
      std::string line, last;
      while (std::getline(log, line))
        if (!line.empty()) last = line;
      failure_ = WIFEXITED(status) && WEXITSTATUS(status) == 127
                     ? "pulseaudio is not installed"
                     : "the sound server ended at start: " + last;
      return;
    }
    int info_status = -1;
    Run({"pactl", "info"}, &info_status);
    if (info_status == 0) return;
    if (info_status == 127) {
      failure_ = "pactl (pulseaudio-utils) is not installed";
      return;
    }
    poll(nullptr, 0, 50);
  }
  // The server may still be running here; pid_ stays set so that the destructor ends it.
  failure_ = "the sound server did not answer within 8 s";
}

PulseServer::~PulseServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    Reap(pid_);
  }
  // Removed only after the server has been reaped, since its socket and log are in there.
  if (!dir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
}

std::map<std::string, std::string> PulseServer::ClientEnv() const {
  return {{"PULSE_SERVER", "unix:" + dir_ + "/native"},
          {"PULSE_SINK", kSink},
          {"PULSE_CLIENTCONFIG", dir_ + "/client.conf"},
          {"SDL_AUDIODRIVER", "pulseaudio"}};
}

// Returns standard output only; standard error is discarded. The status is -1 when no pipe could
// be made, and 128 plus the signal number when a signal ended the program.
std::string PulseServer::Run(const std::vector<std::string>& args, int* status) const {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    if (status) *status = -1;
    return "";
  }
  // LC_ALL is set to C on top of these, so the text does not depend on the language of the user
  // running the tests.
  std::map<std::string, std::string> env = ClientEnv();
  QUELT_RESTRICT_FALSE_POSITIVE_BEGIN
  env["LC_ALL"] = "C";
  QUELT_RESTRICT_FALSE_POSITIVE_END
  pid_t pid = Start(args, env, out[1], "");
  // While this process held a write end, the read below would never see end of file.
  close(out[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  // Read to the end before waiting: a program with more output than the pipe holds would otherwise
  // block forever.
  while ((n = read(out[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  if (status) *status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return text;
}

// One entry per line that pactl prints. Empty lines are skipped, and a last line without a newline
// still counts.
std::vector<std::string> PulseServer::Streams() const {
  std::vector<std::string> lines;
  std::string text = Run({"pactl", "list", "short", "sink-inputs"});
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// SIGKILL leaves the server no chance to shut down in order, so its clients see it vanish.
// Clearing pid_ keeps the destructor from signalling a number that may have been reused.
void PulseServer::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

// Records the null sink's monitor, which carries whatever is played into that sink. If the pipe
// cannot be made, no process or thread is started and the recording stays empty.
MonitorRecording::MonitorRecording(const PulseServer& server, int rate, int channels)
    : rate_(rate), channels_(channels) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return;
  pid_ = Start({"parec", "-d", std::string(PulseServer::kSink) + ".monitor", "--format=s16le",
                "--rate=" + std::to_string(rate), "--channels=" + std::to_string(channels),
                "--latency-msec=10", "--raw"},
               server.ClientEnv(), out[1], "");
  close(out[1]);
  out_fd_ = out[0];
  // Started last, because the thread uses out_fd_ from its first step.
  reader_ = std::thread([this] { Reader(); });
}

MonitorRecording::~MonitorRecording() {
  Stop();
}

void MonitorRecording::Reader() {
  std::vector<char> buf(8192);
  std::string odd;  // a byte of a sample split between reads
  for (;;) {
    ssize_t n = read(out_fd_, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Taken before the lock, so time spent waiting for the mutex does not make the sound look
    // late.
    const auto at = Clock::now();
    odd.append(buf.data(), static_cast<size_t>(n));
    std::lock_guard<std::mutex> lock(mutex_);
    // Each read adds one chunk: its arrival time and the index of the first sample it completes.
    // Both values never decrease, which the binary searches below rely on.
    chunks_.push_back(Chunk{at, samples_.size()});
    // Reads of 5 and then 3 bytes give two samples with one byte kept back, then two more from the
    // joined 4 bytes. The low byte comes first.
    size_t whole = odd.size() / 2 * 2;
    for (size_t i = 0; i < whole; i += 2)
      samples_.push_back(static_cast<int16_t>(static_cast<uint8_t>(odd[i]) |
                                              static_cast<uint8_t>(odd[i + 1]) << 8));
    odd.erase(0, whole);
  }
}

bool MonitorRecording::WaitUntilListening(std::chrono::milliseconds deadline) {
  auto end = Clock::now() + deadline;
  while (Clock::now() < end) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // A twentieth of a second of samples: for 44100 Hz stereo, 2 * 44100 / 20 = 4410. The lock
      // is released before the sleep so that Reader can add more.
      if (samples_.size() >= static_cast<size_t>(channels_ * rate_ / 20)) return true;
    }
    poll(nullptr, 0, 10);
  }
  return false;
}

// The order matters: the end of parec closes the last write end, which ends Reader's loop and lets
// the join return, and only then may the descriptor that the thread reads be closed. A second
// call, such as the destructor's, finds all this done and just returns the samples.
std::vector<int16_t> MonitorRecording::Stop() {
  if (pid_ > 0) {
    kill(pid_, SIGINT);
    Reap(pid_);
    pid_ = -1;
  }
  if (reader_.joinable()) reader_.join();
  if (out_fd_ >= 0) {
    close(out_fd_);
    out_fd_ = -1;
  }
  return Samples();
}

std::vector<int16_t> MonitorRecording::Samples() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<int16_t> copy = samples_;
  // Drops an incomplete last frame: 7 stereo samples become 6.
  copy.resize(copy.size() / channels_ * channels_);
  return copy;
}

// The caller must hold mutex_; locking it here would deadlock, as the callers already do. The
// chunk wanted is the last one starting at or before the sample: with starts 0, 100 and 250,
// sample 100 belongs to the second. Without any such chunk the result is the clock's zero time.
Clock::time_point MonitorRecording::ArrivalOf(size_t sample) const {
  auto it = std::upper_bound(chunks_.begin(), chunks_.end(), sample,
                             [](size_t s, const Chunk& c) { return s < c.first_sample; });
  return it == chunks_.begin() ? Clock::time_point{} : std::prev(it)->at;
}

// Searches from the first chunk that arrived at or after the given time. The result is that
// chunk-level arrival time, so it is as exact as the reads were short; on false, at is left
// unchanged.
bool MonitorRecording::FirstSoundAt(Clock::time_point after, Clock::time_point& at,
                                    int threshold) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto first = std::lower_bound(chunks_.begin(), chunks_.end(), after,
                                [](const Chunk& c, Clock::time_point t) { return c.at < t; });
  if (first == chunks_.end()) return false;
  for (size_t i = first->first_sample; i < samples_.size(); ++i) {
    if (std::abs(static_cast<int>(samples_[i])) > threshold) {
      at = ArrivalOf(i);
      return true;
    }
  }
  return false;
}

long MonitorRecording::FrameArrivedAt(Clock::time_point after) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto first = std::lower_bound(chunks_.begin(), chunks_.end(), after,
                                [](const Chunk& c, Clock::time_point t) { return c.at < t; });
  if (first == chunks_.end()) return -1;
  // A chunk may begin in the middle of a frame, and the division then rounds down: sample 2205 in
  // stereo gives frame 1102.
  return static_cast<long>(first->first_sample) / channels_;
}

Clock::time_point MonitorRecording::ArrivalOfFrame(long frame) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ArrivalOf(static_cast<size_t>(frame) * static_cast<size_t>(channels_));
}

bool MonitorRecording::SilenceStartedAt(Clock::time_point after, std::chrono::milliseconds quiet,
                                        Clock::time_point& at) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto first = std::lower_bound(chunks_.begin(), chunks_.end(), after,
                                [](const Chunk& c, Clock::time_point t) { return c.at < t; });
  if (first == chunks_.end()) return false;
  // The quiet time in samples: 200 ms of 44100 Hz stereo is 200 * 44100 / 1000 * 2 = 17640.
  const size_t needed = static_cast<size_t>(quiet.count()) * rate_ / 1000 * channels_;
  size_t run_start = first->first_sample;
  // Only samples of exactly 0 count as silence; any other value moves the start of the run past
  // itself. The time reported is when the run began, not when it became long enough.
  for (size_t i = first->first_sample; i < samples_.size(); ++i) {
    if (samples_[i] != 0) {
      run_start = i + 1;
    } else if (i + 1 - run_start >= needed) {
      at = ArrivalOf(run_start);
      return true;
    }
  }
  return false;
}

ServerEvents::ServerEvents(const PulseServer& server) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return;
  std::map<std::string, std::string> env = server.ClientEnv();
  QUELT_RESTRICT_FALSE_POSITIVE_BEGIN
  env["LC_ALL"] = "C";
  QUELT_RESTRICT_FALSE_POSITIVE_END
  pid_ = Start({"pactl", "subscribe"}, env, out[1], "");
  close(out[1]);
  out_fd_ = out[0];
  reader_ = std::thread([this] {
    // Holds an unfinished line between reads, so a line split over two reads gets the time of the
    // one that completed it.
    std::string pending;
    char buf[1024];
    for (;;) {
      ssize_t n = read(out_fd_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      const auto at = Clock::now();
      pending.append(buf, static_cast<size_t>(n));
      std::lock_guard<std::mutex> lock(mutex_);
      for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
        lines_.emplace_back(at, pending.substr(0, end));
    }
  });
}

ServerEvents::~ServerEvents() {
  // Same order as in MonitorRecording::Stop: the client ends, the thread sees end of file and is
  // joined, then the descriptor is closed.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    Reap(pid_);
  }
  if (reader_.joinable()) reader_.join();
  if (out_fd_ >= 0) close(out_fd_);
}

// Goes through all the lines collected so far, so an event that came before this call is found
// too, provided it is not older than after. Taking that time before the action that causes the
// event avoids missing it.
bool ServerEvents::WaitFor(const std::string& text, Clock::time_point after, Clock::time_point& at,
                           std::chrono::milliseconds deadline) {
  auto end = Clock::now() + deadline;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (const auto& [when, line] : lines_) {
        if (when >= after && line.find(text) != std::string::npos) {
          at = when;
          return true;
        }
      }
    }
    if (Clock::now() >= end) return false;
    poll(nullptr, 0, 2);
  }
}

// Compares shape, not volume: 1 for signals that differ only by a positive factor or a constant,
// and 0 when there is nothing to compare. The length is cut to what both signals hold from their
// offsets on.
double Correlation(const std::vector<int16_t>& a, long a_at, const std::vector<int16_t>& b,
                   long b_at, long frames, int channels) {
  if (a_at < 0 || b_at < 0) return 0;
  frames = std::min({frames, static_cast<long>(a.size() / channels) - a_at,
                     static_cast<long>(b.size() / channels) - b_at});
  if (frames <= 0) return 0;
  double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  const long n = frames * channels;
  const int16_t* pa = a.data() + a_at * channels;
  const int16_t* pb = b.data() + b_at * channels;
  for (long i = 0; i < n; ++i) {
    double x = pa[i], y = pb[i];
    sa += x;
    sb += y;
    saa += x * x;
    sbb += y * y;
    sab += x * y;
  }
  // For 1, 2, 3 against 2, 4, 6: cov = 28 - 24 = 4, va = 14 - 12 = 2, vb = 56 - 48 = 8, and 4 /
  // sqrt(16) = 1. All three lack a division by n, which would cancel out anyway.
  double cov = sab - sa * sb / n, va = saa - sa * sa / n, vb = sbb - sb * sb / n;
  // A constant stretch, silence included, has no variance, and dividing by it would not give a
  // number.
  if (va <= 0 || vb <= 0) return 0;
  return cov / std::sqrt(va * vb);
}

// Searches in two passes, because correlating all of part at every offset would be slow: first on
// points of 8 frames each, then frame by frame around the best of those.
Match FindBestMatch(const std::vector<int16_t>& whole, const std::vector<int16_t>& part,
                    int channels, long from, long to) {
  constexpr int kStep = 8;  // frames averaged into one point of the coarse search
  auto coarse = [&](const std::vector<int16_t>& s) {
    // Each point is the sum over 8 frames and all channels, left undivided since scale does not
    // change a correlation. Frames at the end that do not fill a point are dropped.
    std::vector<float> out(s.size() / channels / kStep);
    for (size_t p = 0; p < out.size(); ++p) {
      float sum = 0;
      for (size_t i = p * kStep * channels; i < (p + 1) * kStep * channels; ++i) sum += s[i];
      out[p] = sum;
    }
    return out;
  };
  const std::vector<float> cw = coarse(whole), cp = coarse(part);
  const long window = std::min<long>(static_cast<long>(cp.size()), PulseServer::kRate / kStep);
  Match best;
  // Fewer than 16 points, that is a part under 128 frames, is too little to place; the default
  // Match is returned.
  if (window < 16) return best;
  // The sums over part are the same at every offset, so they are computed once.
  double pp = 0, ps = 0;
  for (long i = 0; i < window; ++i) {
    ps += cp[i];
    pp += double(cp[i]) * cp[i];
  }
  const double pvar = pp - ps * ps / window;
  long best_coarse = -1;
  double best_c = -2;
  // The last offset at which the whole window still fits into the recording.
  const long last = std::min<long>(to / kStep, static_cast<long>(cw.size()) - window);
  for (long o = std::max<long>(0, from / kStep); o <= last; ++o) {
    double ws = 0, ww = 0, wp = 0;
    for (long i = 0; i < window; ++i) {
      double w = cw[o + i];
      ws += w;
      ww += w * w;
      wp += w * cp[i];
    }
    double wvar = ww - ws * ws / window;
    if (wvar <= 0 || pvar <= 0) continue;
    double c = (wp - ws * ps / window) / std::sqrt(wvar * pvar);
    if (c > best_c) {
      best_c = c;
      best_coarse = o;
    }
  }
  if (best_coarse < 0) return best;
  const long frames = static_cast<long>(part.size() / channels);
  // Tries two points to either side: coarse point 100 means frames 784 to 816, kept within from
  // and below to. All of part is compared here, not just the coarse window.
  for (long o = std::max<long>(from, best_coarse * kStep - 2 * kStep);
       o <= best_coarse * kStep + 2 * kStep && o < to; ++o) {
    double c = Correlation(whole, o, part, 0, frames, channels);
    if (c > best.correlation) best = Match{o, c};
  }
  return best;
}

double Rms(const std::vector<int16_t>& samples, long at, long frames, int channels) {
  // The mean is taken over the frames that exist, so a range running past the end is not diluted
  // with zeros.
  long end = std::min<long>(at + frames, static_cast<long>(samples.size() / channels));
  if (at < 0 || end <= at) return 0;
  double sum = 0;
  for (long i = at * channels; i < end * channels; ++i) sum += double(samples[i]) * samples[i];
  return std::sqrt(sum / double((end - at) * channels));
}

// Here render_at is the recording frame at which the render begins, so with 1000 there, recording
// frame 1500 is compared with render frame 500. The result is a ratio of levels, or -1 where the
// render itself is too quiet, or absent, to judge by.
double LevelAgainstRender(const std::vector<int16_t>& recording, long render_at,
                          const std::vector<int16_t>& render, long at, long frames, int channels) {
  constexpr double kQuiet = 300;
  const double own = Rms(render, at - render_at, frames, channels);
  return own < kQuiet ? -1.0 : Rms(recording, at, frames, channels) / own;
}

long LevelFellAt(const std::vector<int16_t>& recording, long render_at,
                 const std::vector<int16_t>& render, long from, double ratio, long window,
                 int channels) {
  // The render's end is converted to the recording's positions. In stereo, with 20000 recorded and
  // 16000 rendered samples and an offset of 1000 frames, it is min(20000, 18000) / 2 = 9000.
  const long end = std::min(static_cast<long>(recording.size()),
                            static_cast<long>(render.size()) + render_at * channels) /
                   channels;
  for (long at = from; at + window <= end; at += window) {
    const double level = LevelAgainstRender(recording, render_at, render, at, window, channels);
    // Windows that cannot be judged give a negative level and are passed over. As windows do not
    // overlap, the answer is a multiple of window after from.
    if (level >= 0 && level <= ratio) return at;
  }
  return -1;
}

long FirstSoundFrame(const std::vector<int16_t>& samples, int channels, int threshold, long from) {
  for (size_t i = static_cast<size_t>(std::max<long>(from, 0) * channels); i < samples.size(); ++i)
    if (std::abs(static_cast<int>(samples[i])) > threshold) return static_cast<long>(i) / channels;
  return -1;
}

long LongestDropout(const std::vector<int16_t>& recording, long rec_at,
                    const std::vector<int16_t>& render, long render_at, long frames, int channels) {
  long longest = 0, run = 0;
  for (long f = 0; f < frames; ++f) {
    size_t r = static_cast<size_t>((rec_at + f) * channels);
    size_t s = static_cast<size_t>((render_at + f) * channels);
    // Samples past either end count as silent, so a recording that stops early is a dropout for as
    // long as the render has sound.
    bool rec_silent = true, render_silent = true;
    for (int c = 0; c < channels; ++c) {
      if (r + c < recording.size() && recording[r + c] != 0) rec_silent = false;
      if (s + c < render.size() && render[s + c] != 0) render_silent = false;
    }
    // A frame silent in both neither lengthens nor ends the run: five silent recorded frames, with
    // the render silent in the third, count as 4. Any sound in the recording resets it.
    if (rec_silent && !render_silent) {
      longest = std::max(longest, ++run);
    } else if (!rec_silent) {
      run = 0;
    }
  }
  return longest;
}

SilentSoundServer::SilentSoundServer(const std::string& path) : path_(path) {
  fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The size must stay below the field's, so that the zeroed structure keeps a terminating null
  // after the copied path.
  if (path.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long");
  path.copy(address.sun_path, path.size());
  if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd_, 8) != 0)
    throw std::runtime_error("cannot listen on " + path);
}

SilentSoundServer::~SilentSoundServer() {
  for (int client : clients_) close(client);
  if (fd_ >= 0) close(fd_);
  // Closing a Unix socket leaves its file behind, and a later bind to the same path would fail.
  unlink(path_.c_str());
}

// Takes at most one client per call and keeps its connection open until destruction, never reading
// or writing, so the client stays connected to a server that says nothing. A timeout and an error
// both give false.
bool SilentSoundServer::AcceptClient(int timeout_ms) {
  pollfd p = {fd_, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) != 1) return false;
  int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (client >= 0) clients_.push_back(client);
  return client >= 0;
}

}  // namespace quelt::testing
