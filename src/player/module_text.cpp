#include "player/module_text.h"

#include <cstdint>

#include "machine/cp437.h"

namespace quelt::player {

namespace {

// The characters of U+0080-U+00FF in a UTF-8 text: two bytes, C2 or C3 first.
bool Latin1At(std::string_view text, size_t at, uint8_t& byte) {
  if (at + 1 >= text.size()) return false;
  const uint8_t lead = static_cast<uint8_t>(text[at]);
  const uint8_t next = static_cast<uint8_t>(text[at + 1]);
  if ((lead != 0xC2 && lead != 0xC3) || (next & 0xC0) != 0x80) return false;
  byte = static_cast<uint8_t>((lead & 0x03) << 6 | (next & 0x3F));
  return true;
}

// A byte that, read as ISO 8859-1, is a letter or sign nobody writes in a name,
// but in code page 437 a shade, block or frame piece.
bool Cp437Picture(uint8_t byte) {
  return (byte >= 0xB0 && byte <= 0xBF) || byte == 0xDB || byte == 0xDD || byte == 0xDE;
}

}  // namespace

bool AmigaTextFormat(std::string_view type) {
  for (std::string_view amiga : {"mod", "stk", "m15", "med", "okt", "digi", "dbm"})
    if (type == amiga) return true;
  return false;
}

std::string AmigaTextAsWritten(std::string_view utf8) {
  bool picture = false;
  for (size_t i = 0; i < utf8.size() && !picture; ++i) {
    uint8_t byte = 0;
    picture = Latin1At(utf8, i, byte) && Cp437Picture(byte);
  }
  if (!picture) return std::string(utf8);
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    uint8_t byte = 0;
    if (Latin1At(utf8, i, byte)) {
      out += Cp437ToUtf8(std::string_view(reinterpret_cast<const char*>(&byte), 1));
      ++i;
    } else {
      out += utf8[i];
    }
  }
  return out;
}

}  // namespace quelt::player
