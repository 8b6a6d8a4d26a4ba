// Internals shared by the parts of the DOS view: the per-directory name tables
// that give every host name its DOS name, the drives, and path resolution.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dos/dos.h"

namespace quelt::dos_internal {

// --- DOS names (dos_names.cpp) -------------------------------------------------

// True for the characters DOS allows in a file name (besides the one dot).
bool IsDosNameChar(unsigned char c);
// The DOS name of a host name that is itself a valid 8.3 name, in capitals.
std::optional<std::string> NaturalDosName(std::string_view host_name);
// The name and extension an alias is made from: the valid characters in
// capitals, spaces and extra dots removed, everything else turned into '_';
// the extension is the first three characters of the last one.
struct AliasBasis {
  std::string base;  // at most the 6 characters an alias can show
  std::string ext;
};
AliasBasis MakeAliasBasis(std::string_view host_name);
// "LONGFI~1.MOD": the basis cut so that the name with "~number" has 8 characters.
// Empty when the number does not fit.
std::string AliasName(const AliasBasis& basis, uint32_t number);

// One entry of a host directory as last read, in the host's directory order.
struct Entry {
  std::string host;
  std::string dos;
  unsigned char type;  // DT_* from readdir
  // The file a search of this listing found under the name (noted by the
  // search, which is why it may change in a listing that is otherwise fixed).
  mutable FileIdentity identity;
};
struct Listing {
  std::vector<Entry> entries;
};

// A host name and the DOS name bound to it, with the identity of the file a
// search last found under it. A pinned binding (taken over from the program that
// started this one) names only the file of that identity.
struct Binding {
  std::string host;
  std::string dos;
  FileIdentity identity;
  bool pinned = false;
};

// An open-addressing hash index over one field of the bindings of a table.
class NameIndex {
 public:
  NameIndex(const std::vector<Binding>* bindings, std::string Binding::*field)
      : bindings_(bindings), field_(field) {}
  // The binding whose field is key, or -1.
  int64_t Find(std::string_view key) const;
  // Adds binding number index (its key must not be present yet).
  void Insert(uint32_t index);
  void Reserve(size_t count);
  void Clear();

 private:
  void Grow(size_t capacity);
  const std::vector<Binding>* bindings_;
  std::string Binding::*field_;
  std::vector<uint32_t> slots_;   // binding number + 1; 0 for a free slot
  std::vector<uint32_t> hashes_;  // the hash of each slot's key
  size_t used_ = 0;
};

// The names of one host directory. The binding between a host name and its DOS
// name is made the first time the host name is seen and lasts for the run: an
// alias never passes from one host file to another, whatever is created or
// deleted meanwhile. New names of one reading are bound in sorted order, valid
// 8.3 names first, so the same contents give the same names whatever order the
// host lists them in.
class NameTable {
 public:
  NameTable() = default;
  NameTable(const NameTable&) = delete;
  NameTable& operator=(const NameTable&) = delete;

  // The DOS name bound to a host name, if any (valid until the next binding).
  const std::string* DosNameOf(std::string_view host) const;
  // The host name bound to a DOS name (in capitals), if any (valid until the next binding).
  const std::string* HostNameOf(std::string_view dos) const;
  // Binds host names that have none yet; gives their DOS names in the same
  // order ("" for a name that could not be given one).
  std::vector<std::string> BindNewNames(const std::vector<std::string_view>& new_hosts);
  // Binds one host name to a DOS name chosen by the caller (a file being created
  // under a free DOS name). False when either is taken.
  bool Bind(const std::string& host, const std::string& dos);
  // The binding of a host name, if any (valid until the bindings next change).
  Binding* BindingOf(std::string_view host);
  // Drops the bindings of host names for which keep is false, and rebuilds the
  // indexes. Alias numbers are never handed out again, so a dropped alias cannot
  // pass to another file.
  template <typename Keep>
  void DropBindings(Keep keep) {
    size_t kept = 0;
    for (size_t i = 0; i < bindings_.size(); ++i)
      if (keep(bindings_[i])) {
        if (kept != i) bindings_[kept] = std::move(bindings_[i]);
        ++kept;
      }
    if (kept == bindings_.size()) return;
    bindings_.resize(kept);
    RebuildIndexes();
  }
  const std::vector<Binding>& bindings() const { return bindings_; }

  // The listing of the last reading, and what the directory looked like then.
  std::shared_ptr<const Listing> listing;
  timespec mtime{};
  timespec read_at{};

 private:
  void Add(std::string host, std::string dos);
  void RebuildIndexes();
  std::string BindAlias(std::string_view host);
  std::vector<Binding> bindings_;
  NameIndex by_host_{&bindings_, &Binding::host};
  NameIndex by_dos_{&bindings_, &Binding::dos};
  std::unordered_map<std::string, uint32_t> next_number_;  // by alias prefix
  std::string last_key_;                                   // the prefix of the alias made last
  uint32_t* last_number_ = nullptr;  // its entry in next_number_ (stable: map nodes do not move)
};

// The table of the host directory at host_dir (one per directory, found by
// device and inode, so every path to a directory sees the same names). Null when
// host_dir is not a directory.
NameTable* TableOf(const std::string& host_dir);
// The directory's listing, read again when the directory changed since the last
// reading (or when the last reading was too close to a change to be trusted).
std::shared_ptr<const Listing> FreshListing(NameTable& table, const std::string& host_dir);
// The host name of the entry whose DOS name is dos_upper, when it exists now.
// Reads the directory again only when the name is unknown or gone and the
// directory may have changed since it was last read.
std::optional<std::string> FindHostName(NameTable& table, const std::string& host_dir,
                                        const std::string& dos_upper);
// The DOS name of host_name in host_dir (reading the directory when needed).
std::optional<std::string> DosNameIn(const std::string& host_dir, const std::string& host_name);
// Forgets every table (a new setup of the disk).
void ForgetTables();
// Notes which file a lookup of one name found under a host name of a table (a
// search through a listing notes it in the listing's entry instead).
void NoteIdentity(NameTable& table, const std::string& host, const FileIdentity& identity);
// The identity of an entry of a directory as a search sees it: the file a link
// leads to, or the link itself when it leads nowhere.
std::optional<FileIdentity> IdentityAt(int dir_fd, const std::string& host);

// --- drives and paths (dos_paths.cpp) ---------------------------------------------

// "/" joined with the components ("/" alone for none).
std::string JoinHost(const std::string& root, const std::vector<std::string>& components);
std::string JoinHost(const std::string& dir, const std::string& name);

// A DOS path split into its directory and its last component, resolved on the
// host: the directory must exist; the last component is kept as typed.
struct SplitPath {
  uint16_t error = 0;    // kDosPathNotFound / kDosInvalidDrive for the directory
  std::string host_dir;  // the directory holding the last component
  std::string last;      // the last component as given ("" when the path ends in a separator)
};
SplitPath SplitDosPath(std::string_view dos_path);

// A DOS path resolved to the host path of an existing entry (file or directory).
std::optional<std::string> ResolveExisting(std::string_view dos_path);

void EnsureDisk();

}  // namespace quelt::dos_internal
