// A scratch directory tree for the tests of the DOS view: made fresh for each
// test, used as the home directory (drive H:), removed afterwards. The test runs
// with the scratch directory as its working directory.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "dos/dos.h"
#include "support/scratch_dir.h"

namespace quelt::testing {

// ASCII upper-casing, as DOS names are shown.
inline std::string UpperAsciiForTest(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

class ScratchTree : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = quelt::testing::MakeScratchDir("quelt-dos").string();
    ASSERT_FALSE(root_.empty());
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old_cwd_ = cwd;
    ASSERT_EQ(chdir(root_.c_str()), 0);
  }
  void TearDown() override {
    if (chdir(old_cwd_.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << old_cwd_;
    std::error_code ignored;
    // Read-only directories left by a test are made writable so they can go.
    for (auto& entry : std::filesystem::recursive_directory_iterator(root_, ignored))
      if (entry.is_directory(ignored)) chmod(entry.path().c_str(), 0755);
    std::filesystem::remove_all(root_, ignored);
  }

  // Host path of a name inside the tree.
  std::string Host(const std::string& relative) const { return root_ + "/" + relative; }
  void MakeFile(const std::string& relative, const std::string& content = "") const {
    std::ofstream(Host(relative), std::ios::binary) << content;
  }
  void MakeDir(const std::string& relative) const {
    std::filesystem::create_directories(Host(relative));
  }
  bool Exists(const std::string& relative) const {
    struct stat st;
    return lstat(Host(relative).c_str(), &st) == 0;
  }
  std::string Read(const std::string& relative) const {
    std::ifstream in(Host(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Sets up the drives with the tree as H: and relative as the working directory.
  void StartIn(const std::string& relative = "") const {
    ASSERT_EQ(chdir(Host(relative).c_str()), 0);
    InitDosDisk(root_);
  }
  std::string HostCwd() const {
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) ? cwd : "";
  }

  std::string root_;
  std::string old_cwd_;
};

}  // namespace quelt::testing
