// The DOS view of the host file system: drives, backslash paths, 8.3 names in
// capitals, the directory search with wildcards and attributes, typed files and
// file erasure, each with its DOS result code.
//
// Drive C: is the host's root directory and drive H: the user's home directory.
// Every host name has one DOS name: a valid 8.3 name shown in capitals, any other
// name a unique alias (LONGFI~1.MOD). Components of a DOS path are matched against
// these names case-insensitively. The host working directory always equals the
// default drive's current directory.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelt {

// DOS result codes.
constexpr uint16_t kDosOk = 0;
constexpr uint16_t kDosFileNotFound = 2;
constexpr uint16_t kDosPathNotFound = 3;
constexpr uint16_t kDosTooManyOpenFiles = 4;
constexpr uint16_t kDosAccessDenied = 5;
constexpr uint16_t kDosInvalidHandle = 6;
constexpr uint16_t kDosInvalidDrive = 15;
constexpr uint16_t kDosNoMoreFiles = 18;
constexpr uint16_t kDosWriteFault = 29;
constexpr uint16_t kDosReadFault = 30;
constexpr uint16_t kDosDiskFull = 39;  // no room left on the disk (reported by writes and close)

// Directory entry attributes.
constexpr uint8_t kAttrReadOnly = 0x01;
constexpr uint8_t kAttrHidden = 0x02;
constexpr uint8_t kAttrSystem = 0x04;
constexpr uint8_t kAttrVolume = 0x08;
constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint8_t kAttrArchive = 0x20;

struct DirectorySearch;  // state of a search between FindFirst and FindNext

// Which host file a DOS name stood for when it was seen: its device and inode
// (of the file a link leads to, or of the link itself when it leads nowhere).
// All zero when unknown.
struct FileIdentity {
  uint64_t dev = 0;
  uint64_t ino = 0;
  bool Known() const { return dev != 0 || ino != 0; }
  bool operator==(const FileIdentity&) const = default;
};

// The search record that FindFirst and FindNext fill.
struct SearchRec {
  std::string name;   // DOS name, up to 12 characters (name, dot, extension)
  uint64_t size = 0;  // in bytes
  uint32_t time = 0;  // packed: DOS date in the high word, DOS time in the low word
  uint8_t attr = 0;
  uint16_t result = kDosNoMoreFiles;  // 0 = a file was found
  FileIdentity identity;              // the host file found
  std::shared_ptr<DirectorySearch> search;
};

// DOS search: pattern is a DOS path whose last component may hold wildcards.
// Fills rec and sets rec.result (0 found, 2/3 for a missing path, 18 no match).
void FindFirst(std::string_view pattern, uint8_t attr, SearchRec& rec);
void FindNext(SearchRec& rec);
// The DOS wildcard match of one name against a pattern's last component.
bool DosNameMatches(std::string_view pattern, std::string_view dos_name);

struct DateTimeRec {
  int year, month, day, hour, minute, second;
};
DateTimeRec UnpackTime(uint32_t packed);
uint32_t PackTime(const DateTimeRec& dt);

// The default drive's current directory, "H:\MUSIC\MODS" or "C:\" (not cut).
std::string GetCurrentDir();
// "change directory": 0, kDosPathNotFound or kDosInvalidDrive.
uint16_t ChangeDir(std::string_view path);

// A file of fixed-size records, opened or created through its DOS path.
class TypedFile {
 public:
  TypedFile() = default;
  ~TypedFile();
  TypedFile(const TypedFile&) = delete;
  TypedFile& operator=(const TypedFile&) = delete;

  // Opens an existing file for reading and writing (a read-only file is refused).
  uint16_t OpenExisting(std::string_view dos_path, size_t record_size);
  // Opens an existing file for reading only (read-only files included).
  uint16_t OpenReadOnly(std::string_view dos_path, size_t record_size);
  // Creates the file anew. The new content is written beside the old file and put
  // in its place by Close, atomically; until then the old file is untouched.
  uint16_t Create(std::string_view dos_path, size_t record_size);
  // Reads the record at the current position; *got tells how many bytes arrived
  // (a short record is kDosReadFault).
  uint16_t ReadRecord(void* record, size_t* got = nullptr);
  uint16_t WriteRecord(const void* record);
  // Closes the file; for a created file this is where it replaces the old one.
  uint16_t Close();
  bool IsOpen() const { return fd_ >= 0; }

 private:
  void Abandon();
  uint16_t Open(std::string_view dos_path, size_t record_size, bool for_writing);

  int fd_ = -1;
  size_t record_size_ = 0;
  bool creating_ = false;
  bool failed_ = false;
  bool writable_ = false;
  uint16_t failure_ = kDosOk;  // the first write error of a file being created
  std::string final_path_;
  std::string temp_path_;
};

// "erase file": 0, kDosFileNotFound, kDosPathNotFound or kDosAccessDenied.
// With a known expected identity only that very file is erased: a name that now
// stands for another file (or none) is kDosFileNotFound and nothing is touched.
uint16_t EraseFile(std::string_view dos_path, const FileIdentity& expected = {});

// Removes the temporary files that creations in a directory left behind when
// they were killed before they could clean up: only those that no creation holds
// and that have not changed for minutes. Creating a file in a directory does
// this too.
void RemoveAbandonedFiles(std::string_view dos_dir);

// The identity of the file a DOS path names now, if it names an existing entry.
std::optional<FileIdentity> IdentityOf(std::string_view dos_path);

// True when the host working directory is the directory that the default
// drive's current DOS directory names. False when that directory was moved or
// replaced under the process (the process still sits in the old one) or is gone.
bool WorkingDirectoryIntact();

// The host path a DOS path names, when it names an existing file or directory.
std::optional<std::string> HostPathOf(std::string_view dos_path);
// The DOS path of a host path on one of the drives ("H:\MUSIC"), if it lies on one.
std::optional<std::string> DosPathOf(std::string_view host_path);

// The DOS path of a host path as DosPathOf gives it when that has at most
// `longest` characters; else its path on the drive of a program's folder
// (ProgramDosPath) that holds it, the shortest such, when one fits. Otherwise
// DosPathOf's own, longer than `longest`, for the caller to refuse.
std::optional<std::string> FittingDosPathOf(std::string_view host_path, size_t longest);

// A DOS path that names a program file however deep its folder lies: its DOS
// path when that has at most `longest` characters, else the file on a drive of
// its own (the first free letter from Q: on) whose root is the program's folder;
// none when the file has no DOS name or no drive is left. Such drives are
// handed to child programs with the aliases, so that a command interpreter
// started from here finds the program by the same path.
std::optional<std::string> ProgramDosPath(std::string_view host_path, size_t longest);
// The program drives as settings of a child's environment, one for each drive:
// kProgramDriveVariable (base/handover.h), the drive's letter, "=" and its root's
// host path.
// ImportProgramDrives, called after InitDosDisk in the child, sets them up again
// (a setting that names no folder by an absolute path is left out) and removes
// the settings from the environment.
std::vector<std::string> ProgramDriveSettings();
void ImportProgramDrives();

// The aliases given so far, for a child program: a command interpreter started
// from here must take every alias for the file this program means by it, even
// where files created since would have made a fresh reading number them
// otherwise. ExportDosNames writes them to a memory file and returns its
// descriptor (to be inherited by the child and closed afterwards), or -1;
// ImportDosNames, called after InitDosDisk in the child, takes them over from the
// descriptor named by the environment variable kDosNamesVariable
// (base/handover.h). Every name a search has reported travels with the identity
// of the file it found then; the child takes such a name only for that very
// file, never for a file that has taken its place since. The variable is not
// trusted: standard input, output and error are never taken, a descriptor that
// does not hold the exporter's mark is left open and unread past the mark, and a
// binding is taken only of a DOS name to an entry of its own directory.
int ExportDosNames();
void ImportDosNames();

// Sets up the drives from the host: C: is "/", H: is home_directory (when it is a
// directory). The default drive and its current directory come from the host
// working directory. Forgets the aliases of the previous setup. False when the
// host working directory could not be found (removed, or unreadable); the
// default drive is then H: (or C:) at its root.
bool InitDosDisk(const std::string& home_directory);

}  // namespace quelt
