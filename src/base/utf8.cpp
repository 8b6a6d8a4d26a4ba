#include "base/utf8.h"

#include <cstdint>

namespace quelt {

namespace {

// What a lead byte starts: the sequence's length, the bits the lead carries and
// the range of the second byte (narrower after E0, ED, F0 and F4, which rules out
// overlong forms, surrogates and codes above U+10FFFF). Length 0: no sequence.
struct Lead {
  size_t length;
  uint8_t bits;
  uint8_t second_low;
  uint8_t second_high;
};

Lead LeadOf(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x1F, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0x0F, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x0F, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x0F, 0x80, 0xBF};
  if (lead == 0xF0) return {4, 0x07, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x07, 0x80, 0xBF};
  if (lead == 0xF4) return {4, 0x07, 0x80, 0x8F};
  return {0, 0, 0, 0};
}

}  // namespace

Utf8Char DecodeUtf8(std::string_view text) {
  const uint8_t lead_byte = static_cast<uint8_t>(text[0]);
  if (lead_byte < 0x80) return {Utf8Char::kChar, lead_byte, 1};
  const Lead lead = LeadOf(lead_byte);
  if (lead.length == 0) return {Utf8Char::kBroken, 0, 1};
  char32_t code = lead_byte & lead.bits;
  for (size_t i = 1; i < lead.length; ++i) {
    if (i >= text.size()) return {Utf8Char::kTruncated, 0, i};
    const uint8_t next = static_cast<uint8_t>(text[i]);
    const uint8_t low = i == 1 ? lead.second_low : 0x80;
    const uint8_t high = i == 1 ? lead.second_high : 0xBF;
    if (next < low || next > high) return {Utf8Char::kBroken, 0, i};
    code = code << 6 | (next & 0x3F);
  }
  return {Utf8Char::kChar, code, lead.length};
}

void AppendUtf8(std::string& out, char32_t ch) {
  if (ch < 0x80) {
    out.push_back(static_cast<char>(ch));
  } else if (ch < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (ch >> 6)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else if (ch < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (ch >> 12)));
    out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (ch >> 18)));
    out.push_back(static_cast<char>(0x80 | ((ch >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  }
}

}  // namespace quelt
