// The sound device's threads and the signals the player handles on its main
// thread: a stop, a resume or a request to end that reached the device's thread
// would run its handler there, beside the main thread's drawing, and a stop taken
// there stops the player before the main thread has given the terminal back.

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "player/sdl_audio_output.h"

namespace quelt::player {
namespace {

constexpr int kMainThreadSignals[] = {SIGTSTP, SIGCONT, SIGWINCH, SIGTERM, SIGHUP, SIGINT, SIGQUIT};

// What the render function saw of the thread it runs on.
class ThreadMasks {
 public:
  size_t Render(int16_t* out, size_t frames) {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    std::vector<int> open;
    for (int sig : kMainThreadSignals)
      if (!sigismember(&mask, sig)) open.push_back(sig);
    std::fill(out, out + frames * 2, int16_t{0});
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = open;
    ++calls_;
    changed_.notify_all();
    return frames;
  }
  // The signals open on the render thread at the first call after `after` calls.
  std::vector<int> OpenAfter(int after) {
    std::unique_lock<std::mutex> lock(mutex_);
    EXPECT_TRUE(changed_.wait_for(lock, std::chrono::seconds(5), [&] { return calls_ > after; }))
        << "the device never asked for samples";
    return open_;
  }
  int Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int> open_;
  int calls_ = 0;
};

TEST(PlayerAudioThreads, TheDevicesThreadTakesNoneOfTheMainThreadsSignalsAlsoAfterAPause) {
  // SDL's disk driver: a real device thread, and nothing to be heard.
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  setenv("SDL_DISKAUDIODELAY", "5", 1);
  ThreadMasks masks;
  std::string error;
  auto out = SdlAudioOutput::Open(
      44100, 2, 1024,
      [&](int16_t* samples, size_t frames, int64_t) { return masks.Render(samples, frames); }, -1,
      error);
  ASSERT_NE(out, nullptr) << error;
  EXPECT_EQ(masks.OpenAfter(0), std::vector<int>{}) << "the thread that opened the device";
  // Going on after a pause opens the device again, from the main thread, whose
  // own signals are open then.
  ASSERT_TRUE(out->Pause(true, error)) << error;
  const int before = masks.Calls();
  ASSERT_TRUE(out->Pause(false, error)) << error;
  EXPECT_EQ(masks.OpenAfter(before), std::vector<int>{}) << "the thread opened after the pause";
}

}  // namespace
}  // namespace quelt::player
