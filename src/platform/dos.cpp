// Placeholder until the DOS view of the disk lands: every search finds nothing.
#include "platform/dos.h"

#include <unistd.h>

namespace quelt {

struct DirectorySearch {};

// Only result is set, so a caller must check it before using any other field of rec.
void FindFirst(std::string_view, uint8_t, SearchRec& rec) { rec.result = kDosNoMoreFiles; }
void FindNext(SearchRec& rec) { rec.result = kDosNoMoreFiles; }
// The high word holds 7 bits of years since 1980, 4 of month and 5 of day; the low word holds 5
// bits of hour, 6 of minute and 5 of two-second units. 0x58B16DAF gives 2024-05-17 13:45:30.
DateTimeRec UnpackTime(uint32_t packed) {
  uint16_t date = packed >> 16, time = packed & 0xFFFF;
  return DateTimeRec{1980 + (date >> 9), (date >> 5) & 15, date & 31,
                     time >> 11, (time >> 5) & 63, (time & 31) * 2};
}
// Fields are not masked, so each must fit its bits, with years from 1980 to 2107. An odd second
// loses one: 31 is stored as 15 and unpacks as 30.
uint32_t PackTime(const DateTimeRec& dt) {
  uint32_t date = ((dt.year - 1980) << 9) | (dt.month << 5) | dt.day;
  uint32_t time = (dt.hour << 11) | (dt.minute << 5) | (dt.second / 2);
  return date << 16 | time;
}
std::string GetCurrentDir() { return "C:\\"; }
uint16_t ChangeDir(std::string_view) { return kDosPathNotFound; }
TypedFile::~TypedFile() {}
uint16_t TypedFile::OpenExisting(std::string_view, size_t) { return kDosFileNotFound; }
uint16_t TypedFile::OpenReadOnly(std::string_view, size_t) { return kDosFileNotFound; }
uint16_t TypedFile::Create(std::string_view, size_t) { return kDosAccessDenied; }
uint16_t TypedFile::ReadRecord(void*, size_t*) { return kDosInvalidHandle; }
uint16_t TypedFile::WriteRecord(const void*) { return kDosInvalidHandle; }
uint16_t TypedFile::Close() { return kDosInvalidHandle; }
uint16_t EraseFile(std::string_view) { return kDosFileNotFound; }
std::optional<std::string> HostPathOf(std::string_view) { return std::nullopt; }
std::optional<std::string> DosPathOf(std::string_view) { return std::nullopt; }
void InitDosDisk(const std::string&) {}

}  // namespace quelt
