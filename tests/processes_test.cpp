// The test kit's reading of processes from /proc, which the end-to-end tests use
// to know what still runs: a process is alive until it ends, and one that ends
// or is reaped while it is being read is gone, never an error.
#include "support/processes.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace quelt {
namespace {

using testing::ProcessAlive;
using testing::ProcessState;
using testing::ProcessStatLine;

// A child that waits for a signal, taken through every state a test meets:
// running, stopped, a zombie nobody reaped yet, and reaped.
TEST(ProcessState, FollowsAProcessFromRunningToReaped) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    pause();
    _exit(0);
  }
  pid_t parent = 0;
  EXPECT_NE(ProcessState(child, &parent), 0);
  EXPECT_EQ(parent, getpid());
  EXPECT_TRUE(ProcessAlive(child));

  ASSERT_EQ(kill(child, SIGSTOP), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  EXPECT_EQ(ProcessState(child), 'T');
  EXPECT_TRUE(ProcessAlive(child)) << "a stopped process is alive";

  ASSERT_EQ(kill(child, SIGKILL), 0);
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
  EXPECT_EQ(ProcessState(child), 'Z');
  EXPECT_FALSE(ProcessAlive(child)) << "only a zombie is left";

  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(ProcessState(child), 0);
  EXPECT_FALSE(ProcessAlive(child));
  EXPECT_EQ(ProcessStatLine(child), "");
}

// The state is read over and over while another thread reaps the process: some
// reads fall between the open of /proc/PID/stat and its read, which then fails
// (ESRCH). Such a read finds the process gone.
TEST(ProcessState, AProcessReapedWhileItIsReadIsGone) {
  constexpr int kChildren = 300;
  long reads = 0;
  for (int n = 0; n < kChildren; ++n) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(0);
    std::atomic<bool> reaped = false;
    std::thread reaper([&] {
      waitpid(child, nullptr, 0);
      reaped = true;
    });
    std::string failure;
    while (!reaped && failure.empty()) {
      try {
        const char state = ProcessState(child);
        if (state != 0 && state != 'R' && state != 'S' && state != 'D' && state != 'Z' &&
            state != 'X')
          failure = std::string("state ") + state;
      } catch (const std::exception& e) {
        failure = e.what();
      }
      ++reads;
    }
    reaper.join();
    ASSERT_EQ(failure, "") << "child " << n << ", after " << reads << " reads";
    EXPECT_EQ(ProcessState(child), 0);
  }
}

}  // namespace
}  // namespace quelt
