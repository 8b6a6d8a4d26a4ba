// Host text made safe for a terminal line: every control, C1 control and byte of
// ill-formed UTF-8 shown as \xNN, printable UTF-8 kept.
#include "terminal_link/terminal_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quelt {
namespace {

TEST(TerminalSafeText, ReplacesEveryControlAndIllFormedByte) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"song.mod", "song.mod"},
      {"A:\\MUSIC\\Two words.MOD", "A:\\MUSIC\\Two words.MOD"},
      {"caf\xc3\xa9 \xe2\x99\xaa \xf0\x9f\x8e\xb5", "caf\xc3\xa9 \xe2\x99\xaa \xf0\x9f\x8e\xb5"},
      // C0 controls and DEL
      {"x \x1b]0;PWNED\x07 y.mod", "x \\x1B]0;PWNED\\x07 y.mod"},
      {"esc\x1b[2J", "esc\\x1B[2J"},
      {"a\rb\nc\td", "a\\x0Db\\x0Ac\\x09d"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"del\x7f", "del\\x7F"},
      // C1 controls in UTF-8 (U+0080, U+009B CSI, U+009F) and the first character after them
      {"\xc2\x80\xc2\x9b\xc2\x9f\xc2\xa0", "\\xC2\\x80\\xC2\\x9B\\xC2\\x9F\xc2\xa0"},
      // bytes 0x80-0x9F on their own (C1 of an 8-bit terminal)
      {"\x9b"
       "31m\x90",
       "\\x9B31m\\x90"},
      // ill-formed UTF-8: stray continuation, cut sequences, overlong forms,
      // surrogates, above U+10FFFF, bytes that never occur
      {"\xbf", "\\xBF"},
      {"cut\xe2\x82", "cut\\xE2\\x82"},
      {"\xe2\x82x", "\\xE2\\x82x"},
      {"\xc0\xaf\xc1\xbf", "\\xC0\\xAF\\xC1\\xBF"},
      {"\xe0\x80\xaf", "\\xE0\\x80\\xAF"},
      {"\xf0\x80\x80\xaf", "\\xF0\\x80\\x80\\xAF"},
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},
      {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"\xf5\xfe\xff", "\\xF5\\xFE\\xFF"},
      // the largest code points of each length stay
      {"\xdf\xbf\xef\xbf\xbd\xf4\x8f\xbf\xbf", "\xdf\xbf\xef\xbf\xbd\xf4\x8f\xbf\xbf"},
  };
  for (const Case& c : cases) EXPECT_EQ(TerminalSafeText(c.in), c.out) << "input: " << c.in;
}

TEST(TerminalSafeText, NoByteOfAnyInputComesOutAsAControl) {
  // Every byte value, alone and after each lead byte of a multi-byte sequence.
  for (int lead = 0; lead < 256; ++lead) {
    for (int next = 0; next < 256; ++next) {
      const std::string in = {static_cast<char>(lead), static_cast<char>(next)};
      const std::string out = TerminalSafeText(in);
      for (size_t i = 0; i < out.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(out[i]);
        ASSERT_FALSE(c < 0x20 || c == 0x7F) << lead << " " << next;
        if (c == 0xC2 && i + 1 < out.size()) {
          ASSERT_FALSE(static_cast<unsigned char>(out[i + 1]) <= 0x9F) << lead << " " << next;
        }
      }
    }
  }
}

}  // namespace
}  // namespace quelt
