// UTF-8: the one decoder of the shell and the player, and the encoder.
//
// Only well-formed characters are decoded: no overlong form, no surrogate,
// nothing above U+10FFFF. An ill-formed stretch is reported as the Unicode
// standard counts it, one maximal subpart at a time: the longest start of a
// well-formed sequence, or one byte when the byte can start none.
//
// Folder src/base: uses no other folder of src.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quelt {

struct Utf8Char {
  enum Status : unsigned char {
    kChar,       // a character: code, in length bytes (1 for ASCII)
    kBroken,     // length bytes (at least 1) that are no character
    kTruncated,  // the text ends after length bytes, inside a character
  };
  Status status = kBroken;
  char32_t code = 0;
  size_t length = 0;
};

// The character at the start of text, which is not empty.
Utf8Char DecodeUtf8(std::string_view text);

// Appends ch as UTF-8.
void AppendUtf8(std::string& out, char32_t ch);

}  // namespace quelt
