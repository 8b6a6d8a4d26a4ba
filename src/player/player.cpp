#include "player/player.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "player/audio_output.h"
#include "player/player_keys.h"
#include "player/player_terminal.h"
#include "player/song.h"
#include "player/status_screen.h"
#include "player/text_canvas.h"
#include "player/wav_writer.h"
#include "terminal/terminal_capability.h"
#include "terminal/terminal_text.h"

namespace quelt::player {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kVolumeStepMb = 200;
constexpr int kVolumeMinMb = -4000;
constexpr int kVolumeMaxMb = 1200;
constexpr auto kScreenInterval = std::chrono::milliseconds(100);
constexpr int kEscapeWaitMs = 40;

// Messages quote file names, which may hold any byte.
void Complain(const std::string& message) {
  std::fprintf(stderr, "dmp: %s\n", TerminalSafeText(message).c_str());
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

ColourMode DetectColourMode() {
  const char* colorterm = std::getenv("COLORTERM");
  std::string value = colorterm == nullptr ? "" : colorterm;
  return (value == "truecolor" || value == "24bit") ? ColourMode::kTrueColour
                                                    : ColourMode::kSixteen;
}

int RenderWav(Song& song, const PlayerSettings& settings) {
  // A file cannot hold an endless song: the song is rendered once, with or without -L.
  song.Configure(settings, /*looping=*/false, Song::SongEnd::kStop);
  // Past a file size limit a write is to fail (EFBIG) like one to a full disk,
  // not to end the player with SIGXFSZ and a cut file left behind.
  std::signal(SIGXFSZ, SIG_IGN);
  std::string error;
  bool ok = RenderToWav([&](int16_t* out, size_t frames) { return song.Render(out, frames); },
                        settings.wav_file, settings.sample_rate, settings.Channels(), error);
  if (!ok) {
    Complain(error);
    return kExitBadFile;
  }
  return kExitPlayed;
}

class Playback {
 public:
  Playback(Song& song, const CommandLine& line) : song_(song), line_(line) {}

  int Run() {
    const PlayerSettings& s = line_.settings;
    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
      Complain("cannot create a pipe");
      return kExitNoDevice;
    }
    wake_read_ = wake[0];
    terminal_.CatchSignals();
    std::string error;
    audio_ = AudioOutput::Open(
        s.sample_rate, s.Channels(), s.buffer_frames,
        [this](int16_t* out, size_t frames) { return song_.Render(out, frames); }, wake[1], error);
    if (!audio_) {
      Complain(error);
      close(wake[0]);
      close(wake[1]);
      return kExitNoDevice;
    }
    info_ = song_.Info();
    levels_.assign(static_cast<size_t>(std::max(info_.channels, 0)), 0.0f);
    terminal_.Start(!s.quiet_screen);
    int status = Loop();
    // The device is closed before the terminal is given back.
    audio_.reset();
    terminal_.Stop();
    close(wake[0]);
    close(wake[1]);
    if (!error_.empty()) Complain(error_);
    return status;
  }

 private:
  int Loop() {
    auto next_frame = Clock::now();
    bool repaint_all = true;
    while (!stop_) {
      if (terminal_.HasScreen() && (repaint_all || Clock::now() >= next_frame)) {
        Draw(repaint_all);
        repaint_all = false;
        next_frame = Clock::now() + kScreenInterval;
      }
      pollfd fds[3];
      int count = 0;
      fds[count++] = {wake_read_, POLLIN, 0};
      int signal_index = -1;
      if (terminal_.SignalFd() >= 0) {
        signal_index = count;
        fds[count++] = {terminal_.SignalFd(), POLLIN, 0};
      }
      int key_index = -1;
      if (terminal_.HasKeys() && !stdin_closed_) {
        key_index = count;
        fds[count++] = {STDIN_FILENO, POLLIN, 0};
      }
      int timeout = -1;  // paused, or nothing to show: wait for an event
      if (decoder_.Pending()) {
        timeout = kEscapeWaitMs;
      } else if (terminal_.HasScreen() && !paused_) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(next_frame - Clock::now());
        timeout = static_cast<int>(std::max<long>(0, left.count()));
      }
      int ready = poll(fds, static_cast<nfds_t>(count), timeout);
      if (ready < 0) continue;  // EINTR: a signal's byte is in its pipe
      if (ready == 0 && decoder_.Pending()) Handle(decoder_.Flush());
      if (fds[0].revents & POLLIN) {
        Drain(wake_read_);
        if (audio_->Lost()) {
          error_ = "sound device lost while playing (the sound server went away)";
          return kExitNoDevice;
        }
        if (audio_->Ended()) return kExitPlayed;
      }
      if (signal_index >= 0 && (fds[signal_index].revents & POLLIN)) {
        std::string bytes = Drain(terminal_.SignalFd());
        if (bytes.find('S') != std::string::npos) return kExitPlayed;
        if (bytes.find('W') != std::string::npos) repaint_all = true;
      }
      if (key_index >= 0 && (fds[key_index].revents & (POLLIN | POLLHUP | POLLERR))) {
        char buf[256];
        ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
          stdin_closed_ = true;  // no more keys; the song plays on
        } else if (n > 0) {
          Handle(decoder_.Feed(std::string(buf, static_cast<size_t>(n))));
          next_frame = Clock::now();  // show what the key did at once
        }
      }
    }
    return status_;
  }

  static std::string Drain(int fd) {
    std::string bytes;
    char buf[64];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<size_t>(n));
    return bytes;
  }

  void Handle(const std::vector<PlayerKey>& keys) {
    for (PlayerKey key : keys) {
      switch (key) {
        case PlayerKey::kStop:
          stop_ = true;
          return;
        case PlayerKey::kPause: {
          std::string error;
          if (!audio_->Pause(!paused_, error)) {
            error_ = error;
            status_ = kExitNoDevice;
            stop_ = true;
            return;
          }
          paused_ = !paused_;
          break;
        }
        case PlayerKey::kPreviousOrder:
        case PlayerKey::kNextOrder: {
          AudioLock lock(audio_.get());
          song_.JumpOrders(key == PlayerKey::kNextOrder ? 1 : -1);
          break;
        }
        case PlayerKey::kVolumeUp:
        case PlayerKey::kVolumeDown: {
          AudioLock lock(audio_.get());
          int step = key == PlayerKey::kVolumeUp ? kVolumeStepMb : -kVolumeStepMb;
          song_.SetVolumeOffset(
              std::clamp(song_.VolumeOffset() + step, kVolumeMinMb, kVolumeMaxMb));
          break;
        }
        case PlayerKey::kOther:
          break;
      }
    }
  }

  void Draw(bool repaint_all) {
    StatusView view;
    view.file_name = BaseName(line_.file);
    view.info = info_;
    {
      AudioLock lock(audio_.get());
      view.position = song_.Position();
      view.volume_offset_mb = song_.VolumeOffset();
    }
    // Levels rise at once and fall back gently.
    for (size_t c = 0; c < levels_.size() && c < view.position.channel_levels.size(); ++c) {
      float now = paused_ ? 0.0f : view.position.channel_levels[c];
      levels_[c] = std::max(now, levels_[c] * 0.6f);
    }
    view.shown_levels = levels_;
    view.settings = line_.settings;
    view.paused = paused_;
    int columns = 80, rows = 25;
    terminal_.Size(columns, rows);
    // -Z50 uses as many of the 50 rows as the terminal has; 25 rows are always drawn
    // (a smaller terminal shows the top of the picture).
    int screen_rows = line_.settings.screen_rows == 50 ? std::clamp(rows, 25, 50) : 25;
    auto canvas = std::make_unique<TextCanvas>(80, screen_rows);
    DrawStatusScreen(*canvas, view);
    if (repaint_all) shown_.reset();
    terminal_.Write(PresentCanvas(shown_.get(), *canvas, colour_mode_, columns, rows));
    shown_ = std::move(canvas);
  }

  Song& song_;
  const CommandLine& line_;
  SongInfo info_;
  std::unique_ptr<AudioOutput> audio_;
  PlayerTerminal terminal_;
  KeyDecoder decoder_;
  std::unique_ptr<TextCanvas> shown_;
  std::vector<float> levels_;
  ColourMode colour_mode_ = DetectColourMode();
  int wake_read_ = -1;
  bool paused_ = false;
  bool stop_ = false;
  bool stdin_closed_ = false;
  int status_ = kExitPlayed;
  std::string error_;
};

}  // namespace

int RunPlayer(const CommandLine& line) {
  std::string error;
  std::unique_ptr<Song> song = Song::Load(line.file, error);
  if (!song) {
    Complain(error);
    return kExitBadFile;
  }
  if (!line.settings.wav_file.empty()) return RenderWav(*song, line.settings);
  // The status screen needs a terminal that can place the cursor; on another one
  // nothing is sent to it and its settings are untouched (-X plays without the screen).
  if (!line.settings.quiet_screen && isatty(STDOUT_FILENO)) {
    if (std::string reason; !FullScreenTerminal(std::getenv("TERM"), &reason)) {
      Complain("cannot show the status screen on this terminal: " + reason +
               " (-X plays without it)");
      return kExitBadFile;
    }
  }
  song->Configure(line.settings, /*looping=*/!line.settings.no_looping);
  Playback playback(*song, line);
  return playback.Run();
}

}  // namespace quelt::player
