// A 16-bit PCM WAV file written as the samples come; the sizes in its header are
// filled in when it is finished.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

namespace quelt::player {

class WavWriter {
 public:
  WavWriter() = default;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  ~WavWriter();

  // Creates the file (replacing one of the same name). False with `error` set on failure.
  bool Open(const std::string& path, int sample_rate, int channels, std::string& error);
  // Appends interleaved frames.
  bool Write(const int16_t* samples, size_t frames);
  // Writes the header's sizes and closes the file. When anything failed (a full
  // disk, a file size limit) the file is removed, for a WAV cut short at an
  // unknown point is of no use, and `error` says why.
  bool Finish(std::string& error);

  uint64_t FramesWritten() const { return frames_; }

 private:
  FILE* file_ = nullptr;
  std::string path_;
  int channels_ = 2;
  int sample_rate_ = 0;
  uint64_t frames_ = 0;
  bool failed_ = false;
  int failure_errno_ = 0;  // of the first failure
  // The created file, when it is a regular file: only that is removed on failure
  // (never a device such as /dev/full, nor what has replaced it since).
  bool regular_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;

  void Fail();
  bool RemoveFile() const;
};

// Renders a whole song through `render` (a function that fills a buffer of frames
// and returns how many it gave, fewer at the end) into a WAV file.
template <typename RenderFn>
bool RenderToWav(RenderFn&& render, const std::string& path, int sample_rate, int channels,
                 std::string& error, uint64_t max_frames = UINT64_MAX) {
  WavWriter wav;
  if (!wav.Open(path, sample_rate, channels, error)) return false;
  constexpr size_t kChunk = 4096;
  int16_t buffer[kChunk * 2];
  while (wav.FramesWritten() < max_frames) {
    size_t want = kChunk;
    if (max_frames - wav.FramesWritten() < want) want = max_frames - wav.FramesWritten();
    size_t got = render(buffer, want);
    if (got == 0) break;
    if (!wav.Write(buffer, got)) break;
  }
  return wav.Finish(error);
}

}  // namespace quelt::player
