// The host environment as the DOS "get environment variable" service shows it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quelt {

// The value of a host environment variable, or "" when unset. COMSPEC, when the
// host has none, names the bundled command interpreter by its DOS path.
std::string HostEnvironmentVariable(std::string_view name);

// The host path of the bundled command interpreter, quelt-command, found beside
// the running program (the build directory, or the bin directory QUELT is
// installed in), when it is there and executable.
std::optional<std::string> BundledCommandInterpreter();

}  // namespace quelt
