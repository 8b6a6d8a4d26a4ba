// The host environment, with the bundled command interpreter as the default
// COMSPEC.
#include "dos/environment.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "dos/dos.h"

namespace quelt {

std::optional<std::string> BundledCommandInterpreter() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return std::nullopt;
  std::string path(self, static_cast<size_t>(n));
  path = path.substr(0, path.rfind('/') + 1) + "quelt-command";
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(path.c_str(), X_OK) != 0)
    return std::nullopt;
  return path;
}

std::string HostEnvironmentVariable(std::string_view name) {
  std::string key(name);
  if (const char* value = std::getenv(key.c_str())) return value;
  if (key == "COMSPEC") {
    // Worked out at each call: the DOS path depends on the drives as they are set up now.
    std::optional<std::string> host = BundledCommandInterpreter();
    std::optional<std::string> dos = host ? DosPathOf(*host) : std::nullopt;
    return dos ? *dos : std::string();
  }
  return std::string();
}

}  // namespace quelt
