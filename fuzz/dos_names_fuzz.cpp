// The DOS names of host files and the DOS path parser.
//
// The first byte chooses the part under test.
//
// Alias maker (the rest is a set of host names, split at NUL and '/', the two
// bytes a host name cannot hold). The names are bound in one reading of a name
// table, once in the given order and once reversed. Invariants:
//  - every name gets a DOS name, and it is a valid 8.3 name in capitals: 1-8
//    name characters, optionally a dot and 1-3 extension characters, all of them
//    printable ASCII that DOS allows (no control character, space, lower-case
//    letter or second dot), so that NaturalDosName gives it back unchanged;
//  - the DOS names of one directory are unique, and each leads back to its host
//    name through the table (and the host name to it);
//  - a host name that is a valid 8.3 name, and the only one of the set with
//    those capitals, keeps its own name;
//  - the names are the same whatever order the host lists the files in;
//  - AliasName never makes a name longer than 12 characters.
//
// Path parser (the rest is a DOS path, at most 200 bytes) on a fixed directory
// tree made at start-up as drive H:. Invariants: no crash or leak (ASan); when a
// path names an existing entry inside the tree, the DOS path of that host entry
// is a canonical "H:\NAME\NAME" path of valid 8.3 names that names the same host
// entry again; a directory the path can be changed to comes back from
// GetCurrentDir as a path that changes to the same directory.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos.h"
#include "dos/dos_internal.h"

namespace {

namespace di = quelt::dos_internal;

void Check(bool ok, const char* what, std::string_view detail = {}) {
  if (!ok) {
    fprintf(stderr, "invariant broken: %s [%.*s]\n", what, static_cast<int>(detail.size()),
            detail.data());
    abort();
  }
}

bool IsValid83(std::string_view name) {
  if (name.empty() || name.size() > 12) return false;
  size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8) return false;
  if (dot != std::string_view::npos && (ext.empty() || ext.size() > 3)) return false;
  for (std::string_view part : {base, ext})
    for (unsigned char c : part)
      if (c < 0x21 || c > 0x7E || (c >= 'a' && c <= 'z') || !di::IsDosNameChar(c)) return false;
  return di::NaturalDosName(name) == std::string(name);
}

void FuzzAliases(const uint8_t* data, size_t size) {
  std::set<std::string> unique;
  std::string current;
  for (size_t i = 0; i <= size; ++i) {
    if (i == size || data[i] == 0 || data[i] == '/') {
      if (!current.empty() && current != "." && current != ".." && current.size() <= 255)
        unique.insert(current);
      current.clear();
      if (unique.size() >= 400) break;
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  std::vector<std::string> names(unique.begin(), unique.end());
  std::vector<std::string_view> forward(names.begin(), names.end());
  std::vector<std::string_view> backward(forward.rbegin(), forward.rend());

  di::NameTable first, second;
  std::vector<std::string> dos_forward = first.BindNewNames(forward);
  std::vector<std::string> dos_backward = second.BindNewNames(backward);
  Check(dos_forward.size() == names.size() && dos_backward.size() == names.size(),
        "one DOS name per host name");

  std::map<std::string, int> natural_count;
  for (const std::string& host : names)
    if (auto natural = di::NaturalDosName(host)) ++natural_count[*natural];

  std::set<std::string> seen;
  for (size_t k = 0; k < names.size(); ++k) {
    const std::string& host = names[k];
    const std::string& dos = dos_forward[k];
    Check(IsValid83(dos), "DOS name is not a valid 8.3 name", dos);
    Check(seen.insert(dos).second, "DOS name given twice in one directory", dos);
    Check(dos_backward[names.size() - 1 - k] == dos, "names depend on the listing order", host);
    const std::string* back = first.HostNameOf(dos);
    Check(back != nullptr && *back == host, "DOS name does not lead back to its host name", dos);
    const std::string* bound = first.DosNameOf(host);
    Check(bound != nullptr && *bound == dos, "host name does not lead to its DOS name", host);
    auto natural = di::NaturalDosName(host);
    if (natural && natural_count[*natural] == 1)
      Check(dos == *natural, "a valid 8.3 name lost its own name", host);
  }

  // The alias maker alone, with numbers up to the largest that fits.
  for (size_t k = 0; k < names.size() && k < 8; ++k) {
    di::AliasBasis basis = di::MakeAliasBasis(names[k]);
    for (uint32_t number : {1u, 9u, 10u, 12345u, 999999u, 9999999u, 10000000u}) {
      std::string alias = di::AliasName(basis, number);
      Check(alias.size() <= 12, "alias longer than 12 characters", alias);
      if (!alias.empty()) Check(IsValid83(alias), "alias is not a valid 8.3 name", alias);
    }
  }
}

std::string fixture_root;

void MakeFixture() {
  char pattern[] = "/tmp/quelt-dos-fuzz-XXXXXX";
  if (mkdtemp(pattern) == nullptr) abort();
  fixture_root = pattern;
  namespace fs = std::filesystem;
  const fs::path root = fixture_root;
  for (const char* dir : {"SUB", "Long Directory Name", "sub.dir", "SUB/DEEP", "lower"})
    fs::create_directories(root / dir);
  for (const char* file : {"A.MOD", "b.xm", "long file name.mod", "LONGFILE.S3M", "longfi~1.mod",
                           "SUB/X.Y", "SUB/DEEP/Z", "Long Directory Name/inside.it",
                           "lower/Mixed.Case", "noext", ".hidden", "two.dots.here", "ÄÖÜ.txt"}) {
    std::ofstream(root / file) << "x";
  }
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(fixture_root, ignored);
  });
  if (chdir(fixture_root.c_str()) != 0) abort();
  quelt::InitDosDisk(fixture_root);
}

void FuzzPath(const uint8_t* data, size_t size) {
  std::string path(reinterpret_cast<const char*>(data), std::min<size_t>(size, 200));
  // Every input starts from the same place on both drives.
  quelt::ChangeDir("C:\\");
  quelt::ChangeDir("H:\\");

  di::SplitPath split = di::SplitDosPath(path);
  if (split.error == 0) Check(!split.host_dir.empty(), "split without a directory");

  std::optional<std::string> host = quelt::HostPathOf(path);
  const bool inside = host && (*host == fixture_root || host->starts_with(fixture_root + "/"));
  if (inside) {
    std::optional<std::string> dos = quelt::DosPathOf(*host);
    Check(dos.has_value(), "an existing entry has no DOS path", *host);
    Check(dos->starts_with("H:\\"), "DOS path not on drive H:", *dos);
    std::string_view rest = std::string_view(*dos).substr(3);
    while (!rest.empty()) {
      size_t cut = rest.find('\\');
      std::string_view component = rest.substr(0, cut);
      Check(IsValid83(component), "DOS path component is not a valid 8.3 name", *dos);
      rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    }
    std::optional<std::string> again = quelt::HostPathOf(*dos);
    Check(again && *again == *host, "DOS path does not name the entry again", *dos);
  }

  if (quelt::ChangeDir(path) == quelt::kDosOk) {
    const std::string current = quelt::GetCurrentDir();
    char here[4096];
    const bool got_here = getcwd(here, sizeof here) != nullptr;
    const std::string host_here = got_here ? here : "";
    if (host_here == fixture_root || host_here.starts_with(fixture_root + "/")) {
      quelt::ChangeDir("H:\\");
      Check(quelt::ChangeDir(current) == quelt::kDosOk, "the current directory cannot be entered",
            current);
      Check(quelt::GetCurrentDir() == current, "entering the current directory moved", current);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (fixture_root.empty()) MakeFixture();
  if (data[0] & 1)
    FuzzPath(data + 1, size - 1);
  else
    FuzzAliases(data + 1, size - 1);
  return 0;
}
