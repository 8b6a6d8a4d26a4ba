// ScanDirectory: the list of display lines built from WorkDir and FileMask.
#include "filelist/scan_directory.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "machine/console.h"
#include "machine/machine.h"
#include "state/globals.h"
#include "status/status.h"

namespace quelt {

namespace {

constexpr size_t kNameColumn = 9;  // 1-based positions in the display line
constexpr size_t kNameWidth = 12;
constexpr size_t kSizeColumn = 23;
constexpr size_t kSizeWidth = 8;  // positions 23-30; 31 stays blank before the date
constexpr size_t kMonthColumn = 32;
constexpr size_t kDayColumn = 35;
constexpr size_t kYearColumn = 38;
constexpr size_t kHourColumn = 42;
constexpr size_t kMinuteColumn = 45;
constexpr size_t kNumberColumn = 2;

// Writes text into line from the 1-based position on, at most width characters.
void Put(ListEntry& line, size_t position, std::string_view text, size_t width) {
  line.replace(position - 1, std::min(text.size(), width), text.substr(0, width));
}

// The size as the column shows it: in bytes while the digits fit, else in the
// smallest of K, M, G, T, P and E (powers of 1024, rounded up) whose digits and
// letter fit, so that no size runs into the date.
std::string SizeText(uint64_t size) {
  std::string text = std::to_string(size);
  for (const char unit : std::string_view("KMGTPE")) {
    if (text.size() <= kSizeWidth) break;
    size = size / 1024 + (size % 1024 != 0 ? 1 : 0);
    text = std::to_string(size) + unit;
  }
  return text;
}

// Two decimal digits with a leading zero.
std::string TwoDigits(int value) {
  value %= 100;
  if (value < 0) value = -value;
  return {static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

// The sorting message is written to screen memory, which a terminal shows only
// when the program next waits. A scan that is still busy kSortingMessageDelayUs
// after it began (a slow disk, a full directory) shows the screen once, so the
// message appears instead of a frozen picture; a quick scan costs one clock read
// per step and shows nothing extra.
constexpr uint64_t kSortingMessageDelayUs = 150'000;

class SlowScanNotice {
 public:
  SlowScanNotice() : deadline_us_(MonotonicClockMicros() + kSortingMessageDelayUs) {}
  void Check() {
    if (shown_ || MonotonicClockMicros() < deadline_us_) return;
    shown_ = true;
    ShowScreenNow();
  }

 private:
  uint64_t deadline_us_;
  bool shown_ = false;
};

// The identity of a listed file that was gone by the time its line was made:
// no file has it, so nothing is ever done under its name.
constexpr FileIdentity kVanishedFile{~uint64_t{0}, ~uint64_t{0}};

}  // namespace

bool NameGreater(std::string_view a, std::string_view b) {
  size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    auto ca = static_cast<uint8_t>(a[i]);
    auto cb = static_cast<uint8_t>(b[i]);
    if (ca != cb) return ca > cb;
  }
  return a.size() > b.size();
}

namespace {

void SortEntries(FileList& list, SlowScanNotice* notice) {
  bool swapped = true;
  while (swapped) {
    if (notice != nullptr) notice->Check();
    swapped = false;
    for (int i = 1; i < list.Count; ++i) {
      if (NameGreater(list.Entry(i), list.Entry(i + 1))) {
        std::swap(list.Entry(i), list.Entry(i + 1));
        swapped = true;
      }
    }
  }
}

}  // namespace

void SortEntries(FileList& list) {
  SortEntries(list, nullptr);
}

ListEntry FormatDisplayLine(int number, std::string_view name, const SearchRec* found) {
  ListEntry line(kDisplayLineLength, ' ');
  Put(line, kNameColumn, name, kNameWidth);
  if (found != nullptr) {
    Put(line, kSizeColumn, SizeText(found->size), kSizeWidth);
    DateTimeRec when = UnpackTime(found->time);
    Put(line, kMonthColumn, TwoDigits(when.month) + "-", 3);
    Put(line, kDayColumn, TwoDigits(when.day) + "-", 3);
    Put(line, kYearColumn, TwoDigits(when.year), 2);  // the last two digits
    int hour = when.hour;
    char mark = hour < 12 ? 'A' : 'P';
    if (hour == 0) {
      hour = 12;
    } else if (hour > 12) {
      hour -= 12;
    }
    Put(line, kHourColumn, TwoDigits(hour) + ":", 3);
    Put(line, kMinuteColumn, TwoDigits(when.minute) + mark + " ", 4);
  }
  Put(line, kNumberColumn, std::to_string(number) + ". ", 5);
  return line;
}

void ShowSortingMessage(int count) {
  CurrentAttr = 0x4F;
  MoveCursor(1, 25);
  ClearToLineEnd();
  WriteText(" Sorting ");
  CurrentAttr = 0x4E;
  WriteNumber(count);
  CurrentAttr = 0x4F;
  WriteText(" files...");
}

void ClearRowsBelowList(int count) {
  if (count >= kListWindowRows) return;
  CurrentAttr = 0x10;
  for (int row = kListTopRow + count; row < kListTopRow + kListWindowRows; ++row) {
    MoveCursor(3, row);
    WriteText(std::string(49, ' '));
  }
}

void ScanDirectory(FileList& list) {
  SlowScanNotice notice;
  list.Count = 0;
  list.Identities.fill(FileIdentity{});
  // Every lookup below names the directory that was searched, so each line
  // describes the file that was listed.
  const std::string directory = WorkDir + "\\";
  // Every match is looked at, and the 200 first by name are kept: a directory
  // hands out its entries in no useful order, so the first 200 found would be
  // an arbitrary choice. The kept names form a heap whose top is the greatest.
  auto sorts_before = [](const std::string& a, const std::string& b) { return NameGreater(b, a); };
  std::vector<std::string> kept;
  kept.reserve(kMaxEntries);
  list.Matched = 0;
  SearchRec rec;
  FindFirst(directory + FileMask, kAttrArchive, rec);
  list.UnreadUntold = rec.result == kDosTooManyOpenFiles;
  for (; rec.result == kDosOk; FindNext(rec)) {
    ++list.Matched;
    if (kept.size() < static_cast<size_t>(kMaxEntries)) {
      kept.push_back(rec.name);
      std::push_heap(kept.begin(), kept.end(), sorts_before);
    } else if (NameGreater(kept.front(), rec.name)) {
      std::pop_heap(kept.begin(), kept.end(), sorts_before);
      kept.back() = rec.name;
      std::push_heap(kept.begin(), kept.end(), sorts_before);
    }
  }
  rec = SearchRec{};  // ends the search
  for (std::string& name : kept) list.Entry(++list.Count) = std::move(name);
  list.MatchedUntold = list.Matched > list.Count;

  ShowSortingMessage(list.Count);
  notice.Check();
  SortEntries(list, &notice);

  for (int i = 1; i <= list.Count; ++i) {
    notice.Check();
    const std::string name = list.Entry(i);
    SearchRec own;
    FindFirst(directory + name, kAttrArchive, own);
    // A file removed since the first search has no size, date or time to show;
    // the lookup must find this very name, never a different file.
    bool found = own.result == kDosOk && own.name == name;
    // A file that could not be looked at for want of a descriptor is still
    // there as far as is known: its line has no details, and its name is taken
    // as it stands.
    const bool unread = own.result == kDosTooManyOpenFiles;
    if (unread) list.UnreadUntold = true;
    list.Entry(i) = FormatDisplayLine(i, name, found ? &own : nullptr);
    list.Identity(i) = found ? own.identity : unread ? FileIdentity{} : kVanishedFile;
  }

  ClearRowsBelowList(list.Count);
  ShowCounts(list.Count, TaggedCount);
  ShowPath();
}

}  // namespace quelt
