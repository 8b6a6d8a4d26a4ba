/*
 * Renders a module to 16-bit mono at a low rate, a block of up to 1024 samples at a time, until a
 * sample other than zero turns up, the song ends or the frame limit is reached.
 */
#include "player/song_content.h"

#include <cstdint>
#include <libopenmpt/libopenmpt.hpp>
#include <ostream>
#include <streambuf>

namespace quelt::player {

namespace {

constexpr int kCheckRate = 8000;  // the lowest rate the library renders at
constexpr long kMaxCheckedFrames = 20L * 60 * kCheckRate;

class NullBuffer : public std::streambuf {
 protected:
  int overflow(int ch) override { return ch; }
};

}  // namespace

bool ModuleHasSound(const std::vector<char>& data) {
  static NullBuffer null_buffer;
  static std::ostream null_log(&null_buffer);
  try {
    openmpt::module module(data, null_log);
    module.set_repeat_count(0);
    // Dither adds noise when rounding to 16 bits, so silence would not stay zero.
    module.ctl_set_integer("dither", 0);
    module.ctl_set_text("play.at_end", "stop");
    module.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 1);
    int16_t buffer[1024];
    for (long done = 0; done < kMaxCheckedFrames;) {
      size_t got = module.read(kCheckRate, sizeof buffer / sizeof buffer[0], buffer);
      // The song has ended and no sample differed from zero.
      if (got == 0) return false;
      for (size_t i = 0; i < got; ++i)
        if (buffer[i] != 0) return true;
      done += static_cast<long>(got);
    }
    return true;  // silent this long: a quiet start, not an empty file
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace quelt::player
