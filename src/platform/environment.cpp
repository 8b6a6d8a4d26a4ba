// Placeholder until the bundled command interpreter is found beside the program.
#include "platform/environment.h"

#include <cstdlib>

namespace quelt {

std::string HostEnvironmentVariable(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value ? value : "";
}

}  // namespace quelt
