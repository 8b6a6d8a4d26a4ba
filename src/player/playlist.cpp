/*
 * Keeps a fixed order of file indexes and a place in it; unplayable files are flagged by place, so
 * moves skip them without renumbering.
 */
#include "player/playlist.h"

#include <algorithm>
#include <numeric>
#include <random>

namespace quelt::player {

Playlist::Playlist(size_t count) : order_(count), passed_over_(count, false) {
  std::iota(order_.begin(), order_.end(), size_t{0});
}

Playlist Playlist::Shuffled(size_t count, uint64_t seed) {
  Playlist list(count);
  std::mt19937_64 random(seed);
  std::shuffle(list.order_.begin(), list.order_.end(), random);
  return list;
}

void Playlist::Next() {
  backward_ = false;
  if (Ended()) return;
  do {
    ++place_;
  } while (!Ended() && passed_over_[place_]);
}

void Playlist::Previous() {
  backward_ = true;
  // In an ended list of 3, the search starts at place 3 and tries 2 first.
  for (size_t place = std::min(place_, order_.size()); place > 0; --place) {
    if (!passed_over_[place - 1]) {
      place_ = place - 1;
      return;
    }
  }
}

void Playlist::PassOver() {
  if (Ended()) return;
  passed_over_[place_] = true;
  const size_t from = place_;
  if (backward_) {
    Previous();
    if (place_ != from) return;
  }
  // Going back found nothing, so Next moves on and clears backward_; further failures then also go
  // forward.
  Next();
}

std::string Playlist::Label() const {
  if (Count() < 2) return "";
  return "file " + std::to_string(std::min(place_, Count() - 1) + 1) + "/" +
         std::to_string(Count());
}

}  // namespace quelt::player
