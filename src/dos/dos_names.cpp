// DOS names of host files: valid 8.3 names in capitals, every other name a
// unique alias, bound for the whole run in a table per host directory.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <unordered_set>
#include <utility>

#include "base/ascii.h"
#include "base/handover.h"
#include "base/utf8.h"
#include "dos/dos.h"
#include "dos/dos_internal.h"

namespace quelt::dos_internal {

bool IsDosNameChar(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != 0;
}

std::optional<std::string> NaturalDosName(std::string_view host_name) {
  size_t dot = host_name.find('.');
  std::string_view name = host_name.substr(0, dot);
  std::string_view ext =
      dot == std::string_view::npos ? std::string_view() : host_name.substr(dot + 1);
  if (name.empty() || name.size() > 8) return std::nullopt;
  if (dot != std::string_view::npos && (ext.empty() || ext.size() > 3)) return std::nullopt;
  for (unsigned char c : name)
    if (!IsDosNameChar(c)) return std::nullopt;
  for (unsigned char c : ext)
    if (!IsDosNameChar(c)) return std::nullopt;
  return UpperAscii(host_name);
}

namespace {

// The characters of a name part as an alias shows them: valid ones in capitals,
// spaces and dots dropped, any other character (a UTF-8 character counts as one)
// as '_'.
std::string AliasCharacters(std::string_view part, size_t limit) {
  std::string out;
  for (size_t i = 0; i < part.size() && out.size() < limit;) {
    unsigned char c = part[i];
    if (c == ' ' || c == '.') {
      ++i;
    } else if (IsDosNameChar(c)) {
      out += UpperAscii(static_cast<char>(c));
      ++i;
    } else if (c >= 0x80) {
      out += '_';
      i += DecodeUtf8(part.substr(i)).length;
    } else {
      out += '_';
      ++i;
    }
  }
  return out;
}

}  // namespace

AliasBasis MakeAliasBasis(std::string_view host_name) {
  size_t start = host_name.find_first_not_of('.');
  std::string_view rest =
      start == std::string_view::npos ? std::string_view() : host_name.substr(start);
  size_t dot = rest.rfind('.');
  AliasBasis basis;
  if (dot == std::string_view::npos) {
    basis.base = AliasCharacters(rest, 6);
  } else {
    basis.base = AliasCharacters(rest.substr(0, dot), 6);
    basis.ext = AliasCharacters(rest.substr(dot + 1), 3);
  }
  if (basis.base.empty()) basis.base.push_back('_');
  return basis;
}

std::string AliasName(const AliasBasis& basis, uint32_t number) {
  char tail[12];
  int tail_length = std::snprintf(tail, sizeof tail, "~%u", number);
  if (tail_length > 8) return std::string();
  std::string name;
  name.reserve(12);
  name.append(basis.base, 0, 8 - size_t(tail_length));
  name.append(tail, size_t(tail_length));
  if (!basis.ext.empty()) {
    name += '.';
    name += basis.ext;
  }
  return name;
}

// --- tables --------------------------------------------------------------------

int64_t NameIndex::Find(std::string_view key) const {
  if (slots_.empty()) return -1;
  uint32_t hash = static_cast<uint32_t>(std::hash<std::string_view>()(key));
  size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    uint32_t slot = slots_[i];
    if (slot == 0) return -1;
    if (hashes_[i] == hash && (*bindings_)[slot - 1].*field_ == key) return slot - 1;
  }
}

void NameIndex::Insert(uint32_t index) {
  if ((used_ + 1) * 2 > slots_.size()) Grow(std::max<size_t>(64, slots_.size() * 2));
  std::string_view key = (*bindings_)[index].*field_;
  uint32_t hash = static_cast<uint32_t>(std::hash<std::string_view>()(key));
  size_t mask = slots_.size() - 1;
  size_t i = hash & mask;
  while (slots_[i] != 0) i = (i + 1) & mask;
  slots_[i] = index + 1;
  hashes_[i] = hash;
  ++used_;
}

void NameIndex::Reserve(size_t count) {
  size_t capacity = std::max<size_t>(64, slots_.size());
  while (count * 2 > capacity) capacity *= 2;
  if (capacity > slots_.size()) Grow(capacity);
}

void NameIndex::Clear() {
  slots_.clear();
  hashes_.clear();
  used_ = 0;
}

void NameIndex::Grow(size_t capacity) {
  std::vector<uint32_t> slots(capacity, 0), hashes(capacity, 0);
  size_t mask = capacity - 1;
  for (size_t k = 0; k < slots_.size(); ++k) {
    if (slots_[k] == 0) continue;
    size_t i = hashes_[k] & mask;
    while (slots[i] != 0) i = (i + 1) & mask;
    slots[i] = slots_[k];
    hashes[i] = hashes_[k];
  }
  slots_.swap(slots);
  hashes_.swap(hashes);
}

const std::string* NameTable::DosNameOf(std::string_view host) const {
  int64_t i = by_host_.Find(host);
  return i < 0 ? nullptr : &bindings_[size_t(i)].dos;
}

const std::string* NameTable::HostNameOf(std::string_view dos) const {
  int64_t i = by_dos_.Find(dos);
  return i < 0 ? nullptr : &bindings_[size_t(i)].host;
}

Binding* NameTable::BindingOf(std::string_view host) {
  int64_t i = by_host_.Find(host);
  return i < 0 ? nullptr : &bindings_[size_t(i)];
}

void NameTable::RebuildIndexes() {
  bindings_.shrink_to_fit();
  by_host_.Clear();
  by_dos_.Clear();
  by_host_.Reserve(bindings_.size());
  by_dos_.Reserve(bindings_.size());
  for (uint32_t i = 0; i < bindings_.size(); ++i) {
    by_host_.Insert(i);
    by_dos_.Insert(i);
  }
}

void NameTable::Add(std::string host, std::string dos) {
  bindings_.push_back(Binding{std::move(host), std::move(dos), FileIdentity{}, false});
  uint32_t index = static_cast<uint32_t>(bindings_.size() - 1);
  by_host_.Insert(index);
  by_dos_.Insert(index);
}

bool NameTable::Bind(const std::string& host, const std::string& dos) {
  if (by_host_.Find(host) >= 0 || by_dos_.Find(dos) >= 0) return false;
  Add(host, dos);
  return true;
}

namespace {
constexpr uint32_t kMaxAliasNumber = 10000000;  // "~9999999" fills an alias's eight characters
}  // namespace

std::string NameTable::BindAlias(std::string_view host) {
  AliasBasis basis = MakeAliasBasis(host);
  // Numbers are counted per six-character prefix, the part that every alias
  // with a one-digit number shares; the taken check below keeps them unique.
  std::string key = basis.base;
  key += '.';
  key += basis.ext;
  // Names bound one after another in sorted order mostly share their prefix.
  if (key != last_key_ || last_number_ == nullptr) {
    last_number_ = &next_number_.try_emplace(key, 1).first->second;
    last_key_ = key;
  }
  uint32_t& number = *last_number_;
  // Numbers go up and are not given out again, so an alias let go of with its
  // file does not pass to another one. Only when a prefix has used up every
  // number (after millions of names that came and went) does the count start
  // again from 1, taking the numbers no present name holds.
  for (int pass = 0; pass < 2; ++pass, number = 1) {
    for (; number < kMaxAliasNumber; ++number) {
      std::string name = AliasName(basis, number);
      if (name.empty()) break;
      if (by_dos_.Find(name) >= 0) continue;
      ++number;
      Add(std::string(host), name);
      return name;
    }
  }
  return std::string();  // no number left: the entry stays without a DOS name
}

std::vector<std::string> NameTable::BindNewNames(const std::vector<std::string_view>& new_hosts) {
  std::vector<std::string> dos(new_hosts.size());
  size_t total = bindings_.size() + new_hosts.size();
  bindings_.reserve(total);
  by_host_.Reserve(total);
  by_dos_.Reserve(total);
  std::vector<uint32_t> order(new_hosts.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](uint32_t a, uint32_t b) { return new_hosts[a] < new_hosts[b]; });
  std::vector<uint32_t> need_alias;
  for (uint32_t i : order) {
    std::optional<std::string> natural = NaturalDosName(new_hosts[i]);
    if (natural && by_dos_.Find(*natural) < 0) {
      dos[i] = *natural;
      Add(std::string(new_hosts[i]), std::move(*natural));
    } else {
      need_alias.push_back(i);
    }
  }
  for (uint32_t i : need_alias) dos[i] = BindAlias(new_hosts[i]);
  return dos;
}

namespace {

struct DirectoryId {
  dev_t dev;
  ino_t ino;
  bool operator<(const DirectoryId& other) const {
    return dev != other.dev ? dev < other.dev : ino < other.ino;
  }
};

std::map<DirectoryId, std::unique_ptr<NameTable>>& Tables() {
  static std::map<DirectoryId, std::unique_ptr<NameTable>> tables;
  return tables;
}

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A reading made within this time of the directory's last change may have missed
// a change made in the same tick of the file system's clock; such a reading is
// checked again at the next use.
constexpr int64_t kTrustAfterNs = 1'000'000'000;

bool ListingTrusted(const NameTable& table, const struct stat& st) {
  if (!table.listing || !SameTime(table.mtime, st.st_mtim)) return false;
  int64_t gap = (int64_t{table.read_at.tv_sec} - st.st_mtim.tv_sec) * 1'000'000'000 +
                (table.read_at.tv_nsec - st.st_mtim.tv_nsec);
  return gap >= kTrustAfterNs;
}

std::shared_ptr<const Listing> ReadListing(NameTable& table, const std::string& host_dir) {
  struct stat before;
  if (stat(host_dir.c_str(), &before) != 0) return nullptr;
  timespec read_at;
  clock_gettime(CLOCK_REALTIME, &read_at);
  DIR* dir = opendir(host_dir.c_str());
  if (dir == nullptr) return nullptr;
  auto listing = std::make_shared<Listing>();
  auto& entries = listing->entries;
  std::vector<uint32_t> unbound;  // entries whose host names are new
  while (dirent* d = readdir(dir)) {
    const char* name = d->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    entries.push_back(Entry{name, std::string(), d->d_type, FileIdentity{}});
    if (const std::string* dos = table.DosNameOf(entries.back().host)) {
      entries.back().dos = *dos;
    } else {
      unbound.push_back(static_cast<uint32_t>(entries.size() - 1));
    }
  }
  closedir(dir);
  // The names no longer in the directory let go of their DOS names, so that a
  // directory whose files come and go keeps a table the size of what it holds.
  // Their alias numbers are not given out again (the counters stay), so such an
  // alias never comes to stand for another file.
  if (entries.size() - unbound.size() < table.bindings().size()) {
    std::unordered_set<std::string_view> present;
    present.reserve(entries.size());
    for (const Entry& e : entries) present.insert(e.host);
    // A name handed over by the starting program stays, gone or not: it must
    // never come to stand for a file that has taken its place.
    table.DropBindings([&](const Binding& b) { return b.pinned || present.count(b.host) != 0; });
  }
  if (!unbound.empty()) {
    std::vector<std::string_view> new_hosts;
    new_hosts.reserve(unbound.size());
    for (uint32_t i : unbound) new_hosts.push_back(entries[i].host);
    std::vector<std::string> dos = table.BindNewNames(new_hosts);
    for (size_t k = 0; k < unbound.size(); ++k) entries[unbound[k]].dos = std::move(dos[k]);
    // Entries without a DOS name (no alias number left) are not shown.
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [](const Entry& e) { return e.dos.empty(); }),
                  entries.end());
  }
  table.listing = listing;
  table.mtime = before.st_mtim;
  table.read_at = read_at;
  return listing;
}

}  // namespace

NameTable* TableOf(const std::string& host_dir) {
  struct stat st;
  if (stat(host_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
  auto& slot = Tables()[DirectoryId{st.st_dev, st.st_ino}];
  if (!slot) slot = std::make_unique<NameTable>();
  return slot.get();
}

std::shared_ptr<const Listing> FreshListing(NameTable& table, const std::string& host_dir) {
  struct stat st;
  if (stat(host_dir.c_str(), &st) != 0) return nullptr;
  if (ListingTrusted(table, st)) return table.listing;
  return ReadListing(table, host_dir);
}

std::optional<std::string> FindHostName(NameTable& table, const std::string& host_dir,
                                        const std::string& dos_upper) {
  auto exists = [&](const std::string& host) {
    struct stat st;
    return lstat(JoinHost(host_dir, host).c_str(), &st) == 0;
  };
  auto is_pinned_file = [&](const std::string& host) {
    const Binding* b = table.BindingOf(host);
    if (b == nullptr || !b->pinned || !b->identity.Known()) return true;
    int dir_fd = open(host_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return false;
    std::optional<FileIdentity> now = IdentityAt(dir_fd, host);
    close(dir_fd);
    return now == b->identity;
  };
  if (const std::string* host = table.HostNameOf(dos_upper)) {
    // A bound name stays with its host file: when that file is gone, the name
    // names nothing, whatever else the directory now holds. A name taken over
    // from the starting program stands only for the file it was found for there.
    std::string found = *host;
    if (exists(found) && is_pinned_file(found)) return found;
    return std::nullopt;
  }
  struct stat st;
  if (stat(host_dir.c_str(), &st) != 0) return std::nullopt;
  if (ListingTrusted(table, st)) return std::nullopt;
  if (ReadListing(table, host_dir)) {
    if (const std::string* host = table.HostNameOf(dos_upper))
      if (exists(*host)) return *host;
    return std::nullopt;
  }
  // A directory that may be passed through but not read: a valid 8.3 name can
  // still be found as itself, in capitals or in small letters.
  if (!NaturalDosName(dos_upper)) return std::nullopt;
  const std::string lower = LowerAscii(dos_upper);
  for (const std::string& host : {dos_upper, lower})
    if (exists(host) && table.DosNameOf(host) == nullptr && table.Bind(host, dos_upper))
      return host;
  return std::nullopt;
}

std::optional<std::string> DosNameIn(const std::string& host_dir, const std::string& host_name) {
  NameTable* table = TableOf(host_dir);
  if (table == nullptr) return std::nullopt;
  if (const std::string* dos = table->DosNameOf(host_name)) return *dos;
  if (ReadListing(*table, host_dir)) {
    if (const std::string* dos = table->DosNameOf(host_name)) return *dos;
    return std::nullopt;
  }
  // A directory that cannot be read: a valid 8.3 name is its own DOS name.
  std::optional<std::string> natural = NaturalDosName(host_name);
  if (natural && table->Bind(host_name, *natural)) return natural;
  return std::nullopt;
}

void ForgetTables() {
  Tables().clear();
}

void NoteIdentity(NameTable& table, const std::string& host, const FileIdentity& identity) {
  if (Binding* b = table.BindingOf(host)) {
    if (b->pinned && b->identity.Known()) return;  // stays the one it was handed over with
    b->identity = identity;
  }
}

std::optional<FileIdentity> IdentityAt(int dir_fd, const std::string& host) {
  struct stat st;
  if (fstatat(dir_fd, host.c_str(), &st, 0) != 0 &&
      fstatat(dir_fd, host.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return std::nullopt;
  return FileIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

}  // namespace quelt::dos_internal

namespace quelt {

using namespace dos_internal;

namespace {

constexpr char kNamesMagic[8] = {'Q', 'D', 'O', 'S', 'N', 'M', '0', '2'};

template <typename T>
void Put(std::string& out, T value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename T>
bool Take(std::string_view& in, T& value) {
  if (in.size() < sizeof value) return false;
  std::memcpy(&value, in.data(), sizeof value);
  in.remove_prefix(sizeof value);
  return true;
}

bool TakeText(std::string_view& in, std::string& text) {
  uint32_t length;
  if (!Take(in, length) || in.size() < length) return false;
  text.assign(in.data(), length);
  in.remove_prefix(length);
  return true;
}

// A name one entry of a directory can have: not empty, not "." or "..", and
// without a slash or a NUL.
bool IsEntryName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

}  // namespace

int ExportDosNames() {
  // Aliases travel, and every name with the file a search found for it: a name
  // that is its own DOS name comes out the same in any reading, but only the
  // identity tells the child that the file under it is still the one seen here.
  // The importer keeps the first record of a host name: the names looked up one
  // by one come first (the latest sighting of such a file), then those a search
  // of the last listing found, then the aliases seen by neither.
  std::string data(kNamesMagic, sizeof kNamesMagic);
  struct Record {
    const std::string* dos;
    const std::string* host;
    FileIdentity identity;
  };
  for (auto& [id, table] : Tables()) {
    std::vector<Record> records;
    for (const Binding& b : table->bindings())
      if (b.identity.Known()) records.push_back(Record{&b.dos, &b.host, b.identity});
    if (table->listing)
      for (const Entry& e : table->listing->entries)
        if (const std::string* dos = e.identity.Known() ? table->DosNameOf(e.host) : nullptr;
            dos != nullptr && *dos == e.dos)
          records.push_back(Record{&e.dos, &e.host, e.identity});
    for (const Binding& b : table->bindings())
      if (!b.identity.Known() && NaturalDosName(b.host) != b.dos)
        records.push_back(Record{&b.dos, &b.host, FileIdentity{}});
    if (records.empty()) continue;
    Put(data, uint64_t(id.dev));
    Put(data, uint64_t(id.ino));
    Put(data, uint32_t(records.size()));
    for (const Record& r : records) {
      Put(data, uint32_t(r.dos->size()));
      data += *r.dos;
      Put(data, uint32_t(r.host->size()));
      data += *r.host;
      Put(data, r.identity.dev);
      Put(data, r.identity.ino);
    }
  }
  if (data.size() == sizeof kNamesMagic) return -1;
  int fd = memfd_create("quelt-dos-names", 0);
  if (fd < 0) return -1;
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n <= 0) {
      close(fd);
      return -1;
    }
    done += size_t(n);
  }
  return fd;
}

void ImportDosNames() {
  const char* value = std::getenv(kDosNamesVariable);
  if (value == nullptr) return;
  char* end = nullptr;
  long fd = std::strtol(value, &end, 10);
  unsetenv(kDosNamesVariable);
  // Standard input, output and error are never the names, whatever the variable
  // says: they stay as they are.
  if (end == value || *end != 0 || fd < 3 || fd > INT32_MAX) return;
  struct stat st;
  if (fstat(int(fd), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > (off_t{1} << 30)) return;
  char mark[sizeof kNamesMagic];
  if (pread(int(fd), mark, sizeof mark, 0) != ssize_t(sizeof mark) ||
      std::memcmp(mark, kNamesMagic, sizeof mark) != 0)
    return;  // not what ExportDosNames wrote: left alone, as some other program's
  std::string data(size_t(st.st_size), '\0');
  bool ok = pread(int(fd), data.data(), data.size(), 0) == ssize_t(data.size());
  close(int(fd));
  if (!ok) return;
  std::string_view in = data;
  in.remove_prefix(sizeof kNamesMagic);
  while (!in.empty()) {
    uint64_t dev, ino;
    uint32_t count;
    if (!Take(in, dev) || !Take(in, ino) || !Take(in, count)) return;
    auto& slot = Tables()[DirectoryId{dev_t(dev), ino_t(ino)}];
    if (!slot) slot = std::make_unique<NameTable>();
    for (uint32_t i = 0; i < count; ++i) {
      std::string dos, host;
      FileIdentity identity;
      if (!TakeText(in, dos) || !TakeText(in, host) || !Take(in, identity.dev) ||
          !Take(in, identity.ino))
        return;
      // A binding names an entry of its own directory by a DOS name: nothing
      // else is taken (a path that leads elsewhere, a name no DOS name can be).
      if (!IsEntryName(host) || NaturalDosName(dos) != dos) continue;
      if (slot->Bind(host, dos)) {
        Binding* b = slot->BindingOf(host);
        b->identity = identity;
        b->pinned = true;
      }
    }
  }
}

}  // namespace quelt
