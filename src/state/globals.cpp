/*
 * Holds the shell's shared strings and tag count, plus two length limiters: one cuts in place, the
 * other returns a marked copy.
 */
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
  // Without this check, resize would pad shorter text with NUL characters.
  if (text.size() > capacity) text.resize(capacity);
}

std::string ShortenedText(std::string_view text, size_t width) {
  constexpr std::string_view kCut = "...";
  if (text.size() <= width) return std::string(text);
  // Width 2 gives ".."; the unsigned subtraction below would wrap around there.
  if (width <= kCut.size()) return std::string(kCut.substr(0, width));
  std::string cut(text.substr(0, width - kCut.size()));
  cut += kCut;
  return cut;
}

}  // namespace quelt
