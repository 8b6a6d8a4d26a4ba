// The sound device: where the player's samples go while it plays. The render
// function is called on the output's own thread; the player locks the device
// while it touches the song from the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace quelt::player {

// How long a sound server is given to answer while the player connects to it
// and sets up its stream.
constexpr int kServerAnswerSeconds = 3;

class AudioOutput {
 public:
  // Fills `frames` interleaved frames; returns how many it filled (fewer at the end).
  // `at` is the index in the stream of the first of them: frames are counted
  // from the stream's start, and a device that replaces what it holds (see
  // ReplaceFrom) asks again for frames it was given before.
  using RenderFn = std::function<size_t(int16_t* out, size_t frames, int64_t at)>;

  // How opening is given up early: when `fd` turns readable, `requested` is
  // called (on the opening thread); it takes what made the fd readable and says
  // whether to give up. While it waits for a sound server, the opening thread
  // takes SIGINT, SIGTERM, SIGHUP and SIGQUIT even where it has blocked them, so
  // that their handlers can write to `fd`.
  struct Interrupt {
    int fd = -1;
    std::function<bool()> requested;
  };

  // Opens the default device: the PulseAudio server (or PipeWire's) when there is
  // one and SDL_AUDIODRIVER names no other driver, SDL2's audio otherwise. A
  // server that takes the connection but does not answer within
  // kServerAnswerSeconds is given up, and SDL's audio is not tried then (it
  // would wait for the same server). On failure returns null and sets `error`
  // to one line; an `interrupt` that was requested leaves `error` empty.
  // `wake_fd` gets one byte written to it when the song has ended and its last
  // samples have been played or handed to the device, and when the device is
  // lost while playing (the sound server went away). `buffer_frames` is how
  // much the device is given at a time.
  static std::unique_ptr<AudioOutput> Open(int sample_rate, int channels, int buffer_frames,
                                           RenderFn render, int wake_fd, const Interrupt& interrupt,
                                           std::string& error);
  virtual ~AudioOutput() = default;

  // Pauses or goes on. Nothing runs while the song waits, nothing already
  // rendered is lost, and going on can fail (false, with `error` set).
  virtual bool Pause(bool paused, std::string& error) = 0;
  // The render function runs under this lock.
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  // The index of the frame that is heard now (0 until the device says), under
  // the lock. It stands still while the song is paused.
  virtual int64_t PlayingFrame() = 0;
  // The first frame the device would still let the render replace, soon enough
  // after the one heard now to be replaced before it plays; -1 where the device
  // cannot replace what it was given. Under the lock.
  virtual int64_t ReplaceableFrame() = 0;
  // Renders again from `frame` (one ReplaceableFrame gave, under the same lock)
  // everything given after it, and puts that in the place of what was given.
  virtual void ReplaceFrom(int64_t frame) = 0;
  // Puts what was given from `frame` on (as ReplaceFrom) again, each sample
  // times `gain`: a change of the volume alone, which the song need not be
  // rendered again for.
  virtual void ScaleFrom(int64_t frame, double gain) = 0;
  bool Ended() const { return ended_.load(); }
  // The device went away while playing; nothing more can be heard.
  bool Lost() const { return lost_.load(); }

 protected:
  // Set the flag and write the wake byte (safe on any thread).
  void SignalEnded();
  void SignalLost();
  int wake_fd_ = -1;

 private:
  std::atomic<bool> ended_{false};
  std::atomic<bool> lost_{false};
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
