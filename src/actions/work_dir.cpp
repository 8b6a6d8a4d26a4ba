#include "actions/work_dir.h"

#include <optional>
#include <string>

#include "platform/dos.h"
#include "shell/globals.h"

namespace quelt {

namespace {

// The host directory of a DOS directory; "C:" (a root as WorkDir keeps it)
// stands for "C:\".
std::optional<std::string> HostDirectoryOf(std::string dos_dir) {
  if (dos_dir.size() == 2 && dos_dir[1] == ':') dos_dir += '\\';
  return HostPathOf(dos_dir);
}

}  // namespace

bool CurrentDirIsWorkDir() {
  const std::optional<std::string> work = HostDirectoryOf(WorkDir);
  return work.has_value() && work == HostDirectoryOf(GetCurrentDir());
}

}  // namespace quelt
