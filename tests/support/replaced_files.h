// Ways in which a listed name comes to stand for another file between the
// listing and the action on it, made from outside the shell: the listed folder
// moved away and made anew with only another file put back, a file replaced by
// its case twin, and a file replaced in place by another one of the same name.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace quelt::testing {

struct ReplacedFileCase {
  const char* what;
  std::vector<std::string> files;  // host names made in the listed folder, before the listing
  std::string tagged;              // the host name whose entry is tagged
  // What happens outside the shell after the listing; dir is the listed folder.
  std::function<void(const std::filesystem::path& dir)> replace;
};

inline std::vector<ReplacedFileCase> ReplacedFileCases() {
  namespace fs = std::filesystem;
  return {
      {"folder moved away and made anew, the other file put back",
       {"long name a.mod", "long name b.mod"},
       "long name a.mod",
       [](const fs::path& dir) {
         fs::path moved = dir.parent_path() / "MOVED";
         fs::rename(dir, moved);
         fs::create_directory(dir);
         fs::rename(moved / "long name b.mod", dir / "long name b.mod");
       }},
      {"file replaced by its case twin",
       {"Twin.mod", "other.mod"},
       "Twin.mod",
       [](const fs::path& dir) {
         fs::remove(dir / "Twin.mod");
         std::ofstream(dir / "twin.mod") << "newcomer";
       }},
      {"file replaced in place by another of the same name",
       {"a.mod", "b.mod"},
       "a.mod",
       [](const fs::path& dir) {
         std::ofstream(dir / "new.tmp") << "newcomer";
         fs::rename(dir / "new.tmp", dir / "a.mod");
       }},
  };
}

// Every regular file below root with its content, to show that nothing went.
inline std::map<std::string, std::string> FilesBelow(const std::filesystem::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    out[entry.path().lexically_relative(root).string()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return out;
}

}  // namespace quelt::testing
