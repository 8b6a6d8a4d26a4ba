// The sound device as a stream of the PulseAudio server (or of PipeWire's server
// for PulseAudio clients), through libpulse. A pause corks the stream: the server
// stops taking samples from it at once and keeps those it holds, so the song
// stops within the server's latency and goes on exactly where it stopped, and
// nothing runs meanwhile: the server's timing is asked for only while the
// stream plays, so a paused player's threads all sleep. The render function runs
// on libpulse's thread, when the server asks for samples.
//
// The server holds up to two buffers of the song (a second and a half with
// -T32768). The frame heard now is the server's playback time (its timing
// updates, interpolated in between). What it holds and has not played can be
// replaced: the samples are written again at their place in the stream (an
// absolute seek), and the server takes them in the place of the old ones, also
// those its sink has taken already but not yet played (it rewinds the sink), so
// a change is heard a few milliseconds after it is made whatever the buffer.
#pragma once

#include <pulse/mainloop-api.h>

#include <deque>
#include <memory>
#include <string>

#include "player/audio_output.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

namespace quelt::player {

class PulseAudioOutput : public AudioOutput {
 public:
  // Why opening failed: there is no server to connect to; the server turned
  // the player or its stream away; it took the connection but did not answer
  // in time; the interrupt was requested (`error` is left empty then); or the
  // client could not open a descriptor it needs (the process is at its limit).
  enum class Failure { kNoServer, kNoDevice, kNotAnswering, kInterrupted, kNoDescriptor };

  // Connects to the server of the environment (PULSE_SERVER, or the user's);
  // never starts one. The stream goes to the server's default sink (PULSE_SINK).
  // The server has kServerAnswerSeconds in all to answer (see AudioOutput::Open).
  static std::unique_ptr<AudioOutput> Open(int sample_rate, int channels, int buffer_frames,
                                           RenderFn render, int wake_fd, const Interrupt& interrupt,
                                           std::string& error, Failure& failure);
  ~PulseAudioOutput() override;

  bool Pause(bool paused, std::string& error) override;
  void Lock() override;
  void Unlock() override;
  int64_t PlayingFrame() override;
  int64_t ReplaceableFrame() override;
  void ReplaceFrom(int64_t frame) override;
  void ScaleFrom(int64_t frame, double gain) override;

 private:
  PulseAudioOutput() = default;
  // Opens the client, connects and sets up the stream; false on a failure.
  bool Connect(int sample_rate, int channels, int buffer_frames, const Interrupt& interrupt,
               std::string& error, Failure& failure);
  static void ContextChanged(pa_context* context, void* self);
  static void StreamChanged(pa_stream* stream, void* self);
  static void WriteRequested(pa_stream* stream, size_t bytes, void* self);
  static void Drained(pa_stream* stream, int success, void* self);
  static void OperationDone(pa_stream* stream, int success, void* self);
  static void AnswerTimeOver(pa_mainloop_api* api, pa_time_event* event, const struct timeval* tv,
                             void* self);
  static void TimingDue(pa_mainloop_api* api, pa_time_event* event, const struct timeval* tv,
                        void* self);
  static void PlaybackChanged(pa_stream* stream, void* self);
  // Sets the stream's callbacks (false: takes them away, before it goes).
  void WatchStream(bool watch);
  // Asks the server for its timing now and then again and again, soon at first
  // and less often later, while the stream plays; once more, and then no more,
  // while it is corked (the loop locked).
  void RefreshTiming();
  static void InterruptReadable(pa_mainloop_api* api, pa_io_event* event, int fd,
                                pa_io_event_flags_t flags, void* self);
  // Waits, the loop locked, until `ready` is true or `good` false, the time to
  // answer is over or the interrupt is requested.
  enum class Waited { kReady, kFailed, kTimeOver, kInterrupted };
  template <typename Ready, typename Good>
  Waited WaitUntil(Ready ready, Good good, const Interrupt& interrupt);
  // Ends the watch over the time to answer and the interrupt (the loop locked).
  void StopWatching();
  // The connection or the stream failed or ended while it was wanted.
  bool Broken() const;
  // Hands `frames` frames of `data` to the server at write_frame_ (seeking
  // there first when `seek`); false when the server refused them.
  bool Write(const int16_t* data, size_t frames, bool seek);
  // Keeps a copy of `frames` frames given at write_frame_, in the place of
  // what was kept from there on; what the server may no longer hold is dropped.
  void Hold(const int16_t* data, size_t frames);
  // Hands everything given from `frame` on to the server again, each piece
  // filled by `fill(out, frames, at)`, which returns false past the song's end
  // (the rest is silence, and the stream drains).
  template <typename Fill>
  void Rewrite(int64_t frame, Fill fill);
  // The song gave its last frames: the server tells when it has played them.
  void DrainSong();

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  RenderFn render_;
  size_t frame_bytes_ = 4;
  int sample_rate_ = 0;
  int64_t write_frame_ = 0;   // where the next frame given goes in the stream
  int64_t held_frames_ = 0;   // how many frames the server may hold (two buffers)
  std::deque<int16_t> held_;  // the frames given last, from held_start_ to write_frame_
  int64_t held_start_ = 0;
  pa_time_event* answer_time_ = nullptr;
  pa_time_event* timing_due_ = nullptr;
  uint64_t timing_interval_us_ = 0;  // from one timing question to the next
  bool corked_ = false;
  pa_io_event* interrupt_event_ = nullptr;
  bool time_over_ = false;
  bool interrupt_readable_ = false;
  bool song_over_ = false;  // the render gave its last frames; the stream drains
  bool closing_ = false;
};

}  // namespace quelt::player
