// The main of every test program. Before any test runs, the process gets a
// settings folder of its own and a fixed locale, which every program a test
// starts inherits:
//
// - a scratch folder (under TMPDIR when it is short, else /tmp) holding HOME,
//   the XDG_* folders (config, cache, data, state, runtime) and TMPDIR, removed
//   when the tests end, so that nothing a test starts (a shell, a terminal, a sound server) reads
//   the user's settings or leaves files in the home folder or the system's /tmp, and the tests pass
//   where HOME does not exist (HOME=/nonexistent, as build daemons set it);
// - LANG=C.UTF-8 with every LC_* variable and LANGUAGE removed, so that a test
//   passes whatever locale it was run in; a test that needs another locale sets it
//   for the program it starts.
//
// A test that wants a HOME or TMPDIR of its own still sets it for its program.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The scratch folder of this test process, and the process that made it (a
// test's forked child that runs on to the end must not remove it).
class PrivateSettings {
 public:
  PrivateSettings() : owner_(getpid()) {
    SetLocale();
    // The sound server's socket ends up a few folders below: a long TMPDIR would
    // take it past the 108 bytes a socket's path may have.
    const char* tmpdir = getenv("TMPDIR");
    const bool usable = tmpdir != nullptr && *tmpdir == '/' && std::strlen(tmpdir) <= 40;
    const fs::path base = usable ? tmpdir : "/tmp";
    std::string pattern = (base / "quelt-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      pattern = "/tmp/quelt-test-XXXXXX";
      if (mkdtemp(pattern.data()) == nullptr) return;  // the tests run without
    }
    root_ = pattern;
    // Searchable by every user, listable by none: a test that drops to another
    // user (nobody) still reaches its own folders in TMPDIR.
    chmod(root_.c_str(), 0711);
    const struct {
      const char* variable;
      const char* folder;
    } kFolders[] = {
        {"HOME", "home"},          {"XDG_CONFIG_HOME", "config"}, {"XDG_CACHE_HOME", "cache"},
        {"XDG_DATA_HOME", "data"}, {"XDG_STATE_HOME", "state"},   {"XDG_RUNTIME_DIR", "runtime"},
        {"TMPDIR", "tmp"}};
    for (const auto& [variable, folder] : kFolders) {
      const fs::path path = root_ / folder;
      mkdir(path.c_str(), std::string_view(folder) == "tmp" ? 0711 : 0700);
      setenv(variable, path.c_str(), 1);
    }
    // An interactive fish that finds no folder of generated completions goes off
    // making them from every man page, in a process that outlives the test: it
    // finds an empty one.
    std::error_code ignored;
    fs::create_directories(root_ / "data/fish/generated_completions", ignored);
  }

  ~PrivateSettings() {
    if (root_.empty() || getpid() != owner_) return;
    std::error_code failed;
    if (fs::remove_all(root_, failed) != static_cast<std::uintmax_t>(-1) && !failed) return;
    // A test left a folder it took its permissions from: give them back and retry.
    for (auto it = fs::recursive_directory_iterator(
             root_, fs::directory_options::skip_permission_denied, failed);
         !failed && it != fs::recursive_directory_iterator(); it.increment(failed)) {
      if (it->is_directory(failed) && !it->is_symlink(failed)) chmod(it->path().c_str(), 0700);
    }
    chmod(root_.c_str(), 0700);
    fs::remove_all(root_, failed);
  }

  PrivateSettings(const PrivateSettings&) = delete;
  PrivateSettings& operator=(const PrivateSettings&) = delete;

 private:
  static void SetLocale() {
    std::vector<std::string> locale_variables;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('='));
      if (name.rfind("LC_", 0) == 0) locale_variables.push_back(name);
    }
    for (const std::string& name : locale_variables) unsetenv(name.c_str());
    unsetenv("LANGUAGE");
    setenv("LANG", "C.UTF-8", 1);
  }

  pid_t owner_;
  fs::path root_;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  PrivateSettings settings;
  return RUN_ALL_TESTS();
}
