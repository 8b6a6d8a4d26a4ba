// Drives, DOS paths and the current directory of each drive.
//
// C: is the host's root directory, H: the user's home directory; from Q: on, the
// folders of programs that a DOS path cannot reach in few enough characters get a
// drive each (ProgramDosPath). Each drive keeps
// its current directory as the host names of its components below the drive's
// root; the host working directory is always the default drive's current one.
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "base/ascii.h"
#include "base/handover.h"
#include "dos/dos.h"
#include "dos/dos_internal.h"

namespace quelt {

namespace dos_internal {
namespace {

constexpr int kFirstProgramDrive = 'Q' - 'A';

struct Drive {
  bool present = false;
  std::string root;              // host path of the drive's root directory
  std::vector<std::string> cwd;  // host names of the current directory's components
};

struct Disk {
  bool ready = false;
  Drive drives[26];
  int default_drive = 2;  // C:
};

Disk& TheDisk() {
  static Disk disk;
  return disk;
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

std::vector<std::string> HostComponents(std::string_view path) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    if (part == "..") {
      if (!out.empty()) out.pop_back();
    } else if (!part.empty() && part != ".") {
      out.emplace_back(part);
    }
    i = j + 1;
  }
  return out;
}

// True when path lies at or below root (both as components); rest gets the
// components below root.
bool Below(const std::vector<std::string>& path, const std::vector<std::string>& root,
           std::vector<std::string>& rest) {
  if (path.size() < root.size()) return false;
  for (size_t i = 0; i < root.size(); ++i)
    if (path[i] != root[i]) return false;
  rest.assign(path.begin() + root.size(), path.end());
  return true;
}

std::string CurrentHostDir() {
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof buffer) == nullptr) return std::string();
  return buffer;
}

// Which drive a host path (as components from "/") lies on: H: when it is under
// the home directory (as given or with its links resolved), otherwise C:.
int DriveOfHost(const std::vector<std::string>& path, std::vector<std::string>& rest) {
  Disk& disk = TheDisk();
  Drive& home = disk.drives['H' - 'A'];
  if (home.present) {
    if (Below(path, HostComponents(home.root), rest)) return 'H' - 'A';
    char resolved[PATH_MAX];
    if (realpath(home.root.c_str(), resolved) && Below(path, HostComponents(resolved), rest))
      return 'H' - 'A';
  }
  rest = path;
  return 'C' - 'A';
}

// The components from "/" of a host path (relative to the host working
// directory unless absolute) that names an existing entry.
std::optional<std::vector<std::string>> ExistingHostComponents(std::string_view host_path) {
  if (host_path.empty()) return std::nullopt;
  std::string absolute(host_path);
  if (absolute[0] != '/') absolute = JoinHost(CurrentHostDir(), absolute);
  struct stat st;
  if (lstat(absolute.c_str(), &st) != 0) return std::nullopt;
  return HostComponents(absolute);
}

// The DOS path of the host components rest below the root of drive d, each in
// its DOS name; none when one has none.
std::optional<std::string> PathOnDrive(int d, const std::vector<std::string>& rest) {
  const Drive& drive = TheDisk().drives[d];
  std::string out = std::string(1, static_cast<char>('A' + d)) + ":\\";
  std::vector<std::string> parent;
  for (size_t i = 0; i < rest.size(); ++i) {
    std::optional<std::string> dos = DosNameIn(JoinHost(drive.root, parent), rest[i]);
    if (!dos) return std::nullopt;
    if (i > 0) out += '\\';
    out += *dos;
    parent.push_back(rest[i]);
  }
  return out;
}

bool IsDirectory(const std::string& host_path) {
  struct stat st;
  return stat(host_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes drive d the default drive and the host working directory its current
// directory. When that directory is gone, the nearest existing parent takes its
// place.
void SelectDrive(int d) {
  Disk& disk = TheDisk();
  Drive& drive = disk.drives[d];
  disk.default_drive = d;
  while (chdir(JoinHost(drive.root, drive.cwd).c_str()) != 0 && !drive.cwd.empty())
    drive.cwd.pop_back();
}

// Parses an optional drive letter and colon. Returns the drive (default drive
// when none is named) and the rest of the path, or -1 for a drive that does not
// exist.
int ParseDrive(std::string_view path, std::string_view& rest) {
  Disk& disk = TheDisk();
  if (path.size() >= 2 && path[1] == ':') {
    const char letter = UpperAscii(path[0]);
    rest = path.substr(2);
    if (letter < 'A' || letter > 'Z' || !disk.drives[letter - 'A'].present) return -1;
    return letter - 'A';
  }
  rest = path;
  return disk.default_drive;
}

// Resolves the DOS components of rest on drive d, from its current directory or,
// after a leading separator, from its root. Every component but the last must be
// a directory; the last too unless last_may_be_file.
bool ResolveComponents(int d, std::string_view rest, bool last_may_be_file,
                       std::vector<std::string>& components) {
  Drive& drive = TheDisk().drives[d];
  if (!rest.empty() && IsSeparator(rest[0])) {
    components.clear();
  } else {
    components = drive.cwd;
  }
  size_t i = 0;
  while (i < rest.size()) {
    size_t j = i;
    while (j < rest.size() && !IsSeparator(rest[j])) ++j;
    std::string_view part = rest.substr(i, j - i);
    bool last = j >= rest.size();
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!components.empty()) components.pop_back();
      continue;
    }
    std::string dir = JoinHost(drive.root, components);
    NameTable* table = TableOf(dir);
    if (table == nullptr) return false;
    std::optional<std::string> host = FindHostName(*table, dir, UpperAscii(part));
    if (!host) return false;
    components.push_back(*host);
    if (!(last && last_may_be_file) && !IsDirectory(JoinHost(drive.root, components))) return false;
  }
  return true;
}

}  // namespace

std::string JoinHost(const std::string& root, const std::vector<std::string>& components) {
  std::string out = root;
  for (const std::string& c : components) {
    if (out.empty() || out.back() != '/') out += '/';
    out += c;
  }
  return out.empty() ? "/" : out;
}

std::string JoinHost(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

void EnsureDisk() {
  if (TheDisk().ready) return;
  const char* home = std::getenv("HOME");
  InitDosDisk(home ? home : "");
}

SplitPath SplitDosPath(std::string_view dos_path) {
  EnsureDisk();
  SplitPath out;
  std::string_view rest;
  int d = ParseDrive(dos_path, rest);
  if (d < 0) {
    out.error = kDosInvalidDrive;
    return out;
  }
  size_t cut = rest.find_last_of("\\/");
  std::string_view dir_part =
      cut == std::string_view::npos ? std::string_view() : rest.substr(0, cut + 1);
  out.last = std::string(cut == std::string_view::npos ? rest : rest.substr(cut + 1));
  std::vector<std::string> components;
  if (!ResolveComponents(d, dir_part, false, components)) {
    out.error = kDosPathNotFound;
    return out;
  }
  out.host_dir = JoinHost(TheDisk().drives[d].root, components);
  return out;
}

std::optional<std::string> ResolveExisting(std::string_view dos_path) {
  EnsureDisk();
  std::string_view rest;
  int d = ParseDrive(dos_path, rest);
  if (d < 0) return std::nullopt;
  std::vector<std::string> components;
  if (!ResolveComponents(d, rest, true, components)) return std::nullopt;
  std::string host = JoinHost(TheDisk().drives[d].root, components);
  struct stat st;
  if (lstat(host.c_str(), &st) != 0) return std::nullopt;
  return host;
}

}  // namespace dos_internal

using namespace dos_internal;

bool InitDosDisk(const std::string& home_directory) {
  ForgetTables();
  Disk& disk = TheDisk();
  disk = Disk();
  disk.ready = true;
  disk.drives['C' - 'A'].present = true;
  disk.drives['C' - 'A'].root.assign(1, '/');
  if (!home_directory.empty() && home_directory[0] == '/' && IsDirectory(home_directory)) {
    Drive& home = disk.drives['H' - 'A'];
    home.present = true;
    home.root = JoinHost("/", HostComponents(home_directory));
  }
  std::string cwd = CurrentHostDir();
  if (cwd.empty()) {
    SelectDrive(disk.drives['H' - 'A'].present ? 'H' - 'A' : 'C' - 'A');
    return false;
  }
  std::vector<std::string> rest;
  int d = DriveOfHost(HostComponents(cwd), rest);
  disk.drives[d].cwd = rest;
  disk.default_drive = d;
  return true;
}

bool WorkingDirectoryIntact() {
  EnsureDisk();
  Disk& disk = TheDisk();
  const Drive& drive = disk.drives[disk.default_drive];
  struct stat here, named;
  return stat(".", &here) == 0 && stat(JoinHost(drive.root, drive.cwd).c_str(), &named) == 0 &&
         here.st_dev == named.st_dev && here.st_ino == named.st_ino;
}

std::string GetCurrentDir() {
  EnsureDisk();
  Disk& disk = TheDisk();
  const Drive& drive = disk.drives[disk.default_drive];
  std::string out = std::string(1, static_cast<char>('A' + disk.default_drive)) + ":\\";
  std::vector<std::string> parent;
  for (size_t i = 0; i < drive.cwd.size(); ++i) {
    const std::string& host = drive.cwd[i];
    std::optional<std::string> dos = DosNameIn(JoinHost(drive.root, parent), host);
    if (!dos) dos = NaturalDosName(host);
    if (!dos) dos = AliasName(MakeAliasBasis(host), 1);
    if (i > 0) out += '\\';
    out += *dos;
    parent.push_back(host);
  }
  return out;
}

uint16_t ChangeDir(std::string_view path) {
  EnsureDisk();
  if (path.empty()) return kDosOk;
  std::string_view rest;
  int d = ParseDrive(path, rest);
  if (d < 0) return kDosInvalidDrive;
  Disk& disk = TheDisk();
  if (path.size() >= 2 && path[1] == ':') SelectDrive(d);
  if (rest.empty()) return kDosOk;
  std::vector<std::string> components;
  if (!ResolveComponents(d, rest, false, components)) return kDosPathNotFound;
  Drive& drive = disk.drives[d];
  if (chdir(JoinHost(drive.root, components).c_str()) != 0) return kDosPathNotFound;
  drive.cwd = components;
  return kDosOk;
}

std::optional<std::string> HostPathOf(std::string_view dos_path) {
  return ResolveExisting(dos_path);
}

std::optional<std::string> DosPathOf(std::string_view host_path) {
  EnsureDisk();
  const std::optional<std::vector<std::string>> path = ExistingHostComponents(host_path);
  if (!path) return std::nullopt;
  std::vector<std::string> rest;
  const int d = DriveOfHost(*path, rest);
  return PathOnDrive(d, rest);
}

std::optional<std::string> FittingDosPathOf(std::string_view host_path, size_t longest) {
  std::optional<std::string> dos = DosPathOf(host_path);
  if (!dos || dos->size() <= longest) return dos;
  const std::vector<std::string> path =
      ExistingHostComponents(host_path).value_or(std::vector<std::string>());
  std::optional<std::string> shortest;
  const Disk& disk = TheDisk();
  for (int d = kFirstProgramDrive; d < 26; ++d) {
    std::vector<std::string> rest;
    if (!disk.drives[d].present || !Below(path, HostComponents(disk.drives[d].root), rest))
      continue;
    std::optional<std::string> on_drive = PathOnDrive(d, rest);
    if (on_drive && (!shortest || on_drive->size() < shortest->size())) shortest = on_drive;
  }
  return shortest && shortest->size() <= longest ? shortest : dos;
}

std::optional<std::string> ProgramDosPath(std::string_view host_path, size_t longest) {
  std::optional<std::string> dos = DosPathOf(host_path);
  if (!dos || dos->size() <= longest) return dos;
  const std::string host(host_path);
  const size_t slash = host.rfind('/');
  if (host[0] != '/' || slash == std::string::npos) return std::nullopt;
  const std::string folder = slash == 0 ? "/" : host.substr(0, slash);
  const std::optional<std::string> name = DosNameIn(folder, host.substr(slash + 1));
  if (!name) return std::nullopt;
  Disk& disk = TheDisk();
  int drive = -1;
  for (int d = kFirstProgramDrive; d < 26 && drive < 0; ++d)
    if (disk.drives[d].present && disk.drives[d].root == folder) drive = d;
  for (int d = kFirstProgramDrive; d < 26 && drive < 0; ++d)
    if (!disk.drives[d].present) drive = d;
  const std::string out = std::string(1, char('A' + std::max(drive, 0))) + ":\\" + *name;
  if (drive < 0 || out.size() > longest) return std::nullopt;
  disk.drives[drive].present = true;
  disk.drives[drive].root = folder;
  return out;
}

std::vector<std::string> ProgramDriveSettings() {
  std::vector<std::string> settings;
  const Disk& disk = TheDisk();
  for (int d = kFirstProgramDrive; d < 26; ++d)
    if (disk.drives[d].present)
      settings.push_back(std::string(kProgramDriveVariable) + char('A' + d) + "=" +
                         disk.drives[d].root);
  return settings;
}

void ImportProgramDrives() {
  EnsureDisk();
  Disk& disk = TheDisk();
  for (int d = kFirstProgramDrive; d < 26; ++d) {
    const std::string name = std::string(kProgramDriveVariable) + char('A' + d);
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) continue;
    // Only an absolute path of a folder is a drive's root.
    if (value[0] == '/' && IsDirectory(value)) {
      disk.drives[d].present = true;
      disk.drives[d].root = value;
    }
    unsetenv(name.c_str());
  }
}

}  // namespace quelt
