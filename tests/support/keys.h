// What a terminal (xterm, with the cursor keys in their application mode where
// it says so) sends for the keys the end-to-end tests type.
#pragma once

namespace quelt::testing {

inline constexpr const char* kKeyF1 = "\x1bOP";
inline constexpr const char* kKeyF2 = "\x1bOQ";
inline constexpr const char* kKeyF3 = "\x1bOR";
inline constexpr const char* kKeyF4 = "\x1bOS";
inline constexpr const char* kKeyF5 = "\x1b[15~";
inline constexpr const char* kKeyF6 = "\x1b[17~";
inline constexpr const char* kKeyF7 = "\x1b[18~";
inline constexpr const char* kKeyF9 = "\x1b[20~";  // no action anywhere
inline constexpr const char* kKeyUp = "\x1b[A";
inline constexpr const char* kKeyDown = "\x1b[B";
inline constexpr const char* kKeyRight = "\x1b[C";
inline constexpr const char* kKeyLeft = "\x1b[D";
inline constexpr const char* kKeyPgUp = "\x1b[5~";
inline constexpr const char* kKeyPgDn = "\x1b[6~";
inline constexpr const char* kKeyHome = "\x1bOH";  // in the cursor keys' application mode
inline constexpr const char* kKeyEnd = "\x1bOF";
inline constexpr const char* kKeyEsc = "\x1b";
inline constexpr const char* kKeyEnter = "\r";
inline constexpr const char* kKeyCtrlZ = "\x1a";
inline constexpr const char* kKeyAltD =
    "\x1b"
    "d";
inline constexpr const char* kKeyAltP =
    "\x1b"
    "P";

}  // namespace quelt::testing
