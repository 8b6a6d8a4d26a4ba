// A sound server for the tests: a PulseAudio server started as an ordinary
// process in a private directory (its own runtime directory and home, nothing of
// a user's session), with one null sink, and a recorder of that sink's monitor,
// i.e. of every sample the server was given to play.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quelt::testing {

class PulseServer {
 public:
  static constexpr int kRate = 44100;
  static constexpr const char* kSink = "quelt_test";

  // Starts the server and waits (a few seconds at most) until it answers.
  PulseServer();
  ~PulseServer();  // ends the server and removes its directory
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  // Empty when the server is up; otherwise why it could not be started.
  const std::string& Failure() const { return failure_; }

  // What a client needs to play through this server alone (SDL included).
  std::map<std::string, std::string> ClientEnv() const;
  // Runs a utility of the server (pactl ...) against it; returns its output,
  // with `status` set to its exit status.
  std::string Run(const std::vector<std::string>& args, int* status = nullptr) const;
  // The playback streams the server has now, as `pactl list short sink-inputs`
  // gives them (one line each).
  std::vector<std::string> Streams() const;
  // Kills the server at once (SIGKILL), as a crash would end it.
  void Kill();
  pid_t Pid() const { return pid_; }

 private:
  std::string dir_;
  std::string failure_;
  pid_t pid_ = -1;
};

// A sound server that takes connections and then says nothing: a Unix socket
// that listens (the kernel completes a client's connect) and answers nothing on
// the connections it accepts.
class SilentSoundServer {
 public:
  explicit SilentSoundServer(const std::string& path);  // throws when it cannot listen
  ~SilentSoundServer();
  SilentSoundServer(const SilentSoundServer&) = delete;
  SilentSoundServer& operator=(const SilentSoundServer&) = delete;
  // Waits up to `timeout_ms` for a client and takes its connection.
  bool AcceptClient(int timeout_ms);
  // What a client needs to connect to it.
  std::string Address() const { return "unix:" + path_; }

 private:
  std::string path_;
  int fd_ = -1;
  std::vector<int> clients_;
};

// Records the sink's monitor (parec) from construction to Stop(), in the given
// format; the chunks are kept with the time each reached this process.
class MonitorRecording {
 public:
  MonitorRecording(const PulseServer& server, int rate = PulseServer::kRate, int channels = 2);
  ~MonitorRecording();
  MonitorRecording(const MonitorRecording&) = delete;
  MonitorRecording& operator=(const MonitorRecording&) = delete;

  bool Started() const { return pid_ > 0; }
  // Waits until the recorder delivers data (it is then listening), up to `deadline`.
  bool WaitUntilListening(std::chrono::milliseconds deadline = std::chrono::seconds(5));
  // Stops the recorder and returns every sample it delivered, interleaved.
  std::vector<int16_t> Stop();
  // The samples so far (a copy).
  std::vector<int16_t> Samples() const;
  // When the first frame with a sample of magnitude above `threshold` arrived,
  // at or after `after`; false when there is none yet.
  bool FirstSoundAt(std::chrono::steady_clock::time_point after,
                    std::chrono::steady_clock::time_point& at, int threshold = 0) const;
  // When the last frame with sound arrived that was followed by `quiet` of silence;
  // false when the recording has not been silent that long after `after`.
  bool SilenceStartedAt(std::chrono::steady_clock::time_point after,
                        std::chrono::milliseconds quiet,
                        std::chrono::steady_clock::time_point& at) const;
  // The first frame that arrived at or after `after` (-1 when none has yet), and
  // when frame `frame` arrived: recordings held against the times of keys and
  // of what a screen showed.
  long FrameArrivedAt(std::chrono::steady_clock::time_point after) const;
  std::chrono::steady_clock::time_point ArrivalOfFrame(long frame) const;
  int Channels() const { return channels_; }
  int Rate() const { return rate_; }

 private:
  struct Chunk {
    std::chrono::steady_clock::time_point at;
    size_t first_sample;  // index into samples_ of its first sample
  };
  void Reader();
  // The arrival time of the sample at index i (the time of its chunk).
  std::chrono::steady_clock::time_point ArrivalOf(size_t sample) const;

  int rate_, channels_;
  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::vector<int16_t> samples_;
  std::vector<Chunk> chunks_;
};

// The server's events (pactl subscribe) from construction on, each line kept
// with the time it arrived, e.g. "Event 'remove' on sink-input #3".
class ServerEvents {
 public:
  explicit ServerEvents(const PulseServer& server);
  ~ServerEvents();
  ServerEvents(const ServerEvents&) = delete;
  ServerEvents& operator=(const ServerEvents&) = delete;
  // Waits up to `deadline` for a line holding `text` that arrived at or after
  // `after`; sets `at` to its arrival.
  bool WaitFor(const std::string& text, std::chrono::steady_clock::time_point after,
               std::chrono::steady_clock::time_point& at,
               std::chrono::milliseconds deadline = std::chrono::seconds(5));

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> lines_;
};

// Sound matching: recordings against the player's own renders.

// The offset (in frames) at which `part` matches `whole` best, searched over
// [from, to) frames, with its correlation (Pearson, over the interleaved
// samples); both have `channels` channels. A coarse search over a decimated
// signal, refined at full rate.
struct Match {
  long offset = -1;
  double correlation = 0;
};
Match FindBestMatch(const std::vector<int16_t>& whole, const std::vector<int16_t>& part,
                    int channels, long from, long to);
// Correlation of `a` from frame a_at with `b` from frame b_at over `frames` frames.
double Correlation(const std::vector<int16_t>& a, long a_at, const std::vector<int16_t>& b,
                   long b_at, long frames, int channels);
// Root mean square of frames [at, at + frames).
double Rms(const std::vector<int16_t>& samples, long at, long frames, int channels);
// The level of `recording` over frames [at, at + frames) against the render's at
// the same place, the render starting at frame `render_at` of the recording;
// -1 where the render is quiet there (its level tells nothing).
double LevelAgainstRender(const std::vector<int16_t>& recording, long render_at,
                          const std::vector<int16_t>& render, long at, long frames, int channels);
// The first window of `window` frames from frame `from` of `recording` whose
// level against the render's (as above) is at most `ratio`; -1 when none is.
long LevelFellAt(const std::vector<int16_t>& recording, long render_at,
                 const std::vector<int16_t>& render, long from, double ratio, long window,
                 int channels);
// The first frame with a sample of magnitude above threshold, or -1.
long FirstSoundFrame(const std::vector<int16_t>& samples, int channels, int threshold = 0,
                     long from = 0);
// The longest run of frames in `recording` from rec_at that are silent while the
// render from render_at is not, over `frames` frames.
long LongestDropout(const std::vector<int16_t>& recording, long rec_at,
                    const std::vector<int16_t>& render, long render_at, long frames, int channels);

}  // namespace quelt::testing
