// The files named on the command line as the player plays them: in the order
// given or shuffled, each once, and where the play is among them. The keys move
// to the next and the previous file; a file that cannot be played is passed over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quelt::player {

class Playlist {
 public:
  // `count` files in the order given; the first one plays.
  explicit Playlist(size_t count);
  // The same files in a random order drawn from `seed`: every file once.
  static Playlist Shuffled(size_t count, uint64_t seed);

  size_t Count() const { return order_.size(); }
  // Past the last file: nothing is left to play.
  bool Ended() const { return place_ >= order_.size(); }
  // Where the play is in the order (from 0), and which of the files given
  // (their index on the command line) plays there; only while not Ended().
  size_t Place() const { return place_; }
  size_t File() const { return order_[place_]; }

  // On to the next file not passed over; after the last one the list has Ended.
  void Next();
  // Back to the nearest earlier file not passed over; where there is none (the
  // first file plays) the place stays, and that file starts again.
  void Previous();
  // The file at the place cannot be played: it is passed over from now on, and
  // the play goes on the way it last moved (back, or when nothing is left
  // before it, on to the next file).
  void PassOver();

  // What the title line shows: "file 2/3"; empty for a single file.
  std::string Label() const;

 private:
  std::vector<size_t> order_;
  std::vector<bool> passed_over_;  // by place
  size_t place_ = 0;
  bool backward_ = false;  // the last move went back
};

}  // namespace quelt::player
