#include "actions/work_dir.h"

#include <optional>
#include <string>

#include "dos/dos.h"
#include "state/globals.h"

namespace quelt {

std::string DirectoryPath(const std::string& dir) {
  if (dir.size() == 2 && dir[1] == ':') return dir + '\\';
  return dir;
}

std::string JoinDosPath(const std::string& dir, std::string_view name) {
  std::string path = dir;
  if (path.empty() || path.back() != '\\') path += '\\';
  path += name;
  return path;
}

uint16_t ChangeToDirectory(const std::string& dir) {
  return ChangeDir(DirectoryPath(dir));
}

bool CurrentDirIsWorkDir() {
  const std::optional<std::string> work = HostPathOf(DirectoryPath(WorkDir));
  // The process must also still sit in that directory: one moved away and made
  // anew under the same path is another directory, whose names are not the
  // listed ones.
  return work.has_value() && work == HostPathOf(GetCurrentDir()) && WorkingDirectoryIntact();
}

}  // namespace quelt
