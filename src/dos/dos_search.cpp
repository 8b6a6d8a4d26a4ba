// The DOS directory search: FindFirst and FindNext over the DOS names of a host
// directory, with DOS wildcards and search attributes; packed DOS times.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <system_error>
#include <thread>
#include <vector>

#include "base/ascii.h"
#include "base/signal_mask.h"
#include "dos/dos.h"
#include "dos/dos_internal.h"

namespace quelt {

using namespace dos_internal;

namespace {

constexpr size_t kFieldsLength = 11;  // 8 name characters and 3 extension characters

// The name and extension fields of a DOS name or pattern, padded with spaces. In
// a pattern a '*' turns the rest of its field into '?'; over-long fields are cut.
struct Fields {
  char c[kFieldsLength];
};

Fields MakeFields(std::string_view text) {
  Fields f;
  std::memset(f.c, ' ', sizeof f.c);
  size_t dot = text.find('.');
  std::string_view name = text.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  auto fill = [](std::string_view part, char* field, size_t width) {
    for (size_t i = 0; i < width && i < part.size(); ++i) {
      char c = part[i];
      if (c == '*') {
        for (size_t k = i; k < width; ++k) field[k] = '?';
        return;
      }
      field[i] = UpperAscii(c);
    }
  };
  fill(name, f.c, 8);
  fill(ext, f.c + 8, 3);
  return f;
}

bool FieldsMatch(const Fields& pattern, const Fields& name) {
  for (size_t i = 0; i < kFieldsLength; ++i)
    if (pattern.c[i] != '?' && pattern.c[i] != name.c[i]) return false;
  return true;
}

bool HasWildcards(const Fields& f) {
  return std::memchr(f.c, '?', kFieldsLength) != nullptr;
}

// The DOS name a pattern without wildcards stands for ("LONGFILENAME.MODULE"
// is looked for as "LONGFILE.MOD").
std::string NameOfFields(const Fields& f) {
  std::string name(f.c, 8), ext(f.c + 8, 3);
  name.erase(name.find_last_not_of(' ') + 1);
  ext.erase(ext.find_last_not_of(' ') + 1);
  return ext.empty() ? name : name + "." + ext;
}

uint32_t PackHostTime(time_t seconds) {
  struct tm local;
  if (localtime_r(&seconds, &local) == nullptr || local.tm_year + 1900 < 1980)
    return PackTime(DateTimeRec{1980, 1, 1, 0, 0, 0});
  if (local.tm_year + 1900 > 2107) return PackTime(DateTimeRec{2107, 12, 31, 23, 59, 58});
  return PackTime(DateTimeRec{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                              local.tm_min, local.tm_sec});
}

// What an entry's type alone says about its attributes, before a stat: whether
// it is certainly a directory, certainly a system file, or needs a look.
enum class Kind { kRegular, kDirectory, kSystem, kUnknown };

Kind KindOfType(unsigned char type) {
  switch (type) {
    case DT_REG:
      return Kind::kRegular;
    case DT_DIR:
      return Kind::kDirectory;
    case DT_LNK:
    case DT_UNKNOWN:
      return Kind::kUnknown;
    default:
      return Kind::kSystem;
  }
}

bool AttributesWanted(uint8_t entry_attr, uint8_t search_attr) {
  constexpr uint8_t kSpecial = kAttrHidden | kAttrSystem | kAttrDirectory;
  return (entry_attr & kSpecial & ~search_attr) == 0;
}

// What a search reports of one entry.
struct Found {
  bool exists = false;
  uint8_t attr = 0;
  uint64_t size = 0;
  uint32_t time = 0;
  FileIdentity identity;
};

// Looks at an entry on the host: its attributes, size and time. Safe to run on
// several entries at once.
Found Inspect(int dir_fd, const std::string& host) {
  Found f;
  uint8_t attr = host[0] == '.' ? kAttrHidden : 0;
  struct stat st;
  bool dangling = false;
  if (fstatat(dir_fd, host.c_str(), &st, 0) != 0) {
    if (fstatat(dir_fd, host.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return f;
    dangling = true;  // a link to nothing
  }
  bool regular = !dangling && S_ISREG(st.st_mode);
  if (dangling || !(regular || S_ISDIR(st.st_mode))) {
    attr |= kAttrSystem;
  } else if (S_ISDIR(st.st_mode)) {
    attr |= kAttrDirectory;
  } else {
    attr |= kAttrArchive;
  }
  if (!dangling && !(st.st_mode & S_IWUSR)) attr |= kAttrReadOnly;
  f.exists = true;
  f.attr = attr;
  if (regular) f.size = uint64_t(st.st_size);
  f.time = PackHostTime(st.st_mtime);
  f.identity = FileIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino)};
  return f;
}

// Whether the search can want an entry, from its name and type alone.
bool MayBeWanted(const Entry& entry, uint8_t search_attr) {
  uint8_t attr = entry.host[0] == '.' ? kAttrHidden : 0;
  switch (KindOfType(entry.type)) {
    case Kind::kDirectory:
      attr |= kAttrDirectory;
      break;
    case Kind::kSystem:
      attr |= kAttrSystem;
      break;
    default:
      break;
  }
  return AttributesWanted(attr, search_attr);
}

}  // namespace

// A search in progress. The entries whose names match are looked at on the host
// in batches ahead of FindNext; a large batch is shared among a few threads, since
// looking at every file of a large directory one after another is what a full
// search mostly waits for.
struct DirectorySearch {
  std::shared_ptr<const Listing> listing;
  std::vector<uint32_t> candidates;  // entries whose names match, in directory order
  std::vector<Found> found;          // what was seen of candidates[0 .. found.size())
  size_t next = 0;                   // the next candidate to report
  uint8_t attr = 0;
  int dir_fd = -1;
  ~DirectorySearch() {
    if (dir_fd >= 0) close(dir_fd);
  }

  void InspectAhead() {
    size_t done = found.size();
    size_t batch = std::min(candidates.size() - done, std::clamp<size_t>(done, 64, 16384));
    found.resize(done + batch);
    auto work = [this](size_t from, size_t to) {
      for (size_t i = from; i < to; ++i)
        found[i] = Inspect(dir_fd, listing->entries[candidates[i]].host);
    };
    size_t threads =
        std::min<size_t>({batch / 1024, 8, std::max(1u, std::thread::hardware_concurrency())});
    if (threads <= 1) {
      work(done, done + batch);
      return;
    }
    std::vector<std::thread> pool;
    size_t slice = (batch + threads - 1) / threads;
    for (size_t t = 1; t < threads; ++t) {
      size_t from = done + std::min(batch, t * slice), to = done + std::min(batch, (t + 1) * slice);
      try {
        // The helper takes none of the signals the main thread handles; this
        // thread holds them back only while it starts one.
        ThreadSignalsHeld held;
        pool.emplace_back(work, from, to);
      } catch (const std::system_error&) {
        work(from, to);  // no thread to be had: this one does that part too
      }
    }
    work(done, done + std::min(batch, slice));
    for (std::thread& th : pool) th.join();
  }
};

namespace {

void Finish(SearchRec& rec, uint16_t result) {
  rec.result = result;
  rec.search.reset();
}

// The DOS error of a directory that could not be opened for the search (errno
// as the open left it): no descriptor to be had is told as such, since the
// directory itself may well be there; anything else is a path not found.
uint16_t DirectoryOpenError(int error) {
  return error == EMFILE || error == ENFILE ? kDosTooManyOpenFiles : kDosPathNotFound;
}

void Fill(SearchRec& rec, const std::string& dos, const Found& f) {
  rec.name = dos;
  rec.attr = f.attr;
  rec.size = f.size;
  rec.time = f.time;
  rec.identity = f.identity;
  rec.result = kDosOk;
}

}  // namespace

bool DosNameMatches(std::string_view pattern, std::string_view dos_name) {
  return FieldsMatch(MakeFields(pattern), MakeFields(dos_name));
}

void FindFirst(std::string_view pattern, uint8_t attr, SearchRec& rec) {
  rec.search.reset();
  SplitPath path = SplitDosPath(pattern);
  if (path.error) return Finish(rec, kDosPathNotFound);
  // A search for the volume label alone finds none: the drives have no label.
  if (attr == kAttrVolume || path.last.empty()) return Finish(rec, kDosNoMoreFiles);
  NameTable* table = TableOf(path.host_dir);
  if (table == nullptr) return Finish(rec, kDosPathNotFound);
  int dir_fd = open(path.host_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return Finish(rec, DirectoryOpenError(errno));
  Fields wanted = MakeFields(path.last);
  if (!HasWildcards(wanted)) {
    // One name: found through the name table, without going through the listing.
    std::string dos = NameOfFields(wanted);
    std::optional<std::string> host = FindHostName(*table, path.host_dir, dos);
    Found f = host ? Inspect(dir_fd, *host) : Found();
    close(dir_fd);
    if (!f.exists || !AttributesWanted(f.attr, attr)) return Finish(rec, kDosNoMoreFiles);
    NoteIdentity(*table, *host, f.identity);
    Fill(rec, dos, f);
    return;  // rec.search stays empty: FindNext then finds no more
  }
  auto search = std::make_shared<DirectorySearch>();
  search->dir_fd = dir_fd;
  search->attr = attr;
  search->listing = FreshListing(*table, path.host_dir);
  if (!search->listing) return Finish(rec, DirectoryOpenError(errno));
  const auto& entries = search->listing->entries;
  for (size_t i = 0; i < entries.size(); ++i)
    if (MayBeWanted(entries[i], attr) && FieldsMatch(wanted, MakeFields(entries[i].dos)))
      search->candidates.push_back(static_cast<uint32_t>(i));
  rec.search = search;
  FindNext(rec);
}

void FindNext(SearchRec& rec) {
  DirectorySearch* search = rec.search.get();
  if (search == nullptr) return Finish(rec, kDosNoMoreFiles);
  while (search->next < search->candidates.size()) {
    if (search->next == search->found.size()) search->InspectAhead();
    size_t i = search->next++;
    const Found& f = search->found[i];
    if (f.exists && AttributesWanted(f.attr, search->attr)) {
      const Entry& entry = search->listing->entries[search->candidates[i]];
      entry.identity = f.identity;
      return Fill(rec, entry.dos, f);
    }
  }
  Finish(rec, kDosNoMoreFiles);
}

DateTimeRec UnpackTime(uint32_t packed) {
  int date = static_cast<int>(packed >> 16), time = static_cast<int>(packed & 0xFFFF);
  return DateTimeRec{1980 + (date >> 9), (date >> 5) & 15, date & 31,
                     time >> 11,         (time >> 5) & 63, (time & 31) * 2};
}

uint32_t PackTime(const DateTimeRec& dt) {
  uint32_t date = (uint32_t(dt.year - 1980) & 127) << 9 | (uint32_t(dt.month) & 15) << 5 |
                  (uint32_t(dt.day) & 31);
  uint32_t time = (uint32_t(dt.hour) & 31) << 11 | (uint32_t(dt.minute) & 63) << 5 |
                  (uint32_t(dt.second / 2) & 31);
  return date << 16 | time;
}

}  // namespace quelt
