// Typed files and file erasure through DOS paths.
//
// A file created anew is written to a temporary file beside it and renamed into
// place at Close, after its data reached the disk, so a failure at any step
// leaves the old file exactly as it was.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "base/ascii.h"
#include "dos/dos.h"
#include "dos/dos_internal.h"

namespace quelt {

using namespace dos_internal;

namespace {

// A request to end the program (SIGTERM, SIGHUP, SIGINT, SIGQUIT) that arrives
// while a file is being created waits until the new file is in place or given up,
// so that no temporary file is left behind beside it.
int held_creations = 0;
sigset_t mask_before_hold;

void HoldEndingSignals() {
  if (held_creations++ > 0) return;
  sigset_t ending;
  sigemptyset(&ending);
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) sigaddset(&ending, sig);
  sigprocmask(SIG_BLOCK, &ending, &mask_before_hold);
}

void ReleaseEndingSignals() {
  if (--held_creations > 0) return;
  sigprocmask(SIG_SETMASK, &mask_before_hold, nullptr);
}

bool HasWildcard(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

uint16_t OpenError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return kDosFileNotFound;
    case EMFILE:
    case ENFILE:
      return kDosTooManyOpenFiles;
    default:
      return kDosAccessDenied;
  }
}

uint16_t WriteError(int error) {
  return (error == ENOSPC || error == EDQUOT || error == EFBIG) ? kDosDiskFull : kDosWriteFault;
}

// The host path of an existing entry named by a DOS path, or its DOS error.
struct Target {
  uint16_t error = kDosOk;
  std::string host_dir;
  std::string host_path;
};

Target FindTarget(std::string_view dos_path) {
  Target t;
  SplitPath path = SplitDosPath(dos_path);
  if (path.error) {
    t.error = kDosPathNotFound;
    return t;
  }
  NameTable* table = TableOf(path.host_dir);
  if (table == nullptr) {
    t.error = kDosPathNotFound;
    return t;
  }
  std::optional<std::string> host;
  if (!path.last.empty() && !HasWildcard(path.last))
    host = FindHostName(*table, path.host_dir, UpperAscii(path.last));
  if (!host) {
    t.error = kDosFileNotFound;
    return t;
  }
  t.host_dir = path.host_dir;
  t.host_path = JoinHost(path.host_dir, *host);
  return t;
}

// The temporary file of a creation: ".quelt-" and the six characters mkostemp
// puts in place of XXXXXX.
constexpr char kTempPrefix[] = ".quelt-";
constexpr size_t kTempPrefixLength = sizeof kTempPrefix - 1;

bool IsTempName(const char* name) {
  if (std::strncmp(name, kTempPrefix, kTempPrefixLength) != 0) return false;
  const char* rest = name + kTempPrefixLength;
  if (std::strlen(rest) != 6) return false;
  for (const char* c = rest; *c; ++c)
    if (!((*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9')))
      return false;
  return true;
}

// A creation holds a lock on its temporary file from the moment it exists until
// it is renamed into place or removed. One that nobody holds and that has not
// changed for this long was left by a creation that was killed (a save takes a
// fraction of a second); it is removed. The age also covers the instant between
// the making of a temporary file and the taking of its lock.
constexpr time_t kAbandonedAfterSeconds = 10 * 60;

void RemoveAbandonedIn(const std::string& host_dir) {
  int dir_fd = open(host_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return;
  DIR* dir = fdopendir(dup(dir_fd));
  if (dir == nullptr) {
    close(dir_fd);
    return;
  }
  const time_t now = time(nullptr);
  while (dirent* d = readdir(dir)) {
    if (!IsTempName(d->d_name)) continue;
    int fd = openat(dir_fd, d->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) continue;
    struct stat st, again;
    // Only a plain file of this user, untouched for long, that nobody holds.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        now - st.st_mtime > kAbandonedAfterSeconds && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(dir_fd, d->d_name, &again, AT_SYMLINK_NOFOLLOW) == 0 && again.st_dev == st.st_dev &&
        again.st_ino == st.st_ino)
      unlinkat(dir_fd, d->d_name, 0);
    close(fd);
  }
  closedir(dir);
  close(dir_fd);
}

void SyncDirectory(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

TypedFile::~TypedFile() {
  Abandon();
}

void TypedFile::Abandon() {
  if (fd_ >= 0) close(fd_);
  if (creating_ && !temp_path_.empty()) unlink(temp_path_.c_str());
  if (creating_) ReleaseEndingSignals();
  fd_ = -1;
  creating_ = failed_ = writable_ = false;
  failure_ = kDosOk;
  final_path_.clear();
  temp_path_.clear();
}

uint16_t TypedFile::Open(std::string_view dos_path, size_t record_size, bool for_writing) {
  Abandon();
  if (record_size == 0) return kDosAccessDenied;
  Target t = FindTarget(dos_path);
  if (t.error) return t.error;
  struct stat st;
  if (stat(t.host_path.c_str(), &st) != 0) return kDosFileNotFound;
  // Directories, devices, pipes and sockets are no files to DOS; a read-only file
  // cannot be opened for writing, whoever asks.
  if (!S_ISREG(st.st_mode)) return kDosAccessDenied;
  if (for_writing && !(st.st_mode & S_IWUSR)) return kDosAccessDenied;
  int fd = open(t.host_path.c_str(), (for_writing ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return OpenError(errno);
  fd_ = fd;
  record_size_ = record_size;
  writable_ = for_writing;
  return kDosOk;
}

uint16_t TypedFile::OpenExisting(std::string_view dos_path, size_t record_size) {
  return Open(dos_path, record_size, true);
}

uint16_t TypedFile::OpenReadOnly(std::string_view dos_path, size_t record_size) {
  return Open(dos_path, record_size, false);
}

uint16_t TypedFile::Create(std::string_view dos_path, size_t record_size) {
  Abandon();
  if (record_size == 0) return kDosAccessDenied;
  SplitPath path = SplitDosPath(dos_path);
  if (path.error) return kDosPathNotFound;
  std::string dos = UpperAscii(path.last);
  if (!NaturalDosName(dos)) return kDosPathNotFound;  // no valid 8.3 name
  NameTable* table = TableOf(path.host_dir);
  if (table == nullptr) return kDosPathNotFound;
  // The host file this DOS name stands for: the one it is bound to, even when
  // that file is gone; otherwise a new file of that name.
  FindHostName(*table, path.host_dir, dos);
  std::string host;
  if (const std::string* bound = table->HostNameOf(dos)) {
    host = *bound;
  } else {
    if (!table->Bind(dos, dos)) return kDosAccessDenied;
    host = dos;
  }
  std::string final_path = JoinHost(path.host_dir, host);
  std::string final_dir = path.host_dir;
  mode_t mode;
  struct stat st;
  bool existing = false;
  if (lstat(final_path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      // A link is replaced by the new file; nothing is ever written through it,
      // so a link cannot turn a save into the overwriting of whatever it points
      // at. The new file gets the link's owner and the default permissions; a
      // link to a read-only file stands for a read-only file, as it is listed.
      struct stat target;
      if (stat(final_path.c_str(), &target) == 0 &&
          (!S_ISREG(target.st_mode) || !(target.st_mode & S_IWUSR)))
        return kDosAccessDenied;
      mode_t mask = umask(0);
      umask(mask);
      mode = 0666 & ~mask;
    } else {
      if (!S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR)) return kDosAccessDenied;
      mode = st.st_mode & 07777;
    }
    existing = true;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  RemoveAbandonedIn(final_dir);
  std::string temp = JoinHost(final_dir, std::string(kTempPrefix) + "XXXXXX");
  HoldEndingSignals();
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    ReleaseEndingSignals();
    return error == ENOSPC || error == EDQUOT ? kDosDiskFull : kDosAccessDenied;
  }
  flock(fd, LOCK_EX | LOCK_NB);  // held until the file is in place or removed
  if (fchmod(fd, mode) != 0 ||
      (existing && geteuid() == 0 && fchown(fd, st.st_uid, st.st_gid) != 0)) {
    close(fd);
    unlink(temp.c_str());
    ReleaseEndingSignals();
    return kDosAccessDenied;
  }
  fd_ = fd;
  record_size_ = record_size;
  creating_ = true;
  writable_ = true;
  final_path_ = final_path;
  temp_path_ = temp;
  return kDosOk;
}

uint16_t TypedFile::ReadRecord(void* record, size_t* got) {
  if (got) *got = 0;
  if (fd_ < 0) return kDosInvalidHandle;
  if (creating_) return kDosAccessDenied;
  char* out = static_cast<char*>(record);
  size_t have = 0;
  while (have < record_size_) {
    ssize_t n = read(fd_, out + have, record_size_ - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    have += static_cast<size_t>(n);
  }
  if (got) *got = have;
  return have == record_size_ ? kDosOk : kDosReadFault;
}

uint16_t TypedFile::WriteRecord(const void* record) {
  if (fd_ < 0) return kDosInvalidHandle;
  if (!writable_) return kDosAccessDenied;
  if (failed_) return failure_;
  const char* in = static_cast<const char*>(record);
  size_t done = 0;
  while (done < record_size_) {
    ssize_t n = write(fd_, in + done, record_size_ - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      uint16_t error = n < 0 ? WriteError(errno) : kDosDiskFull;
      failed_ = true;
      failure_ = error;
      return error;
    }
    done += static_cast<size_t>(n);
  }
  return kDosOk;
}

uint16_t TypedFile::Close() {
  if (fd_ < 0) return kDosInvalidHandle;
  if (!creating_) {
    int rc = close(fd_);
    fd_ = -1;
    writable_ = false;
    return rc == 0 ? kDosOk : kDosWriteFault;
  }
  uint16_t result = failed_ ? failure_ : kDosOk;
  if (result == kDosOk && fsync(fd_) != 0) result = WriteError(errno);
  int rc = close(fd_);
  fd_ = -1;
  if (result == kDosOk && rc != 0) result = WriteError(errno);
  if (result == kDosOk && rename(temp_path_.c_str(), final_path_.c_str()) != 0)
    result = errno == ENOSPC ? kDosDiskFull : kDosAccessDenied;
  if (result == kDosOk) {
    SyncDirectory(final_path_.substr(0, final_path_.rfind('/') + 1));
    temp_path_.clear();
  }
  Abandon();  // removes the temporary file when it was not put in place
  return result;
}

namespace {

std::optional<FileIdentity> IdentityOfTarget(const Target& t) {
  int dir_fd = open(t.host_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return std::nullopt;
  std::optional<FileIdentity> id =
      IdentityAt(dir_fd, t.host_path.substr(t.host_path.rfind('/') + 1));
  close(dir_fd);
  return id;
}

}  // namespace

std::optional<FileIdentity> IdentityOf(std::string_view dos_path) {
  Target t = FindTarget(dos_path);
  if (t.error) return std::nullopt;
  return IdentityOfTarget(t);
}

uint16_t EraseFile(std::string_view dos_path, const FileIdentity& expected) {
  Target t = FindTarget(dos_path);
  if (t.error) return t.error;
  if (expected.Known() && IdentityOfTarget(t) != expected) return kDosFileNotFound;
  struct stat st;
  if (lstat(t.host_path.c_str(), &st) != 0) return kDosFileNotFound;
  if (S_ISDIR(st.st_mode)) return kDosAccessDenied;
  struct stat target;
  const struct stat& shown = stat(t.host_path.c_str(), &target) == 0 ? target : st;
  if (S_ISDIR(shown.st_mode)) return kDosAccessDenied;
  if (S_ISREG(shown.st_mode) && !(shown.st_mode & S_IWUSR)) return kDosAccessDenied;
  if (unlink(t.host_path.c_str()) != 0)
    return errno == ENOENT ? kDosFileNotFound : kDosAccessDenied;
  return kDosOk;
}

void RemoveAbandonedFiles(std::string_view dos_dir) {
  SplitPath path = SplitDosPath(std::string(dos_dir) + "\\");
  if (path.error) return;
  RemoveAbandonedIn(path.host_dir);
}

}  // namespace quelt
