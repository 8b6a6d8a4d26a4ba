// The sound device through SDL2's audio, which reaches PulseAudio, PipeWire and
// ALSA: the output where the player does not talk to a sound server itself. SDL
// calls the render function on its own thread; the player locks the device
// while it touches the song from the main thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "player/audio_output.h"

union SDL_Event;

namespace quelt::player {

class SdlAudioOutput : public AudioOutput {
 public:
  // Opens SDL's default device (see AudioOutput::Open). On failure `error` is
  // SDL's reason in few words ("ALSA has no device").
  static std::unique_ptr<AudioOutput> Open(int sample_rate, int channels, int buffer_frames,
                                           RenderFn render, int wake_fd, std::string& error);
  ~SdlAudioOutput() override;

  // Pausing closes the device, so that nothing runs while the song waits; going
  // on opens it again, which can fail (false, with `error` set). Before it is
  // closed the device gets silence until the samples already handed to it have
  // been played (they would be lost with it, and the song would go on past
  // them), which takes about one buffer.
  bool Pause(bool paused, std::string& error) override;
  void Lock() override;
  void Unlock() override;
  // SDL says nothing of its latency: the frame heard is taken to be in the
  // buffer handed over before the last one, as far into it as the time since
  // the last one was asked for; a closed device has played all it was given.
  int64_t PlayingFrame() override;
  // SDL cannot take back what it was given: a change is heard after it.
  int64_t ReplaceableFrame() override { return -1; }
  void ReplaceFrom(int64_t) override {}
  void ScaleFrom(int64_t, double) override {}

 private:
  SdlAudioOutput() = default;
  static void Callback(void* self, uint8_t* stream, int bytes);
  static int WatchEvent(void* self, SDL_Event* event);
  bool OpenDevice(std::string& error);

  uint32_t device_ = 0;
  int channels_ = 2;
  int sample_rate_ = 0;
  int wanted_frames_ = 0;
  int buffer_frames_ = 0;
  RenderFn render_;
  long silent_frames_ = -1;  // frames of silence since the song ended; -1 while it plays
  // Frames of the song handed over in all, and where the buffer handed over
  // before the last one starts and ends, with the time the last one was asked
  // for (of the monotonic clock, in microseconds).
  int64_t given_ = 0;
  int64_t previous_start_ = 0;
  int64_t playing_start_ = 0;
  int64_t playing_end_ = 0;
  int64_t asked_at_us_ = 0;
  std::atomic<uint32_t> watched_device_{0};
  // While pausing: the callback gives silence and counts the buffers it gave.
  std::atomic<bool> holding_{false};
  std::mutex held_mutex_;
  std::condition_variable held_changed_;
  int held_buffers_ = 0;
};

}  // namespace quelt::player
