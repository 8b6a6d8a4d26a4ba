// The shell's global state, alive for the whole run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quelt {

constexpr size_t kDirCapacity = 60;   // StartDir, WorkDir, PlayerOptions
constexpr size_t kMaskCapacity = 12;  // FileMask

extern std::string StartDir;  // at most 60 characters; the directory QUELT was started in
extern std::string WorkDir;   // at most 60 characters; the listed directory
extern std::string FileMask;  // at most 12 characters
extern uint8_t TaggedCount;

// The program's own folders, as DOS paths. QUELT.CFG lives in ConfigDir; the file
// named DMP in PlayerDir is the player, and with PlayerDir empty (or no DMP
// there) the player is the dmp installed beside QUELT. Neither is ever the
// directory QUELT merely happens to be started in, unless the user named it so.
extern std::string ConfigDir;
extern std::string PlayerDir;

// The program's name, version and credit, as the title lines show them.
extern const std::string_view kProgramName;     // "QUELT"
extern const std::string_view kProgramVersion;  // "1.1"

// Cuts text to capacity characters, as assigning to a fixed-size text does.
void KeepAtMost(std::string& text, size_t capacity);

// text as it is when it has at most width characters; otherwise cut so that it
// ends in "..." within width characters, which shows that it was shortened.
std::string ShortenedText(std::string_view text, size_t width);

}  // namespace quelt
