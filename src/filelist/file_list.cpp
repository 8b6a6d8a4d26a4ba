/*
 * Reads and writes display lines by fixed character position; the prefix search and the tag count
 * go through these helpers rather than the raw text.
 */
#include "filelist/file_list.h"

#include "base/ascii.h"
#include "state/globals.h"

namespace quelt {

namespace {
constexpr size_t kTagPosition = 7;   // 1-based position of the tag mark
constexpr size_t kNamePosition = 9;  // 1-based position of the file name
constexpr size_t kNameWidth = 12;
}  // namespace

bool IsTagged(const ListEntry& entry) {
  // Where char is signed, 0xFB reads as -5 and would never equal kTagMark without the cast.
  return entry.size() >= kTagPosition && static_cast<uint8_t>(entry[kTagPosition - 1]) == kTagMark;
}

void SetTag(ListEntry& entry, bool tagged) {
  if (entry.size() < kTagPosition) entry.resize(kTagPosition, ' ');
  entry[kTagPosition - 1] = tagged ? static_cast<char>(kTagMark) : ' ';
}

std::string EntryFileName(const ListEntry& entry) {
  if (entry.size() < kNamePosition) return std::string();
  std::string name = entry.substr(kNamePosition - 1, kNameWidth);
  size_t end = name.find_last_not_of(' ');
  // An all-blank field gives npos and so an empty name.
  name.resize(end == std::string::npos ? 0 : end + 1);
  return name;
}

int FindEntryByPrefix(const FileList& list, std::string_view prefix, int from) {
  const std::string wanted = UpperAscii(prefix);
  for (int step = 0; step < list.Count; ++step) {
    // Wraps within 1..Count: with Count 5 and from 4, the steps visit 4, 5, 1, 2, 3. from must be
    // at least 1.
    const int index = (from - 1 + step) % list.Count + 1;
    if (UpperAscii(EntryFileName(list.Entry(index))).starts_with(wanted)) return index;
  }
  return 0;
}

void CountTagged(const FileList& list) {
  int tagged = 0;
  for (int i = 1; i <= list.Count; ++i)
    if (IsTagged(list.Entry(i))) ++tagged;
  // Count is itself a uint8_t, so the tally fits.
  TaggedCount = static_cast<uint8_t>(tagged);
}

}  // namespace quelt
