// A scratch disk for the shell's tests: a temporary host directory that is drive
// H: of the DOS view, with helpers to make files of a given size and time. The
// process runs in TZ=UTC so that packed file times are predictable.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "dos/dos.h"
#include "support/scratch_dir.h"

namespace quelt::testing {

class ScratchDisk {
 public:
  ScratchDisk() {
    setenv("TZ", "UTC", 1);
    tzset();
    root_ = quelt::testing::MakeScratchDir("quelt-shell");
    if (root_.empty()) throw std::runtime_error("mkdtemp failed");
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(root_);
    InitDosDisk(root_.string());
  }
  ~ScratchDisk() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    // Read-only files and directories must not stop the clean-up.
    for (auto& entry : std::filesystem::recursive_directory_iterator(root_, ignored))
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(root_, ignored);
  }
  ScratchDisk(const ScratchDisk&) = delete;
  ScratchDisk& operator=(const ScratchDisk&) = delete;

  const std::filesystem::path& Root() const { return root_; }
  std::filesystem::path Host(const std::string& relative) const { return root_ / relative; }

  void MakeDir(const std::string& relative) const {
    std::filesystem::create_directories(Host(relative));
  }
  // Makes relative the host working directory and re-reads the drives, so the
  // DOS current directory is H:\ followed by relative in capitals.
  void Enter(const std::string& relative) const {
    MakeDir(relative);
    std::filesystem::current_path(Host(relative));
    InitDosDisk(root_.string());
  }

  // A file of size bytes last modified at the given UTC time.
  void MakeFile(const std::string& relative, size_t size, int year = 2020, int month = 1,
                int day = 1, int hour = 12, int minute = 0, int second = 0) const {
    std::filesystem::create_directories(Host(relative).parent_path());
    {
      std::ofstream out(Host(relative), std::ios::binary | std::ios::trunc);
      std::string bytes(size, 'x');
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    SetTime(relative, year, month, day, hour, minute, second);
  }

  void SetTime(const std::string& relative, int year, int month, int day, int hour, int minute,
               int second) const {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = timegm(&tm);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    if (utimensat(AT_FDCWD, Host(relative).c_str(), times, 0) != 0)
      throw std::runtime_error("utimensat failed");
  }

  std::string ReadFile(const std::string& relative) const {
    std::ifstream in(Host(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::filesystem::path root_;
  std::filesystem::path previous_;
};

}  // namespace quelt::testing
