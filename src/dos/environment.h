// The host environment as the DOS "get environment variable" service shows it,
// and the programs installed with QUELT.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quelt {

// The value of a host environment variable, or "" when unset. COMSPEC, when the
// host has none, names the bundled command interpreter by a DOS path that a
// program path may hold (ProgramDosPath), however deep it is installed.
std::string HostEnvironmentVariable(std::string_view name);

// The host path of the bundled command interpreter, quelt-command, when it is
// there and executable: in the helper directory the build was configured with
// (QUELT_HELPER_DIR, relative to the running program's directory), else beside
// the running program (the build directory, or where QUELT is installed).
std::optional<std::string> BundledCommandInterpreter();

// quelt-command in helper_dir (absolute, or relative to program_dir; empty:
// program_dir itself), else in program_dir, when it is there and executable.
std::optional<std::string> FindHelper(const std::string& program_dir, std::string_view helper_dir);

// The host path of the player installed with QUELT, the `dmp` beside the running
// program, when it is there and executable.
std::optional<std::string> InstalledPlayer();

// The host directory the running program was started from (where it is
// installed), without a trailing slash; empty when it cannot be told.
std::string ProgramDirectory();

}  // namespace quelt
