/*
 * Keeps entries in strictly rising frame order, as Record drops those at or after the new frame
 * before it appends, so At and Forget can find a piece by binary search.
 */
#include "player/render_timeline.h"

#include <algorithm>
#include <utility>

namespace quelt::player {

namespace {

// The first entry that starts after `frame`.
template <typename Entries>
auto FirstAfter(Entries& entries, int64_t frame) {
  return std::upper_bound(entries.begin(), entries.end(), frame,
                          [](int64_t f, const RenderTimeline::Entry& e) { return f < e.frame; });
}

}  // namespace

void RenderTimeline::Record(int64_t frame, SongPosition position, SongMoment moment) {
  while (!entries_.empty() && entries_.back().frame >= frame) entries_.pop_back();
  entries_.push_back(Entry{frame, std::move(position), moment});
}

const RenderTimeline::Entry* RenderTimeline::At(int64_t frame) const {
  if (entries_.empty()) return nullptr;
  auto after = FirstAfter(entries_, frame);
  // With pieces at 0, 100 and 200, frame 150 finds 200 and steps back to 100. The pointer is good
  // until Record or Forget drops that entry.
  return after == entries_.begin() ? &entries_.front() : &*std::prev(after);
}

void RenderTimeline::Forget(int64_t frame) {
  auto after = FirstAfter(entries_, frame);
  // Also taken when nothing is recorded: std::prev must not step back from begin().
  if (after == entries_.begin()) return;
  entries_.erase(entries_.begin(), std::prev(after));
}

}  // namespace quelt::player
