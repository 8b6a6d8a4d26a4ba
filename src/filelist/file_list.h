// The list of display lines the browser shows and every action works on.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "dos/dos.h"

namespace quelt {

constexpr int kMaxEntries = 200;
constexpr size_t kEntryCapacity = 50;
constexpr uint8_t kTagMark = 0xFB;

// One display line (48 characters once formatted): character 7 is the tag mark,
// characters 9-20 the file name.
using ListEntry = std::string;

// The list window: its first row on the screen and the entries it shows at once
// (rows 6 to 23).
constexpr uint8_t kListTopRow = 6;
constexpr uint8_t kListWindowRows = 18;

struct FileList {
  std::array<ListEntry, kMaxEntries> Entries;  // entry i (1-based) is Entries[i - 1]
  // The file each entry was listed for: an action on an entry acts only on that
  // very file. ScanDirectory records one for every entry (a file that vanished
  // while it was listed gets one that matches no file); a list made up without a
  // scan has none, and its names are taken as they stand.
  std::array<FileIdentity, kMaxEntries> Identities;
  uint8_t Column = 4;
  uint8_t TopRow = kListTopRow;
  uint8_t VisibleRows = kListWindowRows;
  uint8_t Count = 0;
  uint8_t HighlightAttr = 0x7F;
  uint8_t NormalAttr = 0x1F;
  // How many files matched at the last scan (more than Count when over 200 did),
  // and whether the browser has yet to tell the user that only Count are shown.
  uint32_t Matched = 0;
  bool MatchedUntold = false;
  // Whether the last scan could not read the directory, or a listed file's
  // details, for want of a descriptor (too many open files), and the browser
  // has yet to tell the user.
  bool UnreadUntold = false;

  ListEntry& Entry(int i) { return Entries[i - 1]; }
  const ListEntry& Entry(int i) const { return Entries[i - 1]; }
  FileIdentity& Identity(int i) { return Identities[i - 1]; }
  const FileIdentity& Identity(int i) const { return Identities[i - 1]; }
};

// Tag mark and file name of a display line (positions are 1-based in the line).
bool IsTagged(const ListEntry& entry);
void SetTag(ListEntry& entry, bool tagged);
// Characters 9-20 with the trailing spaces removed.
std::string EntryFileName(const ListEntry& entry);
// The first entry from entry from on, going round to entry 1 after the last,
// whose file name begins with prefix, case ignored; 0 when none does.
int FindEntryByPrefix(const FileList& list, std::string_view prefix, int from);

void ScanDirectory(FileList& list);
void CountTagged(const FileList& list);

}  // namespace quelt
