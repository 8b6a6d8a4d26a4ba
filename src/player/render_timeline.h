// What was rendered when: the song's position at the first frame of each piece
// the sound device was given, by the frame's index in the device's stream. The
// device holds what it was given for a while before it is heard (a second and
// more with a large buffer), so the screen shows the entry of the frame heard
// now, not where the render is; and a change made to the song goes back to the
// moment of the first frame the device can still replace.
#pragma once

#include <cstdint>
#include <deque>

#include "player/song.h"

namespace quelt::player {

class RenderTimeline {
 public:
  struct Entry {
    int64_t frame = 0;  // the piece's first frame
    SongPosition position;
    SongMoment moment;
  };

  // A piece starts at `frame`: what was recorded from there on was replaced.
  void Record(int64_t frame, SongPosition position, SongMoment moment);
  // The entry of the piece that holds `frame`: the last one that starts at or
  // before it, or the first one for a frame before all of them; null while
  // nothing is recorded.
  const Entry* At(int64_t frame) const;
  // Drops the entries of pieces wholly before `frame`, which will not be heard
  // again; the one that holds it stays.
  void Forget(int64_t frame);
  size_t Size() const { return entries_.size(); }

 private:
  std::deque<Entry> entries_;  // by frame, each after the one before
};

}  // namespace quelt::player
