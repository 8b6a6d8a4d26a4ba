// A fresh private directory for a test's files, in the test process's own
// temporary directory (TMPDIR, which the tests' main points into its scratch
// folder), so that it goes with that folder even when a test does not remove it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace quelt::testing {

// The new directory, named after what it is for; empty when it cannot be made.
inline std::filesystem::path MakeScratchDir(std::string_view what) {
  std::error_code no_tmpdir;
  std::filesystem::path base = std::filesystem::temp_directory_path(no_tmpdir);
  if (no_tmpdir) base = "/tmp";
  std::string pattern = (base / (std::string(what) + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

}  // namespace quelt::testing
