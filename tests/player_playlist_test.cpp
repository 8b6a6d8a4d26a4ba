// The player's list of files: the order they play in, the moves of the next and
// previous keys at both ends, files passed over, and a shuffle that plays every
// file once.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "player/playlist.h"

namespace quelt::player {
namespace {

// The files given in the order a list plays them, moving on from each to the next.
std::vector<size_t> PlayOrder(Playlist list) {
  std::vector<size_t> order;
  for (; !list.Ended(); list.Next()) order.push_back(list.File());
  return order;
}

TEST(PlayerPlaylist, PlaysTheFilesInTheOrderGivenAndCountsThemOnTheTitle) {
  Playlist list(3);
  EXPECT_EQ(PlayOrder(list), (std::vector<size_t>{0, 1, 2}));
  std::vector<std::string> labels;
  for (; !list.Ended(); list.Next()) labels.push_back(list.Label());
  EXPECT_EQ(labels, (std::vector<std::string>{"file 1/3", "file 2/3", "file 3/3"}));
  // Past the end nothing moves on, and a single file has no count to show.
  list.Next();
  EXPECT_TRUE(list.Ended());
  EXPECT_EQ(Playlist(1).Label(), "");
  EXPECT_TRUE(Playlist(0).Ended());
}

// Each step's keys, and the place the play is at after each key ('n' next, 'p'
// previous, 'x' the file there cannot be played; -1: the list has ended).
TEST(PlayerPlaylist, KeysAndFilesPassedOverMoveThroughTheList) {
  struct Case {
    const char* what;
    size_t count;
    std::string keys;
    std::vector<int> places;
  };
  const Case cases[] = {
      {"n and p step by one", 3, "nnpp", {1, 2, 1, 0}},
      {"p on the first file stays there (it starts again)", 3, "ppnp", {0, 0, 1, 0}},
      {"n on the last ends the list", 3, "nnn", {1, 2, -1}},
      {"n on a single file ends it", 1, "n", {-1}},
      {"the first cannot be played: the second plays", 3, "x", {1}},
      {"p stays on the first that can be played", 3, "xpp", {1, 1, 1}},
      {"n and p step over a file passed over", 4, "nxnpp", {1, 2, 3, 2, 0}},
      {"after p a file passed over moves back again", 3, "nnpx", {1, 2, 1, 0}},
      {"with nothing before, it moves on instead", 3, "nppx", {1, 0, 0, 1}},
      {"the last passed over ends the list", 2, "nx", {1, -1}},
      {"every file passed over ends the list", 3, "xxx", {1, 2, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Playlist list(c.count);
    std::vector<int> places;
    for (char key : c.keys) {
      if (key == 'n') list.Next();
      if (key == 'p') list.Previous();
      if (key == 'x') list.PassOver();
      places.push_back(list.Ended() ? -1 : static_cast<int>(list.Place()));
    }
    EXPECT_EQ(places, c.places);
  }
}

// A shuffled list plays every file once, whatever the seed, and the seeds give
// many orders (not the order given each time, nor one fixed order).
TEST(PlayerPlaylist, ShufflePlaysEveryFileOnceInOrdersThatDiffer) {
  for (size_t count : {0u, 1u, 2u, 5u, 200u}) {
    SCOPED_TRACE(count);
    std::vector<size_t> every(count);
    std::iota(every.begin(), every.end(), size_t{0});
    for (uint64_t seed = 0; seed < 50; ++seed) {
      std::vector<size_t> order = PlayOrder(Playlist::Shuffled(count, seed));
      std::sort(order.begin(), order.end());
      ASSERT_EQ(order, every) << "seed " << seed;
    }
  }
  std::set<std::vector<size_t>> orders;
  int given = 0;
  for (uint64_t seed = 0; seed < 100; ++seed) {
    const std::vector<size_t> order = PlayOrder(Playlist::Shuffled(5, seed));
    orders.insert(order);
    given += order == std::vector<size_t>{0, 1, 2, 3, 4};
  }
  // 120 orders of 5 files: 100 seeds give far more than 20 of them, and the
  // order given about once.
  EXPECT_GE(orders.size(), 40u);
  EXPECT_LE(given, 5);
  // The title counts places in the order played, not the files' places given.
  Playlist shuffled = Playlist::Shuffled(3, 7);
  shuffled.Next();
  EXPECT_EQ(shuffled.Label(), "file 2/3");
}

}  // namespace
}  // namespace quelt::player
