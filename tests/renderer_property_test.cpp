// The renderer against random screens: runs of random frames at random sizes
// and profiles, each frame read back through a terminal emulator and compared
// with its grid cell by cell (tests/support/render_check.h). The fuzz target
// fuzz/renderer_fuzz.cpp drives the same check from its own inputs.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "support/render_check.h"

namespace quelt {
namespace {

TEST(RendererProperty, RandomFramesShowTheirGrids) {
  // Fixed seeds, so a failure names a run that can be repeated.
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(64 + random() % 700);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    const std::string fault = testing::CheckRandomFrames(bytes.data(), bytes.size());
    ASSERT_EQ(fault, "") << "seed " << seed;
  }
}

}  // namespace
}  // namespace quelt
