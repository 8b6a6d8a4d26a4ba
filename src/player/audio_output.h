// The sound device, through SDL2's audio (which reaches PipeWire, PulseAudio and
// ALSA natively). SDL calls the render function on its own thread; the player
// locks the device while it touches the song from the main thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

union SDL_Event;

namespace quelt::player {

class AudioOutput {
 public:
  // Fills `frames` interleaved frames; returns how many it filled (fewer at the end).
  using RenderFn = std::function<size_t(int16_t* out, size_t frames)>;

  // Opens the default device. On failure returns null and sets `error` to one line.
  // `wake_fd` gets one byte written to it when the song has ended and its last
  // samples have been handed to the device, and when the device is lost while
  // playing (the sound server went away).
  static std::unique_ptr<AudioOutput> Open(int sample_rate, int channels, int buffer_frames,
                                           RenderFn render, int wake_fd, std::string& error);
  ~AudioOutput();

  // Pausing closes the device, so that nothing runs while the song waits; going
  // on opens it again, which can fail (false, with `error` set). Before it is
  // closed the device gets silence until the samples already handed to it have
  // been played (they would be lost with it, and the song would go on past
  // them), which takes about one buffer.
  bool Pause(bool paused, std::string& error);
  void Lock();
  void Unlock();
  bool Ended() const { return ended_.load(); }
  // The device went away while playing; nothing more can be heard.
  bool Lost() const { return lost_.load(); }

 private:
  AudioOutput() = default;
  static void Callback(void* self, uint8_t* stream, int bytes);
  static int WatchEvent(void* self, SDL_Event* event);
  bool OpenDevice(std::string& error);

  uint32_t device_ = 0;
  int channels_ = 2;
  int sample_rate_ = 0;
  int wanted_frames_ = 0;
  int buffer_frames_ = 0;
  RenderFn render_;
  int wake_fd_ = -1;
  long silent_frames_ = -1;  // frames of silence since the song ended; -1 while it plays
  std::atomic<bool> ended_{false};
  std::atomic<uint32_t> watched_device_{0};
  std::atomic<bool> lost_{false};
  // While pausing: the callback gives silence and counts the buffers it gave.
  std::atomic<bool> holding_{false};
  std::mutex held_mutex_;
  std::condition_variable held_changed_;
  int held_buffers_ = 0;
};

// Holds the device's lock for a scope.
class AudioLock {
 public:
  explicit AudioLock(AudioOutput* audio) : audio_(audio) {
    if (audio_ != nullptr) audio_->Lock();
  }
  ~AudioLock() {
    if (audio_ != nullptr) audio_->Unlock();
  }
  AudioLock(const AudioLock&) = delete;
  AudioLock& operator=(const AudioLock&) = delete;

 private:
  AudioOutput* audio_;
};

}  // namespace quelt::player
