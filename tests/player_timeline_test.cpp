// The record of what was rendered when: the entry of the frame heard, after the
// device replaced what it held, and after old entries are forgotten.
#include <gtest/gtest.h>

#include "player/render_timeline.h"

namespace quelt::player {
namespace {

// An entry told by its row, which is set to the frame it was recorded at.
void Record(RenderTimeline& timeline, int64_t frame) {
  SongPosition position;
  position.row = static_cast<int>(frame);
  timeline.Record(frame, position, SongMoment{0, 0, static_cast<double>(frame)});
}

int RowAt(const RenderTimeline& timeline, int64_t frame) {
  const RenderTimeline::Entry* entry = timeline.At(frame);
  return entry == nullptr ? -1 : entry->position.row;
}

TEST(PlayerTimeline, TheFrameHeardFindsThePieceThatHoldsIt) {
  RenderTimeline timeline;
  EXPECT_EQ(timeline.At(0), nullptr);
  for (int64_t frame : {0, 100, 200}) Record(timeline, frame);
  const std::pair<int64_t, int> cases[] = {
      {-5, 0}, {0, 0}, {99, 0}, {100, 100}, {150, 100}, {200, 200}, {100000, 200},
  };
  for (const auto& [frame, row] : cases) EXPECT_EQ(RowAt(timeline, frame), row) << frame;
}

// The device renders again from a frame it still holds: what was recorded from
// there on is gone, the new pieces take its place.
TEST(PlayerTimeline, AReplacementTakesThePlaceOfWhatFollowedIt) {
  RenderTimeline timeline;
  for (int64_t frame : {0, 100, 200, 300}) Record(timeline, frame);
  Record(timeline, 150);
  Record(timeline, 250);
  EXPECT_EQ(timeline.Size(), 4u);
  EXPECT_EQ(RowAt(timeline, 120), 100);
  EXPECT_EQ(RowAt(timeline, 180), 150);
  EXPECT_EQ(RowAt(timeline, 220), 150);
  EXPECT_EQ(RowAt(timeline, 400), 250);
  EXPECT_DOUBLE_EQ(timeline.At(260)->moment.seconds, 250);
}

// Forgetting keeps the piece that holds the frame, and what follows it.
TEST(PlayerTimeline, ForgettingKeepsThePieceHeard) {
  RenderTimeline timeline;
  for (int64_t frame : {0, 100, 200, 300}) Record(timeline, frame);
  timeline.Forget(-10);
  EXPECT_EQ(timeline.Size(), 4u);
  timeline.Forget(250);
  EXPECT_EQ(timeline.Size(), 2u);
  EXPECT_EQ(RowAt(timeline, 250), 200);
  EXPECT_EQ(RowAt(timeline, 0), 200);  // before all of them: the first
  timeline.Forget(1000);
  EXPECT_EQ(timeline.Size(), 1u);
  EXPECT_EQ(RowAt(timeline, 1000), 300);
}

}  // namespace
}  // namespace quelt::player
