#include "player/pulse_audio_output.h"

#include <pulse/pulseaudio.h>

namespace quelt::player {

namespace {

std::string ServerError(pa_context* context) {
  return pa_strerror(pa_context_errno(context));
}

}  // namespace

std::unique_ptr<AudioOutput> PulseAudioOutput::Open(int sample_rate, int channels,
                                                    int buffer_frames, RenderFn render, int wake_fd,
                                                    std::string& error) {
  std::unique_ptr<PulseAudioOutput> out(new PulseAudioOutput());
  out->wake_fd_ = wake_fd;
  out->render_ = std::move(render);
  out->frame_bytes_ = 2 * static_cast<size_t>(channels);
  out->loop_ = pa_threaded_mainloop_new();
  if (out->loop_ == nullptr) {
    error = "no sound server: cannot start its client";
    return nullptr;
  }
  out->context_ = pa_context_new(pa_threaded_mainloop_get_api(out->loop_), "dmp");
  if (out->context_ == nullptr) {
    error = "no sound server: cannot start its client";
    return nullptr;
  }
  pa_context_set_state_callback(out->context_, &PulseAudioOutput::ContextChanged, out.get());
  if (pa_context_connect(out->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    error = "no sound server: " + ServerError(out->context_);
    return nullptr;
  }
  pa_threaded_mainloop_lock(out->loop_);
  if (pa_threaded_mainloop_start(out->loop_) < 0) {
    pa_threaded_mainloop_unlock(out->loop_);
    error = "no sound server: cannot start its client";
    return nullptr;
  }
  for (;;) {
    pa_context_state_t state = pa_context_get_state(out->context_);
    if (state == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(state)) {
      error = "no sound server: " + ServerError(out->context_);
      pa_threaded_mainloop_unlock(out->loop_);
      return nullptr;
    }
    pa_threaded_mainloop_wait(out->loop_);
  }
  pa_sample_spec spec;
  spec.format = PA_SAMPLE_S16NE;
  spec.rate = static_cast<uint32_t>(sample_rate);
  spec.channels = static_cast<uint8_t>(channels);
  out->stream_ = pa_stream_new(out->context_, "dmp", &spec, nullptr);
  if (out->stream_ == nullptr) {
    error = "no sound device: " + ServerError(out->context_);
    pa_threaded_mainloop_unlock(out->loop_);
    return nullptr;
  }
  pa_stream_set_state_callback(out->stream_, &PulseAudioOutput::StreamChanged, out.get());
  pa_stream_set_write_callback(out->stream_, &PulseAudioOutput::WriteRequested, out.get());
  // The server asks for one buffer at a time and holds two.
  const uint32_t buffer_bytes = static_cast<uint32_t>(buffer_frames) * out->frame_bytes_;
  pa_buffer_attr attr;
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = 2 * buffer_bytes;
  attr.prebuf = static_cast<uint32_t>(-1);
  attr.minreq = buffer_bytes;
  attr.fragsize = static_cast<uint32_t>(-1);
  if (pa_stream_connect_playback(out->stream_, nullptr, &attr, PA_STREAM_NOFLAGS, nullptr,
                                 nullptr) < 0) {
    error = "no sound device: " + ServerError(out->context_);
    pa_threaded_mainloop_unlock(out->loop_);
    return nullptr;
  }
  for (;;) {
    pa_stream_state_t state = pa_stream_get_state(out->stream_);
    if (state == PA_STREAM_READY) break;
    if (!PA_STREAM_IS_GOOD(state)) {
      error = "no sound device: " + ServerError(out->context_);
      pa_threaded_mainloop_unlock(out->loop_);
      return nullptr;
    }
    pa_threaded_mainloop_wait(out->loop_);
  }
  pa_threaded_mainloop_unlock(out->loop_);
  return out;
}

PulseAudioOutput::~PulseAudioOutput() {
  if (loop_ == nullptr) return;
  pa_threaded_mainloop_lock(loop_);
  closing_ = true;
  if (stream_ != nullptr) {
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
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
  }
  pa_threaded_mainloop_unlock(loop_);
  if (!ok) error = "sound device lost while playing (the sound server went away)";
  return ok;
}

void PulseAudioOutput::Lock() {
  pa_threaded_mainloop_lock(loop_);
}

void PulseAudioOutput::Unlock() {
  pa_threaded_mainloop_unlock(loop_);
}

void PulseAudioOutput::ContextChanged(pa_context* context, void* userdata) {
  auto* self = static_cast<PulseAudioOutput*>(userdata);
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
    const size_t got = frames == 0 ? 0 : self->render_(static_cast<int16_t*>(data), frames);
    if (got > 0) {
      pa_stream_write(stream, data, got * self->frame_bytes_, nullptr, 0, PA_SEEK_RELATIVE);
    } else {
      pa_stream_cancel_write(stream);
    }
    if (got < frames) {
      // The last samples are with the server: it tells when it has played them.
      self->song_over_ = true;
      pa_operation* op = pa_stream_drain(stream, &PulseAudioOutput::Drained, self);
      if (op != nullptr) pa_operation_unref(op);
      return;
    }
    bytes -= got * self->frame_bytes_;
  }
}

}  // namespace quelt::player
