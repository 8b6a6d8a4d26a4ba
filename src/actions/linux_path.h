// Directory texts typed as Linux paths.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quelt {

// The host path (UTF-8) a directory text of code page 437 names when it is typed
// as a Linux path: it starts with '/', or is "~" or starts with "~/", '~' being
// the home directory named by HOME. Empty when HOME names no absolute path; none
// for any other text, which is a DOS path ("~TMP" is a DOS name).
std::optional<std::string> LinuxPathOf(std::string_view text);

}  // namespace quelt
