// Random screens through the terminal renderer, read back through a terminal
// emulator (tests/support/render_check.h): the input decides the profile, the
// sizes and one change a frame; every frame must show its grid, and showing it
// again must cost nothing. The randomized test renderer_property_test runs the
// same check on inputs of its own.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/render_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string fault = quelt::testing::CheckRandomFrames(data, size);
  if (!fault.empty()) {
    fprintf(stderr, "renderer: %s\n", fault.c_str());
    abort();
  }
  return 0;
}
