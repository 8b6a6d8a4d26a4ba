// A descriptor limit for a part of a test: while it lasts the process can open
// only a given number of further descriptors, as a process does that has
// reached its limit on open files (RLIMIT_NOFILE). Children started meanwhile
// inherit the limit.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <vector>

namespace quelt::testing {

// AddressSanitizer's runtime opens descriptors of its own while a program runs
// (and to report), so a program built with it meets a limit of a few open files
// at other points than the program does: the tests of exact limits are skipped
// there, with this reason.
#if defined(__SANITIZE_ADDRESS__)
constexpr const char* kDescriptorsTakenBySanitizer =
    "AddressSanitizer's runtime holds descriptors of its own: exact limits do not hold";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr const char* kDescriptorsTakenBySanitizer =
    "AddressSanitizer's runtime holds descriptors of its own: exact limits do not hold";
#else
constexpr const char* kDescriptorsTakenBySanitizer = nullptr;
#endif
#else
constexpr const char* kDescriptorsTakenBySanitizer = nullptr;
#endif

// While the process may open only `spare` more descriptors (the soft limit put
// just above its lowest free ones); the old limit is put back at the end.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(int spare) {
    getrlimit(RLIMIT_NOFILE, &old_);
    std::vector<int> taken;  // the lowest free descriptors, to find where they end
    for (int i = 0; i <= spare; ++i) taken.push_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
    struct rlimit low = old_;
    low.rlim_cur = static_cast<rlim_t>(taken.back());
    for (int fd : taken) close(fd);
    // Every descriptor below the first spare one is in use: the limit leaves
    // exactly the spare ones, where the free ones run without a gap.
    ok_ = taken[0] >= 0 && taken[static_cast<size_t>(spare)] == taken[0] + spare &&
          setrlimit(RLIMIT_NOFILE, &low) == 0;
  }
  ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &old_); }
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;
  bool ok() const { return ok_; }

 private:
  struct rlimit old_ {};
  bool ok_ = false;
};

}  // namespace quelt::testing
