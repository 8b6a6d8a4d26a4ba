#include "player/audio_output.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "player/pulse_audio_output.h"
#include "player/sdl_audio_output.h"

namespace quelt::player {

std::unique_ptr<AudioOutput> AudioOutput::Open(int sample_rate, int channels, int buffer_frames,
                                               RenderFn render, int wake_fd,
                                               const Interrupt& interrupt, std::string& error) {
  // SDL_AUDIODRIVER naming a driver other than PulseAudio's chooses SDL's output
  // with that driver; otherwise a sound server is asked first.
  const char* driver = std::getenv("SDL_AUDIODRIVER");
  const std::string_view wanted = driver == nullptr ? "" : driver;
  if (wanted.empty() || wanted == "pulseaudio" || wanted == "pulse") {
    std::string server_error;
    PulseAudioOutput::Failure failure;
    if (auto out = PulseAudioOutput::Open(sample_rate, channels, buffer_frames, render, wake_fd,
                                          interrupt, server_error, failure))
      return out;
    // A server that does not answer would keep SDL waiting as well; nor would
    // SDL find a descriptor where the server's client found none.
    if (!wanted.empty() || failure == PulseAudioOutput::Failure::kNotAnswering ||
        failure == PulseAudioOutput::Failure::kInterrupted ||
        failure == PulseAudioOutput::Failure::kNoDescriptor) {
      error = server_error;
      return nullptr;
    }
    // A server that is there but refused the stream is the device meant; its
    // reason is told when SDL finds no other.
    if (failure == PulseAudioOutput::Failure::kNoDevice) {
      auto out = SdlAudioOutput::Open(sample_rate, channels, buffer_frames, std::move(render),
                                      wake_fd, error);
      if (!out) error = server_error;
      return out;
    }
  }
  // Where no sound server was asked, or none is there, SDL's audio is.
  const bool no_server = wanted.empty();
  auto out =
      SdlAudioOutput::Open(sample_rate, channels, buffer_frames, std::move(render), wake_fd, error);
  if (!out) error = (no_server ? "no sound server, and " : "no sound device: ") + error;
  return out;
}

void AudioOutput::SignalEnded() {
  if (ended_.exchange(true)) return;
  char byte = 'e';
  if (wake_fd_ >= 0) (void)!write(wake_fd_, &byte, 1);
}

void AudioOutput::SignalLost() {
  if (lost_.exchange(true)) return;
  char byte = 'l';
  if (wake_fd_ >= 0) (void)!write(wake_fd_, &byte, 1);
}

}  // namespace quelt::player
