// QUELT.CFG: one 61-byte record in ConfigDir holding PlayerOptions (a length byte
// 0-60, then the characters).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quelt {

constexpr size_t kConfigRecordSize = 61;
constexpr size_t kMaxPlayerOptions = 60;

// ConfigDir followed by "\QUELT.CFG" (a root is joined without doubling the backslash).
std::string ConfigPath();
// The options held by a record of which got bytes could be read: never more than
// the record holds and never more than 60 characters, and nothing from the first
// control character (0x00-0x1F, 0x7F) on.
std::string DecodeConfigRecord(const uint8_t* record, size_t got);
void EncodeConfigRecord(std::string_view options, uint8_t (&record)[kConfigRecordSize]);
// Reads PlayerOptions from record 1. False when the file could not be opened or
// nothing could be read from it (options is then empty).
bool ReadPlayerOptions(std::string& options);

}  // namespace quelt
