// The QUELT.CFG reader with any record content and any number of bytes read.
//
// DecodeConfigRecord: the first two bytes choose how many bytes the read got
// (0 to the rest's size), the record is handed over in a buffer of exactly that
// size, so reading past what was got is reported by AddressSanitizer.
// Invariants: at most 60 characters; never more than got - 1 (the bytes after the
// length byte); the characters are the record's bytes from the second on, as
// many as the length byte says when the record holds them, up to the first
// control character; a record written by EncodeConfigRecord from the result
// reads back the same.
//
// ReadPlayerOptions: the rest is written as QUELT.CFG in a scratch ConfigDir.
// Invariants: it succeeds exactly when the file holds at least one byte, and then
// gives what DecodeConfigRecord gives for the file's first 61 bytes.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "actions/config_file.h"
#include "dos/dos.h"
#include "state/globals.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "invariant broken: %s\n", what);
    abort();
  }
}

std::string scratch;

void MakeScratch() {
  char pattern[] = "/tmp/quelt-cfg-fuzz-XXXXXX";
  if (mkdtemp(pattern) == nullptr) abort();
  scratch = pattern;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
  });
  if (chdir(scratch.c_str()) != 0) abort();
  quelt::InitDosDisk(scratch);
  quelt::ConfigDir = quelt::GetCurrentDir();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  if (scratch.empty()) MakeScratch();
  const uint8_t* rest = data + 2;
  const size_t rest_size = size - 2;
  const size_t got = rest_size == 0 ? 0 : (size_t{data[0]} << 8 | data[1]) % (rest_size + 1);

  std::unique_ptr<uint8_t[]> record(new uint8_t[got > 0 ? got : 1]);
  if (got > 0) std::memcpy(record.get(), rest, got);
  const std::string options = quelt::DecodeConfigRecord(got > 0 ? record.get() : nullptr, got);
  Check(options.size() <= quelt::kMaxPlayerOptions, "more than 60 characters");
  Check(got == 0 ? options.empty() : options.size() <= got - 1, "more characters than were read");
  if (got > 0) {
    size_t expected = std::min<size_t>({record[0], quelt::kMaxPlayerOptions, got - 1});
    for (size_t i = 0; i < expected; ++i)
      if (record[1 + i] < 0x20 || record[1 + i] == 0x7F) expected = i;
    Check(options.size() == expected, "the length byte (or the first control) was not followed");
    Check(std::memcmp(options.data(), record.get() + 1, options.size()) == 0,
          "the characters are not the record's");
  }
  uint8_t encoded[quelt::kConfigRecordSize];
  quelt::EncodeConfigRecord(options, encoded);
  Check(quelt::DecodeConfigRecord(encoded, sizeof encoded) == options,
        "a record does not read back");

  // The same bytes as a file.
  {
    std::ofstream out(scratch + "/QUELT.CFG", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(rest), static_cast<std::streamsize>(rest_size));
  }
  std::string read;
  const bool ok = quelt::ReadPlayerOptions(read);
  Check(ok == (rest_size > 0), "ReadPlayerOptions succeeded on an empty file or failed on bytes");
  if (ok) {
    const std::string direct =
        quelt::DecodeConfigRecord(rest, std::min(rest_size, quelt::kConfigRecordSize));
    Check(read == direct, "the file reads otherwise than its record");
  } else {
    Check(read.empty(), "options left after a failed read");
  }
  return 0;
}
