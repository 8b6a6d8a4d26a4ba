// The one UTF-8 decoder, and the code page 437 text made with it.
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "machine/cp437.h"

namespace quelt {
namespace {

// One input and what a single DecodeUtf8 call at its start must report. The length counts only the
// bytes of that first character or broken piece, so text may go on after it: "A!" gives 1.
struct DecodeCase {
  const char* what;
  std::string text;
  Utf8Char::Status status;
  char32_t code;  // for kChar
  size_t length;
};

// Broken and truncated differ in whether more input could still complete the character. E2 94
// followed by Z is broken with length 2, which leaves Z to be decoded next; F0 9F 8E at the end of
// the text is truncated with length 3. E0 80 AF is broken after one byte, since 80 cannot follow
// E0.
TEST(Utf8, DecodesWellFormedCharactersAndMeasuresBrokenOnes) {
  using U = Utf8Char;
  const DecodeCase cases[] = {
      {"ASCII", "A!", U::kChar, U'A', 1},
      {"NUL is a character", std::string(1, '\0'), U::kChar, 0, 1},
      {"two bytes, lowest", "\xC2\x80", U::kChar, 0x80, 2},
      {"two bytes", "\xC3\xA9x", U::kChar, 0xE9, 2},
      {"three bytes, lowest", "\xE0\xA0\x80", U::kChar, 0x800, 3},
      {"three bytes", "\xE2\x94\x80", U::kChar, 0x2500, 3},
      {"last before the surrogates", "\xED\x9F\xBF", U::kChar, 0xD7FF, 3},
      {"four bytes, lowest", "\xF0\x90\x80\x80", U::kChar, 0x10000, 4},
      {"highest code", "\xF4\x8F\xBF\xBF", U::kChar, 0x10FFFF, 4},
      // Ill-formed: one maximal subpart at a time.
      {"stray continuation", "\x80\x80", U::kBroken, 0, 1},
      {"overlong two bytes", "\xC0\xAF", U::kBroken, 0, 1},
      {"overlong C1 lead", "\xC1\xBF", U::kBroken, 0, 1},
      {"overlong three bytes", "\xE0\x80\xAF", U::kBroken, 0, 1},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", U::kBroken, 0, 1},
      {"surrogate", "\xED\xA0\x80", U::kBroken, 0, 1},
      {"above U+10FFFF", "\xF4\x90\x80\x80", U::kBroken, 0, 1},
      {"lead F5", "\xF5\x80\x80\x80", U::kBroken, 0, 1},
      {"lead FF", "\xFF", U::kBroken, 0, 1},
      {"ASCII where a continuation belongs", "\xE2\x94Z", U::kBroken, 0, 2},
      {"new lead where a continuation belongs", "\xF0\x9F\xC3\xA9", U::kBroken, 0, 2},
      {"cut after the lead", "\xE2", U::kTruncated, 0, 1},
      {"cut inside four bytes", "\xF0\x9F\x8E", U::kTruncated, 0, 3},
  };
  for (const DecodeCase& c : cases) {
    const Utf8Char got = DecodeUtf8(c.text);
    EXPECT_EQ(got.status, c.status) << c.what;
    EXPECT_EQ(got.length, c.length) << c.what;
    // The code is compared for whole characters only; the 0 in the other rows is a filler.
    if (c.status == U::kChar) {
      EXPECT_EQ(static_cast<uint32_t>(got.code), static_cast<uint32_t>(c.code)) << c.what;
    }
  }
}

TEST(Utf8, EveryCodeEncodesAndDecodesBack) {
  for (char32_t code = 0; code <= 0x10FFFF; ++code) {
    // Surrogates have no UTF-8 form: the table above expects ED A0 80 to be broken, so they could
    // not come back.
    if (code >= 0xD800 && code <= 0xDFFF) continue;
    std::string bytes;
    AppendUtf8(bytes, code);
    const Utf8Char got = DecodeUtf8(bytes);
    ASSERT_EQ(got.status, Utf8Char::kChar) << std::hex << static_cast<uint32_t>(code);
    ASSERT_EQ(static_cast<uint32_t>(got.code), static_cast<uint32_t>(code));
    // The decoder must use up all the bytes AppendUtf8 wrote, none left over.
    ASSERT_EQ(got.length, bytes.size()) << std::hex << static_cast<uint32_t>(code);
  }
}

TEST(Utf8, TextToCodePage437) {
  const struct {
    const char* what;
    std::string utf8;
    // Replaces each control character below U+0020 and DEL in these cases; U+009B and broken
    // pieces become '?' whatever is given here.
    char control;
    std::string cp437;
  } cases[] = {
      {"characters the code page has", "caf\xC3\xA9 \xE2\x94\x80", '?', "caf\x82 \xC4"},
      {"one it lacks", "\xF0\x9F\x8E\xB5!", '?', "?!"},
      {"controls as asked", "a\tb\x7f\x1b", ' ', "a b  "},
      {"C1 controls are lacked", "\xC2\x9B", ' ', "?"},
      {"each broken subpart one '?'", "\xE2\x94Z\xC0\xAF", ' ', "?Z??"},
      {"a cut character at the end", "ok\xF0\x9F\x8E", ' ', "ok?"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToCp437(c.utf8, c.control), c.cp437) << c.what;
}

}  // namespace
}  // namespace quelt
