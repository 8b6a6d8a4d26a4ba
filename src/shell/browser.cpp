// The file browser: the list window with its highlight bar (moved a line, a
// window, to either end or to a name typed), the tag key and the dispatch of the
// other keys to the actions.
#include "shell/browser.h"

#include <algorithm>
#include <string>

#include "actions/actions.h"
#include "actions/config_file.h"
#include "actions/message_line.h"
#include "base/ascii.h"
#include "base/restrict_warning.h"
#include "dos/dos.h"
#include "machine/console.h"
#include "machine/machine.h"
#include "shell/browse_wait_observer.h"
#include "state/globals.h"
#include "status/status.h"
#include "tui/keyboard.h"

namespace quelt {

BrowseWaitObserver OnBrowseWait = nullptr;

namespace {

// Writes entry index at window row r (1-based) in attr, without a line end.
void WriteWindowRow(const FileList& list, int r, int index, uint8_t attr) {
  CurrentAttr = attr;
  MoveCursor(list.Column, list.TopRow + r - 1);
  WriteText(list.Entry(index));
}

// Paints the first entries in the normal colour, then row 1 again as the bar, which matches the
// starting values of BrowserState. An empty list leaves VisibleRows as it was.
void DrawInitialWindow(FileList& list) {
  if (list.Count == 0) return;
  list.VisibleRows = list.Count < kListWindowRows ? list.Count : kListWindowRows;
  for (int r = 1; r <= list.VisibleRows; ++r) {
    WriteWindowRow(list, r, r, list.NormalAttr);
    WriteLineEnd();
  }
  WriteWindowRow(list, 1, 1, list.HighlightAttr);
  WriteLineEnd();
}

// QUELT.CFG must exist in ConfigDir whenever the browser starts.
void CheckConfigFile() {
  SearchRec rec;
  FindFirst(ConfigPath(), kAttrArchive, rec);
  if (rec.result != kDosOk) RebuildConfig();
}

// More files matched than the list holds: row 25 says how many, until a key,
// so that the user knows to narrow the mask.
void ShowMatchCount(FileList& list) {
  list.MatchedUntold = false;
  QUELT_RESTRICT_FALSE_POSITIVE_BEGIN
  WriteMessageLine(" " + std::to_string(list.Matched) + " files match, ",
                   "the first " + std::to_string(list.Count) + " by name are shown (F3: mask)");
  QUELT_RESTRICT_FALSE_POSITIVE_END
  AcknowledgeMessage();
  ShowPath();
}

// The last scan could not read the directory (or a file's details) for want of
// a descriptor: row 25 says so until a key, rather than showing the list as if
// the directory held no more.
void ShowUnreadDirectory(FileList& list) {
  list.UnreadUntold = false;
  ShowError(ErrorKind::kTooManyOpenFiles);
  ShowPath();
}

void ShowNoTaggedMessage() {
  WriteMessageLine(" No tagged files!");
  AcknowledgeMessage();
  ShowPath();
}

// Letters and digits typed less than this long after the one before extend the
// name looked for; after a longer pause the next one starts a new name.
constexpr uint64_t kTypeAheadPauseUs = 1000000;
// The longest name looked for: an 8.3 name has at most 12 characters.
constexpr size_t kTypeAheadCapacity = 12;

struct BrowserState {
  uint8_t current_index = 1;
  uint8_t bar_row = 1;
  uint8_t prev_bar_row = 1;
  // Find-as-you-type: the letters and digits typed so far, and when the last came
  // (on the monotonic clock). Any other key ends the name.
  std::string typed;
  uint64_t typed_at_us = 0;
};

// Restores the row the bar left, then paints the new one. The entry left behind must be a direct
// neighbour, so this has to run after every single step; Browse does so before each wait for a
// key.
void DrawBar(const FileList& list, BrowserState& s) {
  if (s.prev_bar_row != s.bar_row) {
    int left = s.bar_row > s.prev_bar_row ? s.current_index - 1 : s.current_index + 1;
    WriteWindowRow(list, s.prev_bar_row, left, list.NormalAttr);
  }
  WriteWindowRow(list, s.bar_row, s.current_index, list.HighlightAttr);
  s.prev_bar_row = s.bar_row;
}

// The bar stops at row 1 while the index goes on falling, and that is the scrolling. From entry 9
// on row 1, the index becomes 8 and row 2 gets entry 8 + 2 - 1 = 9. Row 1 itself is left to
// DrawBar.
void MoveUp(const FileList& list, BrowserState& s) {
  if (s.bar_row > 1) --s.bar_row;
  if (s.current_index > 1) --s.current_index;
  if (s.bar_row == 1) {
    for (int r = 2; r <= list.VisibleRows; ++r)
      WriteWindowRow(list, r, s.current_index + r - 1, list.NormalAttr);
  }
}

void MoveDown(const FileList& list, BrowserState& s) {
  if (s.bar_row < list.VisibleRows) ++s.bar_row;
  if (s.current_index < list.Count) ++s.current_index;
  // The second test skips the repaint while the list still stands at its first entry. With 18
  // visible rows and a step to entry 21, row 1 gets entry 4 and row 17 gets entry 20; DrawBar
  // paints row 18.
  if (s.bar_row == list.VisibleRows && s.current_index > list.VisibleRows) {
    for (int r = 1; r <= list.VisibleRows - 1; ++r)
      WriteWindowRow(list, r, s.current_index - list.VisibleRows + r, list.NormalAttr);
  }
}

// Moves the bar to entry target as that many Ups or Downs would: the window
// scrolls only as far as the bar must go, so the bar ends in the top row when
// it went above the window and in the bottom row when it went below. The rows
// that change are written once; the next pass of the key loop draws the bar.
void MoveBarTo(const FileList& list, BrowserState& s, int target) {
  const int rows = list.VisibleRows;
  const int first = s.current_index - s.bar_row + 1;
  int new_first = first;
  if (target < first) {
    new_first = target;
  } else if (target > first + rows - 1) {
    new_first = target - rows + 1;
  }
  const int old_row = s.bar_row;
  s.current_index = static_cast<uint8_t>(target);
  s.bar_row = static_cast<uint8_t>(target - new_first + 1);
  if (new_first != first) {
    for (int r = 1; r <= rows; ++r)
      if (r != s.bar_row) WriteWindowRow(list, r, new_first + r - 1, list.NormalAttr);
  } else if (old_row != s.bar_row) {
    WriteWindowRow(list, old_row, first + old_row - 1, list.NormalAttr);
  }
  s.prev_bar_row = s.bar_row;
}

void PageUp(const FileList& list, BrowserState& s) {
  MoveBarTo(list, s, std::max(1, s.current_index - static_cast<int>(kListWindowRows)));
}

void PageDown(const FileList& list, BrowserState& s) {
  MoveBarTo(list, s, std::min(static_cast<int>(list.Count), s.current_index + kListWindowRows));
}

bool IsNameKey(KeyCode key) {
  return (key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z') || (key >= 'a' && key <= 'z');
}

// A letter or digit typed: the bar goes to the next entry whose name begins
// with the letters and digits typed so far. A key that starts a new name looks
// from the entry after the bar on, so that typing the same first letter again
// goes on to the next such name; a key that extends the name looks from the
// bar's own entry on, which stays when it still matches. With no match the bar
// stays where it is.
void FindTyped(const FileList& list, BrowserState& s, KeyCode key) {
  const uint64_t now = MonotonicClockMicros();
  const bool extends = !s.typed.empty() && now - s.typed_at_us < kTypeAheadPauseUs;
  if (!extends) s.typed.clear();
  if (s.typed.size() < kTypeAheadCapacity) s.typed.push_back(UpperAscii(static_cast<char>(key)));
  s.typed_at_us = now;
  const int from = extends ? s.current_index : s.current_index % list.Count + 1;
  const int found = FindEntryByPrefix(list, s.typed, from);
  if (found != 0) MoveBarTo(list, s, found);
}

// Changes only the entry and the counters; the row shows the new tag when DrawBar repaints it on
// the next pass.
void ToggleTag(FileList& list, const BrowserState& s) {
  ListEntry& entry = list.Entry(s.current_index);
  if (IsTagged(entry)) {
    SetTag(entry, false);
    if (TaggedCount > 0) --TaggedCount;
  } else {
    SetTag(entry, true);
    ++TaggedCount;
  }
  ShowCounts(list.Count, TaggedCount);
}

}  // namespace

BrowseResult Browse(FileList& list) {
  DrawInitialWindow(list);
  CheckConfigFile();

  BrowserState s;
  while (true) {
    const bool has_entries = list.Count > 0;
    if (has_entries) DrawBar(list, s);
    if (list.UnreadUntold) ShowUnreadDirectory(list);
    if (list.MatchedUntold) ShowMatchCount(list);
    if (OnBrowseWait != nullptr) OnBrowseWait(list, s.current_index, s.bar_row);
    KeyCode key = GetKeyWithClock();
    if (!IsNameKey(key)) s.typed.clear();
    switch (key) {
      case keycode::Enter:
        if (has_entries) PlayQueue(list, s.current_index, list.Count);
        break;
      case keycode::Esc:
        if (ConfirmExit() == 1) return kBrowseQuit;
        break;
      case keycode::Space:
        if (has_entries) ToggleTag(list, s);
        break;
      case keycode::Up:
        if (has_entries) MoveUp(list, s);
        break;
      case keycode::Down:
        if (has_entries) MoveDown(list, s);
        break;
      case keycode::PgUp:
        if (has_entries) PageUp(list, s);
        break;
      case keycode::PgDn:
        if (has_entries) PageDown(list, s);
        break;
      case keycode::Home:
        if (has_entries) MoveBarTo(list, s, 1);
        break;
      case keycode::End:
        if (has_entries) MoveBarTo(list, s, list.Count);
        break;
      case keycode::F1:
        ConfigureDialog();
        break;
      case keycode::F2:
        return kBrowseDirectoryDialog;
      case keycode::F3:
        return kBrowseFileMaskDialog;
      case keycode::F4:
        if (has_entries) TagAll(list, s.bar_row);
        break;
      case keycode::F5:
        if (has_entries) UntagAll(list, s.bar_row);
        break;
      case keycode::F6:
        if (!has_entries) break;
        if (TaggedCount == 0) {
          ShowNoTaggedMessage();
        } else if (KillTagged(list)) {
          return kBrowseRebuildAfterDeletion;
        }
        break;
      case keycode::F7:
        DropToDos();
        break;
      case keycode::F8:
        ProgramInfo();
        break;
      default:
        if (has_entries && IsNameKey(key)) FindTyped(list, s, key);
        break;  // every other key is read and ignored
    }
  }
}

}  // namespace quelt
