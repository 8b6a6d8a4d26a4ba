// The host environment, with the bundled command interpreter as the default
// COMSPEC, and the programs installed beside the running one.
#include "dos/environment.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "dos/dos.h"
#include "dos/run_child.h"

#ifndef QUELT_HELPER_DIR
#define QUELT_HELPER_DIR ""
#endif

namespace quelt {

namespace {

std::optional<std::string> ExecutableFile(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(path.c_str(), X_OK) != 0)
    return std::nullopt;
  return path;
}

}  // namespace

std::string ProgramDirectory() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return std::string();
  const std::string path(self, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/'));
}

std::optional<std::string> FindHelper(const std::string& program_dir, std::string_view helper_dir) {
  // An absolute helper directory stands on its own; a relative one is taken from
  // the program's directory, so an installed tree can be moved as a whole.
  std::string dir = helper_dir.starts_with('/') ? std::string(helper_dir)
                    : helper_dir.empty()        ? program_dir
                                                : program_dir + "/" + std::string(helper_dir);
  dir = std::filesystem::path(dir).lexically_normal().string();  // no "bin/.." in the path
  if (!dir.empty())
    if (std::optional<std::string> found = ExecutableFile(dir + "/quelt-command")) return found;
  if (program_dir.empty()) return std::nullopt;
  return ExecutableFile(program_dir + "/quelt-command");
}

std::optional<std::string> BundledCommandInterpreter() {
  return FindHelper(ProgramDirectory(), QUELT_HELPER_DIR);
}

std::optional<std::string> InstalledPlayer() {
  const std::string dir = ProgramDirectory();
  if (dir.empty()) return std::nullopt;
  return ExecutableFile(dir + "/dmp");
}

std::string HostEnvironmentVariable(std::string_view name) {
  std::string key(name);
  if (const char* value = std::getenv(key.c_str())) return value;
  if (key == "COMSPEC") {
    // Worked out at each call: the DOS path depends on the drives as they are set up now.
    std::optional<std::string> host = BundledCommandInterpreter();
    std::optional<std::string> dos = host ? ProgramDosPath(*host, kMaxProgramPath) : std::nullopt;
    return dos ? *dos : std::string();
  }
  return std::string();
}

}  // namespace quelt
