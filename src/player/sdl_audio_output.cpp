#include "player/sdl_audio_output.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string_view>

#include "base/signal_mask.h"

namespace quelt::player {

namespace {

// Audio back ends (ALSA above all) print their own complaints on stderr when no
// device is there; the player says what went wrong in one line of its own, so
// stderr is pointed at /dev/null while SDL looks for a device.
class QuietStderr {
 public:
  QuietStderr() {
    saved_ = dup(STDERR_FILENO);
    int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null_fd >= 0) dup2(null_fd, STDERR_FILENO);
    if (null_fd >= 0) close(null_fd);
  }
  ~QuietStderr() {
    if (saved_ >= 0) {
      dup2(saved_, STDERR_FILENO);
      close(saved_);
    }
  }

 private:
  int saved_ = -1;
};

// SDL's reason in few words, to fit one line beside what else was tried:
// "ALSA: Couldn't open audio device: No such file or directory" becomes "ALSA
// has no device", and other reasons lose the "Couldn't open audio device".
std::string ShortReason(std::string reason) {
  constexpr std::string_view kOpen = "Couldn't open audio device: ";
  if (size_t at = reason.find(kOpen); at != std::string::npos) reason.erase(at, kOpen.size());
  constexpr std::string_view kNoDevice = ": No such file or directory";
  if (reason.size() > kNoDevice.size() && reason.ends_with(kNoDevice))
    reason.replace(reason.size() - kNoDevice.size(), kNoDevice.size(), " has no device");
  return reason;
}

}  // namespace

std::unique_ptr<AudioOutput> SdlAudioOutput::Open(int sample_rate, int channels, int buffer_frames,
                                                  RenderFn render, int wake_fd,
                                                  std::string& error) {
  std::unique_ptr<SdlAudioOutput> out(new SdlAudioOutput());
  out->sample_rate_ = sample_rate;
  out->channels_ = channels;
  out->wanted_frames_ = buffer_frames;
  out->render_ = std::move(render);
  out->wake_fd_ = wake_fd;
  {
    QuietStderr quiet;
    // The player catches SIGINT and SIGTERM itself (they stop the song and give the
    // terminal back); SDL must not take them over.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The events carry the news of a device that went away while playing.
    if (SDL_Init(SDL_INIT_AUDIO | SDL_INIT_EVENTS) != 0) {
      error = ShortReason(SDL_GetError());
      SDL_Quit();
      return nullptr;
    }
  }
  if (!out->OpenDevice(error)) {
    SDL_Quit();
    return nullptr;
  }
  SDL_AddEventWatch(&SdlAudioOutput::WatchEvent, out.get());
  return out;
}

bool SdlAudioOutput::OpenDevice(std::string& error) {
  QuietStderr quiet;
  // SDL wants a power of two for its buffer.
  int frames = 256;
  while (frames < wanted_frames_ && frames < 32768) frames *= 2;
  SDL_AudioSpec want;
  SDL_zero(want);
  want.freq = sample_rate_;
  want.format = AUDIO_S16SYS;
  want.channels = static_cast<Uint8>(channels_);
  want.samples = static_cast<Uint16>(frames);
  want.callback = &SdlAudioOutput::Callback;
  want.userdata = this;
  SDL_AudioSpec have;
  {
    // The device's thread starts here, also when a pause ends (a pause closes
    // the device): it takes none of the signals the main thread handles.
    ThreadSignalsHeld held;
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  }
  if (device_ == 0) {
    error = ShortReason(SDL_GetError());
    return false;
  }
  buffer_frames_ = have.samples;
  watched_device_.store(device_);
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

SdlAudioOutput::~SdlAudioOutput() {
  SDL_DelEventWatch(&SdlAudioOutput::WatchEvent, this);
  watched_device_.store(0);
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  SDL_Quit();
}

bool SdlAudioOutput::Pause(bool paused, std::string& error) {
  if (paused) {
    if (device_ == 0) return true;
    {
      std::lock_guard<std::mutex> lock(held_mutex_);
      held_buffers_ = 0;
    }
    holding_.store(true);
    // Two buffers of silence asked for: the last of the song has been played.
    // A device that stalls is closed after a while all the same.
    const auto buffer = std::chrono::microseconds(1000000LL * buffer_frames_ / sample_rate_);
    {
      std::unique_lock<std::mutex> lock(held_mutex_);
      held_changed_.wait_for(lock, 3 * buffer + std::chrono::milliseconds(50),
                             [this] { return held_buffers_ >= 2 || Lost(); });
    }
    watched_device_.store(0);
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    return true;
  }
  if (device_ != 0) return true;
  holding_.store(false);
  if (OpenDevice(error)) return true;
  error = "no sound device: " + error;
  return false;
}

// Called on the thread that reports the event (SDL's audio thread, when the
// server went away), so it only sets the flag and wakes the main loop.
int SdlAudioOutput::WatchEvent(void* userdata, SDL_Event* event) {
  auto* self = static_cast<SdlAudioOutput*>(userdata);
  if (event->type != SDL_AUDIODEVICEREMOVED || event->adevice.iscapture) return 0;
  const uint32_t device = self->watched_device_.load();
  if (device == 0 || event->adevice.which != device || self->Lost()) return 0;
  self->SignalLost();
  return 0;
}

void SdlAudioOutput::Lock() {
  if (device_ != 0) SDL_LockAudioDevice(device_);
}
void SdlAudioOutput::Unlock() {
  if (device_ != 0) SDL_UnlockAudioDevice(device_);
}

namespace {

int64_t NowMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int64_t SdlAudioOutput::PlayingFrame() {
  if (device_ == 0) return given_;
  const int64_t since = NowMicroseconds() - asked_at_us_;
  return std::min(playing_start_ + since * sample_rate_ / 1000000, playing_end_);
}

void SdlAudioOutput::Callback(void* userdata, uint8_t* stream, int bytes) {
  auto* self = static_cast<SdlAudioOutput*>(userdata);
  // The buffer handed over last time plays now, this one after it.
  self->playing_start_ = self->previous_start_;
  self->playing_end_ = self->given_;
  self->previous_start_ = self->given_;
  self->asked_at_us_ = NowMicroseconds();
  auto* out = reinterpret_cast<int16_t*>(stream);
  size_t frames = static_cast<size_t>(bytes) / (2 * static_cast<size_t>(self->channels_));
  size_t done = 0;
  if (self->holding_.load()) {
    std::memset(stream, 0, static_cast<size_t>(bytes));
    {
      std::lock_guard<std::mutex> lock(self->held_mutex_);
      ++self->held_buffers_;
    }
    self->held_changed_.notify_one();
    return;
  }
  if (self->silent_frames_ < 0) {
    while (done < frames) {
      size_t got = self->render_(out + done * self->channels_, frames - done, self->given_);
      self->given_ += static_cast<int64_t>(got);
      if (got == 0) {
        self->silent_frames_ = 0;
        break;
      }
      done += got;
    }
  }
  std::memset(out + done * self->channels_, 0,
              (frames - done) * static_cast<size_t>(self->channels_) * 2);
  if (self->silent_frames_ >= 0 && !self->Ended()) {
    self->silent_frames_ += static_cast<long>(frames - done);
    // Two buffers of silence behind the last samples: by then the device has
    // taken them all.
    if (self->silent_frames_ >= 2L * self->buffer_frames_) {
      self->SignalEnded();
    }
  }
}

}  // namespace quelt::player
