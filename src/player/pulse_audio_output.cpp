#include "player/pulse_audio_output.h"

#include <fcntl.h>
#include <pthread.h>
#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/signal_mask.h"

namespace quelt::player {

namespace {

// Reads the context's latest error, so once the loop runs it is called with the lock held; in Open
// the text is built before `fail` unlocks.
std::string ServerError(pa_context* context) {
  return pa_strerror(pa_context_errno(context));
}

// EMFILE or ENFILE when this process cannot open the two descriptors of a pipe
// now (the least the client needs, for its wakeup pipe), else 0.
int DescriptorLimitReached() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) == 0) {
    close(ends[0]);
    close(ends[1]);
    return 0;
  }
  return errno == EMFILE || errno == ENFILE ? errno : 0;
}

// How far after the frame heard now a replacement starts: the time to render
// its first piece and hand it over, and for the server to rewind its sink.
constexpr int kReplaceMarginMs = 40;
// A replacement is rendered and handed over in pieces, the first one small so
// that it reaches the server before the frame it starts at plays.
constexpr size_t kFirstReplacedFrames = 1024;
constexpr size_t kReplacedFrames = 8192;
// The server's timing is asked for this long after the stream starts, goes on
// or changes, then at twice the interval each time up to the longest (as
// libpulse's own updates are timed); between the answers it is interpolated.
constexpr uint64_t kFirstTimingIntervalUs = 10000;
constexpr uint64_t kLongestTimingIntervalUs = 1500000;

}  // namespace

std::unique_ptr<AudioOutput> PulseAudioOutput::Open(int sample_rate, int channels,
                                                    int buffer_frames, RenderFn render, int wake_fd,
                                                    const Interrupt& interrupt, std::string& error,
                                                    Failure& failure) {
  std::unique_ptr<PulseAudioOutput> out(new PulseAudioOutput());
  out->wake_fd_ = wake_fd;
  out->render_ = std::move(render);
  out->frame_bytes_ = 2 * static_cast<size_t>(channels);
  out->sample_rate_ = sample_rate;
  // Two buffers, and a second more should the server hold more than asked.
  out->held_frames_ = 2 * int64_t{buffer_frames} + sample_rate;
  if (out->Connect(sample_rate, channels, buffer_frames, interrupt, error, failure)) return out;
  // The client's failures to open a descriptor come out as a missing server or a
  // broken connection; while what the client holds is still open, a descriptor
  // limit that is reached tells them apart.
  if (failure == Failure::kNoServer || failure == Failure::kNoDevice) {
    const int reason = DescriptorLimitReached();
    if (reason != 0) {
      failure = Failure::kNoDescriptor;
      error = std::string("sound server: ") + std::strerror(reason);
    }
  }
  return nullptr;
}

namespace {

// Starts the client's thread, which takes none of the main thread's signals.
bool StartClientThread(pa_threaded_mainloop* loop) {
  ThreadSignalsHeld held;
  return pa_threaded_mainloop_start(loop) >= 0;
}

}  // namespace

bool PulseAudioOutput::Connect(int sample_rate, int channels, int buffer_frames,
                               const Interrupt& interrupt, std::string& error, Failure& failure) {
  failure = Failure::kNoServer;
  loop_ = pa_threaded_mainloop_new();
  if (loop_ == nullptr) {
    error = "no sound server: cannot start its client";
    return false;
  }
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
  context_ = pa_context_new(api, "dmp");
  if (context_ == nullptr) {
    error = "no sound server: cannot start its client";
    return false;
  }
  pa_context_set_state_callback(context_, &PulseAudioOutput::ContextChanged, this);
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    error = "no sound server: " + ServerError(context_);
    return false;
  }
  // A server that takes the connection and then says nothing would hold the
  // player for as long as the library waits (half a minute and more); it gets a
  // few seconds in all, for the connection and the stream.
  answer_time_ =
      pa_context_rttime_new(context_, pa_rtclock_now() + kServerAnswerSeconds * PA_USEC_PER_SEC,
                            &PulseAudioOutput::AnswerTimeOver, this);
  if (interrupt.fd >= 0)
    interrupt_event_ = api->io_new(api, interrupt.fd, PA_IO_EVENT_INPUT,
                                   &PulseAudioOutput::InterruptReadable, this);
  pa_threaded_mainloop_lock(loop_);
  if (!StartClientThread(loop_)) {
    StopWatching();
    pa_threaded_mainloop_unlock(loop_);
    error = "no sound server: cannot start its client";
    return false;
  }
  // The signals that end the player reach the calling thread while it waits for
  // the server, also where it has blocked them: their handlers write to the
  // interrupt's fd, which wakes the wait.
  SignalMaskChange end_signals(SIG_UNBLOCK, {SIGINT, SIGTERM, SIGHUP, SIGQUIT});
  // The outcome of a wait that did not end ready: the reason, the failure.
  auto fail = [&](Waited waited, Failure failed, const std::string& reason) {
    if (waited == Waited::kTimeOver) {
      failure = Failure::kNotAnswering;
      error = "the sound server is not answering";
    } else if (waited == Waited::kInterrupted) {
      failure = Failure::kInterrupted;
      error.clear();
    } else {
      failure = failed;
      error = reason;
    }
    StopWatching();
    pa_threaded_mainloop_unlock(loop_);
    return false;
  };
  pa_context* context = context_;
  Waited waited =
      WaitUntil([context] { return pa_context_get_state(context) == PA_CONTEXT_READY; },
                [context] { return PA_CONTEXT_IS_GOOD(pa_context_get_state(context)); }, interrupt);
  if (waited != Waited::kReady) {
    // Nobody at the address is no server; one that turned the player away is.
    const int code = pa_context_errno(context);
    const bool absent = code == PA_ERR_CONNECTIONREFUSED || code == PA_ERR_INVALIDSERVER;
    return fail(waited, absent ? Failure::kNoServer : Failure::kNoDevice,
                (absent ? "no sound server: " : "sound server: ") + ServerError(context));
  }
  pa_sample_spec spec;
  spec.format = PA_SAMPLE_S16NE;
  spec.rate = static_cast<uint32_t>(sample_rate);
  spec.channels = static_cast<uint8_t>(channels);
  stream_ = pa_stream_new(context, "dmp", &spec, nullptr);
  if (stream_ == nullptr)
    return fail(Waited::kFailed, Failure::kNoDevice, "no sound device: " + ServerError(context));
  WatchStream(true);
  // The server asks for one buffer at a time and holds two.
  const uint32_t buffer_bytes = static_cast<uint32_t>(buffer_frames) * frame_bytes_;
  pa_buffer_attr attr;
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = 2 * buffer_bytes;
  attr.prebuf = static_cast<uint32_t>(-1);
  attr.minreq = buffer_bytes;
  attr.fragsize = static_cast<uint32_t>(-1);
  // The server's timing, asked for by RefreshTiming and interpolated in between,
  // says which frame is heard now. (libpulse's own updates would go on while the
  // stream is corked, waking its thread every 1.5 s of a pause.)
  if (pa_stream_connect_playback(stream_, nullptr, &attr, PA_STREAM_INTERPOLATE_TIMING, nullptr,
                                 nullptr) < 0)
    return fail(Waited::kFailed, Failure::kNoDevice, "no sound device: " + ServerError(context));
  pa_stream* stream = stream_;
  waited =
      WaitUntil([stream] { return pa_stream_get_state(stream) == PA_STREAM_READY; },
                [stream] { return PA_STREAM_IS_GOOD(pa_stream_get_state(stream)); }, interrupt);
  if (waited != Waited::kReady)
    return fail(waited, Failure::kNoDevice, "no sound device: " + ServerError(context));
  StopWatching();
  timing_due_ =
      pa_context_rttime_new(context_, PA_USEC_INVALID, &PulseAudioOutput::TimingDue, this);
  RefreshTiming();
  pa_threaded_mainloop_unlock(loop_);
  return true;
}

void PulseAudioOutput::WatchStream(bool watch) {
  void* self = watch ? this : nullptr;
  pa_stream_set_state_callback(stream_, watch ? &PulseAudioOutput::StreamChanged : nullptr, self);
  pa_stream_set_write_callback(stream_, watch ? &PulseAudioOutput::WriteRequested : nullptr, self);
  // Where the stream stops, starts or moves, its timing is asked for again soon.
  const pa_stream_notify_cb_t changed = watch ? &PulseAudioOutput::PlaybackChanged : nullptr;
  pa_stream_set_underflow_callback(stream_, changed, self);
  pa_stream_set_started_callback(stream_, changed, self);
  pa_stream_set_moved_callback(stream_, changed, self);
  pa_stream_set_suspended_callback(stream_, changed, self);
}

void PulseAudioOutput::RefreshTiming() {
  if (stream_ == nullptr || pa_stream_get_state(stream_) != PA_STREAM_READY) return;
  pa_operation* op = pa_stream_update_timing_info(stream_, nullptr, nullptr);
  if (op != nullptr) pa_operation_unref(op);
  timing_interval_us_ = kFirstTimingIntervalUs;
  if (timing_due_ != nullptr)
    pa_context_rttime_restart(context_, timing_due_,
                              corked_ ? PA_USEC_INVALID : pa_rtclock_now() + timing_interval_us_);
}

void PulseAudioOutput::TimingDue(pa_mainloop_api*, pa_time_event* event, const struct timeval*,
                                 void* userdata) {
  auto* self = static_cast<PulseAudioOutput*>(userdata);
  if (self->corked_ || self->Broken()) return;  // the event stays off until asked again
  pa_operation* op = pa_stream_update_timing_info(self->stream_, nullptr, nullptr);
  if (op != nullptr) pa_operation_unref(op);
  self->timing_interval_us_ = std::min(kLongestTimingIntervalUs, 2 * self->timing_interval_us_);
  pa_context_rttime_restart(self->context_, event, pa_rtclock_now() + self->timing_interval_us_);
}

void PulseAudioOutput::PlaybackChanged(pa_stream*, void* userdata) {
  static_cast<PulseAudioOutput*>(userdata)->RefreshTiming();
}

// The state is tested before each sleep, because the loop is signalled for several reasons and a
// wake-up alone proves nothing. Readiness is tested first, so a server that answers just as the
// time runs out still counts as ready.
template <typename Ready, typename Good>
PulseAudioOutput::Waited PulseAudioOutput::WaitUntil(Ready ready, Good good,
                                                     const Interrupt& interrupt) {
  for (;;) {
    if (ready()) return Waited::kReady;
    if (!good()) return Waited::kFailed;
    if (time_over_) return Waited::kTimeOver;
    if (interrupt_readable_) {
      interrupt_readable_ = false;
      if (interrupt.requested && interrupt.requested()) return Waited::kInterrupted;
      // Something else made the fd readable: it is watched again.
      pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
      // The event exists here: only its own callback sets interrupt_readable_.
      api->io_enable(interrupt_event_, PA_IO_EVENT_INPUT);
    }
    pa_threaded_mainloop_wait(loop_);
  }
}

// Clearing the pointers makes a second call harmless: the destructor calls this again after Open
// has done so.
void PulseAudioOutput::StopWatching() {
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
  if (answer_time_ != nullptr) api->time_free(answer_time_);
  if (interrupt_event_ != nullptr) api->io_free(interrupt_event_);
  answer_time_ = nullptr;
  interrupt_event_ = nullptr;
}

void PulseAudioOutput::AnswerTimeOver(pa_mainloop_api*, pa_time_event*, const struct timeval*,
                                      void* userdata) {
  auto* self = static_cast<PulseAudioOutput*>(userdata);
  self->time_over_ = true;
  pa_threaded_mainloop_signal(self->loop_, 0);
}

// On the loop's thread: the fd stays readable until the opening thread has
// taken what is in it, so it is not watched meanwhile.
void PulseAudioOutput::InterruptReadable(pa_mainloop_api* api, pa_io_event* event, int,
                                         pa_io_event_flags_t, void* userdata) {
  auto* self = static_cast<PulseAudioOutput*>(userdata);
  api->io_enable(event, PA_IO_EVENT_NULL);
  self->interrupt_readable_ = true;
  pa_threaded_mainloop_signal(self->loop_, 0);
}

PulseAudioOutput::~PulseAudioOutput() {
  if (loop_ == nullptr) return;
  pa_threaded_mainloop_lock(loop_);
  closing_ = true;
  StopWatching();
  if (timing_due_ != nullptr) pa_threaded_mainloop_get_api(loop_)->time_free(timing_due_);
  timing_due_ = nullptr;
  if (stream_ != nullptr) {
    WatchStream(false);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
  }
  if (context_ != nullptr) {
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
  pa_threaded_mainloop_unlock(loop_);
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
}

// Needs the lock, and a context and stream that both exist, as they do after a successful Open.
bool PulseAudioOutput::Broken() const {
  return !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) ||
         !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_));
}

bool PulseAudioOutput::Pause(bool paused, std::string& error) {
  pa_threaded_mainloop_lock(loop_);
  bool ok = !Broken();
  if (ok) {
    pa_operation* op =
        pa_stream_cork(stream_, paused ? 1 : 0, &PulseAudioOutput::OperationDone, this);
    while (op != nullptr && pa_operation_get_state(op) == PA_OPERATION_RUNNING && !Broken())
      pa_threaded_mainloop_wait(loop_);
    if (op != nullptr) pa_operation_unref(op);
    ok = !Broken();
    // The cork leaves the stream's playback time unknown until the server's
    // timing is asked for again.
    corked_ = paused;
    if (ok) RefreshTiming();
  }
  pa_threaded_mainloop_unlock(loop_);
  if (!ok) error = "sound device lost (the sound server went away)";
  return ok;
}

// While this is held the loop's thread cannot run WriteRequested, so the render function is not
// called.
void PulseAudioOutput::Lock() {
  pa_threaded_mainloop_lock(loop_);
}

void PulseAudioOutput::Unlock() {
  pa_threaded_mainloop_unlock(loop_);
}

void PulseAudioOutput::ContextChanged(pa_context* context, void* userdata) {
  auto* self = static_cast<PulseAudioOutput*>(userdata);
  // Without a stream, Open is still waiting for the connection and returns the failure itself.
  // Lost() keeps the report to one, as a dying connection takes its stream down as well.
  if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) && !self->closing_ && !self->Lost() &&
      self->stream_ != nullptr)
    self->SignalLost();
  pa_threaded_mainloop_signal(self->loop_, 0);
}

void PulseAudioOutput::StreamChanged(pa_stream* stream, void* userdata) {
  auto* self = static_cast<PulseAudioOutput*>(userdata);
  if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)) && !self->closing_ && !self->Lost())
    self->SignalLost();
  pa_threaded_mainloop_signal(self->loop_, 0);
}

// Wakes Pause, which reads the operation's state itself.
void PulseAudioOutput::OperationDone(pa_stream*, int, void* userdata) {
  pa_threaded_mainloop_signal(static_cast<PulseAudioOutput*>(userdata)->loop_, 0);
}

void PulseAudioOutput::Drained(pa_stream*, int, void* userdata) {
  auto* self = static_cast<PulseAudioOutput*>(userdata);
  if (!self->Ended()) self->SignalEnded();
  pa_threaded_mainloop_signal(self->loop_, 0);
}

void PulseAudioOutput::WriteRequested(pa_stream* stream, size_t bytes, void* userdata) {
  auto* self = static_cast<PulseAudioOutput*>(userdata);
  while (bytes >= self->frame_bytes_ && !self->song_over_) {
    void* data = nullptr;
    size_t size = bytes;
    if (pa_stream_begin_write(stream, &data, &size) < 0 || data == nullptr) return;
    const size_t frames = size / self->frame_bytes_;
    const size_t got =
        frames == 0 ? 0 : self->render_(static_cast<int16_t*>(data), frames, self->write_frame_);
    if (got > 0) {
      self->Hold(static_cast<const int16_t*>(data), got);
      pa_stream_write(stream, data, got * self->frame_bytes_, nullptr, 0, PA_SEEK_RELATIVE);
      self->write_frame_ += static_cast<int64_t>(got);
    } else {
      pa_stream_cancel_write(stream);
    }
    if (got < frames) {
      self->DrainSong();
      return;
    }
    bytes -= got * self->frame_bytes_;
  }
}

void PulseAudioOutput::DrainSong() {
  song_over_ = true;
  pa_operation* op = pa_stream_drain(stream_, &PulseAudioOutput::Drained, this);
  if (op != nullptr) pa_operation_unref(op);
}

int64_t PulseAudioOutput::PlayingFrame() {
  pa_usec_t usec = 0;
  if (stream_ == nullptr || pa_stream_get_time(stream_, &usec) < 0) return 0;
  return static_cast<int64_t>(usec * static_cast<uint64_t>(sample_rate_) / PA_USEC_PER_SEC);
}

int64_t PulseAudioOutput::ReplaceableFrame() {
  if (song_over_ || Broken()) return -1;
  const int64_t from = PlayingFrame() + int64_t{sample_rate_} * kReplaceMarginMs / 1000;
  // Nothing given is unplayed that far on: what changes is rendered next anyway.
  return from < write_frame_ ? from : -1;
}

void PulseAudioOutput::Hold(const int16_t* data, size_t frames) {
  const size_t channels = frame_bytes_ / 2;
  const int64_t held_end = held_start_ + static_cast<int64_t>(held_.size() / channels);
  if (write_frame_ < held_start_ || write_frame_ > held_end) {
    held_.clear();
    held_start_ = write_frame_;
  } else {
    // What was kept from write_frame_ on is replaced.
    held_.resize(static_cast<size_t>(write_frame_ - held_start_) * channels);
  }
  held_.insert(held_.end(), data, data + frames * channels);
  const size_t most = static_cast<size_t>(held_frames_) * channels;
  if (held_.size() > most) {
    const size_t dropped = held_.size() - most;
    held_.erase(held_.begin(), held_.begin() + static_cast<long>(dropped));
    held_start_ += static_cast<int64_t>(dropped / channels);
  }
}

bool PulseAudioOutput::Write(const int16_t* data, size_t frames, bool seek) {
  const int64_t offset = seek ? write_frame_ * static_cast<int64_t>(frame_bytes_) : 0;
  if (pa_stream_write(stream_, data, frames * frame_bytes_, nullptr, offset,
                      seek ? PA_SEEK_ABSOLUTE : PA_SEEK_RELATIVE) < 0)
    return false;
  Hold(data, frames);
  write_frame_ += static_cast<int64_t>(frames);
  return true;
}

template <typename Fill>
void PulseAudioOutput::Rewrite(int64_t frame, Fill fill) {
  if (frame < 0 || frame >= write_frame_ || song_over_ || Broken()) return;
  const int64_t end = write_frame_;
  const size_t channels = frame_bytes_ / 2;
  std::vector<int16_t> piece;
  bool ended = false;
  for (size_t size = kFirstReplacedFrames; frame < end; size = kReplacedFrames) {
    const size_t frames = std::min(size, static_cast<size_t>(end - frame));
    piece.assign(frames * channels, 0);
    // Past the song's end the old samples are replaced by silence.
    ended = ended || !fill(piece.data(), frames, frame);
    write_frame_ = frame;
    if (!Write(piece.data(), frames, true)) return;
    frame += static_cast<int64_t>(frames);
  }
  if (ended) DrainSong();
}

void PulseAudioOutput::ReplaceFrom(int64_t frame) {
  Rewrite(frame, [this](int16_t* out, size_t frames, int64_t at) {
    return render_(out, frames, at) == frames;
  });
}

void PulseAudioOutput::ScaleFrom(int64_t frame, double gain) {
  const size_t channels = frame_bytes_ / 2;
  if (frame < held_start_ || frame >= write_frame_) return;
  // A copy: the rewrite keeps what it writes in the place of what is read.
  const std::vector<int16_t> old(
      held_.begin() + (frame - held_start_) * static_cast<long>(channels), held_.end());
  Rewrite(frame, [&](int16_t* out, size_t frames, int64_t at) {
    const size_t first = static_cast<size_t>(at - frame) * channels;
    for (size_t i = 0; i < frames * channels; ++i) {
      const long scaled = std::lround(old[first + i] * gain);
      out[i] = static_cast<int16_t>(std::clamp<long>(scaled, INT16_MIN, INT16_MAX));
    }
    return true;
  });
}

}  // namespace quelt::player
