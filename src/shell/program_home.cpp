// The program's own folders, from QUELT_HOME or the user's configuration folder.
#include "shell/program_home.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "dos/dos.h"

namespace quelt {

namespace {

namespace fs = std::filesystem;

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The user's configuration folder for QUELT, as the XDG base directories have it.
// A relative XDG_CONFIG_HOME is to be ignored; without an absolute HOME there
// is none (empty).
fs::path ConfigFolder() {
  const std::string xdg = Variable("XDG_CONFIG_HOME");
  if (!xdg.empty() && xdg[0] == '/') return fs::path(xdg) / "quelt";
  const std::string home = Variable("HOME");
  if (home.empty() || home[0] != '/') return {};
  return fs::path(home) / ".config" / "quelt";
}

// Makes dir and the folders above it that are missing, each private to the user.
void MakeFolders(const fs::path& dir) {
  fs::path made;
  for (const fs::path& part : dir) {
    made /= part;
    if (mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) return;
  }
}

// The DOS path of a folder that may not exist: the DOS path of its nearest
// existing folder, then the rest of its names as DOS names would look (capitals,
// without leading dots, cut to eight characters). Such a path names nothing, so
// every use of it fails as a missing folder does.
std::string DosPathOfFolder(const fs::path& dir) {
  fs::path existing = dir;
  std::vector<std::string> missing;
  std::optional<std::string> dos;
  while (!(dos = DosPathOf(existing.string()))) {
    if (!existing.has_relative_path()) break;  // the root, drive C:, always has one
    std::string name = existing.filename().string();
    name.erase(0, name.find_first_not_of('.'));
    name.resize(std::min<size_t>(name.size(), 8));
    for (char& c : name) c = UpperAscii(c);
    missing.insert(missing.begin(), name.empty() ? std::string("_") : name);
    existing = existing.parent_path();
  }
  std::string path = dos ? *dos : std::string("C:\\");
  for (const std::string& name : missing) {
    if (path.back() != '\\') path += '\\';
    path += name;
  }
  return path;
}

// A root's DOS path without its backslash, so that joining a name never doubles it.
std::string WithoutRootBackslash(std::string dir) {
  if (dir.size() == 3 && dir[1] == ':' && dir[2] == '\\') dir.resize(2);
  return dir;
}

}  // namespace

bool FindProgramHome(ProgramHome* home, std::string* error) {
  const std::string given = Variable("QUELT_HOME");
  if (!given.empty()) {
    std::error_code ec;
    const fs::path dir = fs::absolute(given, ec).lexically_normal();
    struct stat st;
    if (ec || stat(dir.c_str(), &st) != 0) {
      *error = "QUELT_HOME '" + given + "': " + std::strerror(ec ? ec.value() : errno);
      return false;
    }
    std::optional<std::string> dos = S_ISDIR(st.st_mode) ? DosPathOf(dir.string()) : std::nullopt;
    if (!dos) {
      *error = "QUELT_HOME '" + given + "': not a directory";
      return false;
    }
    home->config_dir = home->player_dir = WithoutRootBackslash(*dos);
    return true;
  }
  const fs::path config = ConfigFolder();
  if (config.empty()) {
    *error = "no folder for QUELT.CFG: set HOME, XDG_CONFIG_HOME or QUELT_HOME";
    return false;
  }
  MakeFolders(config);
  home->config_dir = WithoutRootBackslash(DosPathOfFolder(config));
  home->player_dir.clear();
  return true;
}

}  // namespace quelt
