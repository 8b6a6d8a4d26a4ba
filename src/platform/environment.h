// The host environment as the DOS "get environment variable" service shows it.
#pragma once

#include <string>
#include <string_view>

namespace quelt {

// The value of a host environment variable, or "" when unset. COMSPEC, when the
// host has none, names the bundled command interpreter by its DOS path.
std::string HostEnvironmentVariable(std::string_view name);

}  // namespace quelt
