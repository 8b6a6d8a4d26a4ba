/*
 * Streams 16-bit samples into a WAV file whose length is unknown until the end. Open writes a
 * header with zero sizes, Write appends after it, and Finish goes back to overwrite the header
 * with the real sizes. The first failure is remembered, so later writes are refused and Finish
 * reports it and removes the file. An object destroyed between Open and Finish closes its file and
 * removes it as well.
 */
#include "player/wav_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quelt::player {

namespace {

void Put16(uint8_t* at, uint32_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The 44-byte header of a PCM WAV file with `data_bytes` bytes of samples.
void MakeHeader(uint8_t* h, int sample_rate, int channels, uint32_t data_bytes) {
  std::memcpy(h, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes, so it is the other 36 header bytes plus the
  // samples: 1000 bytes of samples give 1036.
  Put32(h + 4, 36 + data_bytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, 1);  // PCM
  Put16(h + 22, static_cast<uint32_t>(channels));
  Put32(h + 24, static_cast<uint32_t>(sample_rate));
  Put32(h + 28, static_cast<uint32_t>(sample_rate * channels * 2));
  Put16(h + 32, static_cast<uint32_t>(channels * 2));
  Put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, data_bytes);
}

}  // namespace

WavWriter::~WavWriter() {
  // Not finished: the header's sizes were never written.
  if (file_ != nullptr) {
    std::fclose(file_);
    RemoveFile();
  }
}

bool WavWriter::Open(const std::string& path, int sample_rate, int channels, std::string& error) {
  path_ = path;
  channels_ = channels;
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) {
    error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st;
  // Identity is taken from the open descriptor, not the path, so it describes the file actually
  // created even if the name is reused later.
  if (fstat(fileno(file_), &st) == 0 && S_ISREG(st.st_mode)) {
    regular_ = true;
    device_ = st.st_dev;
    inode_ = st.st_ino;
  }
  uint8_t header[44];
  MakeHeader(header, sample_rate, channels, 0);
  // A failure here does not make Open return false; it is kept, Write then refuses, and Finish
  // gives the reason.
  if (std::fwrite(header, 1, sizeof header, file_) != sizeof header) Fail();
  // Kept for the final header.
  frames_ = 0;
  sample_rate_ = sample_rate;
  return true;
}

bool WavWriter::Write(const int16_t* samples, size_t frames) {
  if (file_ == nullptr || failed_) return false;
  size_t count = frames * static_cast<size_t>(channels_);
  // WAV samples are little-endian, as this machine's are.
  uint8_t bytes[8192];
  size_t done = 0;
  while (done < count) {
    // The buffer holds 4096 samples, so 4096 stereo frames (8192 samples) go out in two passes.
    size_t n = std::min(count - done, sizeof bytes / 2);
    for (size_t i = 0; i < n; ++i) {
      uint16_t v = static_cast<uint16_t>(samples[done + i]);
      bytes[2 * i] = static_cast<uint8_t>(v);
      bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    if (std::fwrite(bytes, 2, n, file_) != n) {
      Fail();
      return false;
    }
    done += n;
  }
  // Reached only when the whole block was accepted, so a partly written block is not counted.
  frames_ += frames;
  return true;
}

bool WavWriter::Finish(std::string& error) {
  if (file_ == nullptr) return false;
  uint64_t data_bytes = frames_ * static_cast<uint64_t>(channels_) * 2;
  if (!failed_ && data_bytes > 0xFFFFFFFFull - 36) {
    failed_ = true;
    failure_errno_ = EFBIG;  // the header's sizes have 32 bits
  }
  uint8_t header[44];
  MakeHeader(header, sample_rate_, channels_, static_cast<uint32_t>(data_bytes));
  if (!failed_ && (std::fseek(file_, 0, SEEK_SET) != 0 ||
                   std::fwrite(header, 1, sizeof header, file_) != sizeof header)) {
    Fail();
  }
  // Closing flushes what stdio still buffers, so a full disk may show up only here. The pointer is
  // cleared even on failure, or the destructor would close the file twice.
  if (std::fclose(file_) != 0) Fail();
  file_ = nullptr;
  if (failed_) {
    bool removed = RemoveFile();
    error = "cannot write " + path_ + ": " + std::strerror(failure_errno_ ? failure_errno_ : EIO) +
            (removed ? " (the file is removed)" : "");
    return false;
  }
  return true;
}

void WavWriter::Fail() {
  // Later calls may change errno, so only the first failure's value is stored.
  if (!failed_) failure_errno_ = errno;
  failed_ = true;
}

bool WavWriter::RemoveFile() const {
  struct stat st;
  return regular_ && stat(path_.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_ &&
         unlink(path_.c_str()) == 0;
}

}  // namespace quelt::player
