#include "state/globals.h"

namespace quelt {

std::string StartDir;
std::string WorkDir;
std::string FileMask = "*.*";
uint8_t TaggedCount = 0;
std::string ConfigDir;
std::string PlayerDir;

const std::string_view kProgramName = "QUELT";
const std::string_view kProgramVersion = QUELT_VERSION;

void KeepAtMost(std::string& text, size_t capacity) {
  if (text.size() > capacity) text.resize(capacity);
}

}  // namespace quelt
