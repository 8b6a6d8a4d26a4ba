// Directory texts typed as Linux paths: recognised by their first characters,
// with '~' as the home directory.
#include "actions/linux_path.h"

#include <cstdlib>

#include "machine/cp437.h"

namespace quelt {

std::optional<std::string> LinuxPathOf(std::string_view text) {
  if (text.starts_with('/')) return Cp437ToUtf8(text);
  if (text != "~" && !text.starts_with("~/")) return std::nullopt;
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return std::string();
  return std::string(home) + Cp437ToUtf8(text.substr(1));
}

}  // namespace quelt
