// QUELT.CFG: the one record that holds PlayerOptions, and how it is read.
#include "actions/config_file.h"

#include <algorithm>
#include <cstring>

#include "actions/work_dir.h"
#include "dos/dos.h"
#include "state/globals.h"

namespace quelt {

std::string ConfigPath() {
  return JoinDosPath(ConfigDir, "QUELT.CFG");
}

std::string DecodeConfigRecord(const uint8_t* record, size_t got) {
  if (record == nullptr || got == 0) return {};
  got = std::min(got, kConfigRecordSize);
  // A length byte above 60 lies outside the format, and a short record holds
  // fewer characters than its length byte may claim: take only what is there.
  size_t length = std::min<size_t>({record[0], kMaxPlayerOptions, got - 1});
  // The options end at a control character: a NUL would cut the command tail
  // there and lose the file name behind it, and a line end or tab would break
  // the command line apart. What stands before it is kept.
  for (size_t i = 0; i < length; ++i) {
    const uint8_t c = record[1 + i];
    if (c < 0x20 || c == 0x7F) {
      length = i;
      break;
    }
  }
  return std::string(reinterpret_cast<const char*>(record + 1), length);
}

void EncodeConfigRecord(std::string_view options, uint8_t (&record)[kConfigRecordSize]) {
  std::memset(record, 0, sizeof record);
  size_t length = std::min(options.size(), kMaxPlayerOptions);
  record[0] = static_cast<uint8_t>(length);
  std::memcpy(record + 1, options.data(), length);
}

bool ReadPlayerOptions(std::string& options) {
  options.clear();
  const std::string path = ConfigPath();
  TypedFile file;
  // Opening for reading and writing refuses a read-only file; such a file still
  // holds valid options, so it is read through a read-only open instead.
  if (file.OpenExisting(path, kConfigRecordSize) != kDosOk &&
      file.OpenReadOnly(path, kConfigRecordSize) != kDosOk)
    return false;
  uint8_t record[kConfigRecordSize] = {};
  size_t got = 0;
  // A short record is reported as a read fault but still yields what it holds.
  if (file.ReadRecord(record, &got) == kDosOk) got = kConfigRecordSize;
  file.Close();
  if (got == 0) return false;
  options = DecodeConfigRecord(record, got);
  return true;
}

}  // namespace quelt
