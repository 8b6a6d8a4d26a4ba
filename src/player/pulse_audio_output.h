// The sound device as a stream of the PulseAudio server (or of PipeWire's server
// for PulseAudio clients), through libpulse. A pause corks the stream: the server
// stops taking samples from it at once and keeps those it holds, so the song
// stops within the server's latency and goes on exactly where it stopped, and
// nothing runs meanwhile. The render function runs on libpulse's thread, when the
// server asks for samples.
#pragma once

#include <memory>
#include <string>

#include "player/audio_output.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

namespace quelt::player {

class PulseAudioOutput : public AudioOutput {
 public:
  // Connects to the server of the environment (PULSE_SERVER, or the user's);
  // never starts one. The stream goes to the server's default sink (PULSE_SINK).
  static std::unique_ptr<AudioOutput> Open(int sample_rate, int channels, int buffer_frames,
                                           RenderFn render, int wake_fd, std::string& error);
  ~PulseAudioOutput() override;

  bool Pause(bool paused, std::string& error) override;
  void Lock() override;
  void Unlock() override;

 private:
  PulseAudioOutput() = default;
  static void ContextChanged(pa_context* context, void* self);
  static void StreamChanged(pa_stream* stream, void* self);
  static void WriteRequested(pa_stream* stream, size_t bytes, void* self);
  static void Drained(pa_stream* stream, int success, void* self);
  static void OperationDone(pa_stream* stream, int success, void* self);
  // The connection or the stream failed or ended while it was wanted.
  bool Broken() const;

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  RenderFn render_;
  size_t frame_bytes_ = 4;
  bool song_over_ = false;  // the render gave its last frames; the stream drains
  bool closing_ = false;
};

}  // namespace quelt::player
