#include "terminal_link/terminal_text.h"

#include <cstdint>

#include "base/utf8.h"

namespace quelt {

namespace {

void AppendEscaped(std::string& out, uint8_t byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

// The length of the well-formed UTF-8 sequence of a printable character at the
// start of `text` (1 for printable ASCII), or 0 when its first byte is to be
// escaped: a control, a C1 control, or a byte of no well-formed character.
size_t PrintableSequenceLength(std::string_view text) {
  const Utf8Char ch = DecodeUtf8(text);
  if (ch.status != Utf8Char::kChar) return 0;
  if (ch.code < 0x20 || (ch.code >= 0x7F && ch.code <= 0x9F)) return 0;
  return ch.length;
}

}  // namespace

std::string TerminalSafeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const size_t length = PrintableSequenceLength(text);
    if (length == 0) {
      AppendEscaped(out, static_cast<uint8_t>(text[0]));
      text.remove_prefix(1);
    } else {
      out.append(text.substr(0, length));
      text.remove_prefix(length);
    }
  }
  return out;
}

}  // namespace quelt
