// Checks on the bytes a program sends to a terminal: that no text from outside
// (a file name, a module's title) reaches it as a control.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace quelt::testing {

inline std::string Hex(std::string_view bytes) {
  std::string out;
  char buffer[4];
  for (unsigned char c : bytes) {
    std::snprintf(buffer, sizeof buffer, "%02X ", c);
    out += buffer;
  }
  return out;
}

// Where the bytes sent to the terminal hold something other than printable
// UTF-8 and well-formed escape sequences of the kinds the renderer and the
// terminal session send (CSI sequences, ESC = and ESC >, CAN, and the start's
// questions for a setting, DECRQSS: ESC P $ q, printable bytes, ESC \); empty
// when nowhere.
// With `line_ends`, CR and LF are taken too: the lines a program prints.
inline std::string ControlFault(std::string_view out, bool line_ends = false) {
  const size_t n = out.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = static_cast<unsigned char>(out[i]);
    const auto fault = [&](const char* what) {
      return std::string(what) + " at byte " + std::to_string(i) + ": " +
             Hex(out.substr(i > 8 ? i - 8 : 0, 24));
    };
    if (c == 0x1B) {
      if (i + 1 >= n) return fault("a lone ESC");
      const char kind = out[i + 1];
      if (kind == '=' || kind == '>') {
        i += 2;
        continue;
      }
      if (kind == 'P' && out.substr(i + 2, 2) == "$q") {
        size_t j = i + 4;
        while (j < n && out[j] >= 0x20 && out[j] <= 0x7E) ++j;
        if (out.substr(j, 2) != "\x1b\\") return fault("an unfinished setting question");
        i = j + 2;
        continue;
      }
      if (kind != '[') return fault("an escape sequence that is no CSI");
      size_t j = i + 2;
      while (j < n && out[j] >= 0x30 && out[j] <= 0x3F) ++j;
      while (j < n && out[j] >= 0x20 && out[j] <= 0x2F) ++j;
      if (j >= n || out[j] < 0x40 || out[j] > 0x7E) return fault("an unfinished CSI");
      i = j + 1;
      continue;
    }
    if (c == 0x18 || (line_ends && (c == '\r' || c == '\n'))) {
      // CAN cancels a sequence before the terminal is given back
      ++i;
      continue;
    }
    if (c < 0x20 || c == 0x7F) return fault("a control byte");
    if (c < 0x80) {
      ++i;
      continue;
    }
    const size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (c >= 0xF5 || length == 0 || i + length > n) return fault("invalid UTF-8");
    uint32_t code = c & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    for (size_t k = 1; k < length; ++k) {
      const unsigned char cont = static_cast<unsigned char>(out[i + k]);
      if ((cont & 0xC0) != 0x80) return fault("invalid UTF-8");
      code = (code << 6) | (cont & 0x3F);
    }
    if (code >= 0x80 && code <= 0x9F) return fault("a C1 control");
    i += length;
  }
  return "";
}

}  // namespace quelt::testing
