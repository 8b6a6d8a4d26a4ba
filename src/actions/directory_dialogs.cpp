// F2 and F3: the directory and file-mask dialogs, and their row-25 errors.
#include <optional>
#include <string>
#include <string_view>

#include "actions/actions.h"
#include "actions/dialog_panel.h"
#include "actions/directory_completion.h"
#include "actions/linux_path.h"
#include "actions/message_line.h"
#include "actions/work_dir.h"
#include "base/ascii.h"
#include "dos/dos.h"
#include "filelist/scan_directory.h"
#include "machine/console.h"
#include "state/globals.h"
#include "status/status.h"
#include "tui/line_editor.h"
#include "tui/screen_primitives.h"

namespace quelt {

namespace {

// The characters a file mask may not hold.
constexpr std::string_view kRefusedMaskCharacters = " \"+,/:;<=>[\\]|";

// Row 25 for a directory whose DOS path is longer than WorkDir can hold.
const std::string kDosPathTooLongText =
    " DOS path over " + std::to_string(kDirCapacity) + " characters: ";

// kDosOk when a file matches WorkDir\FileMask, else why none was found.
uint16_t FirstMatch() {
  SearchRec rec;
  FindFirst(JoinDosPath(WorkDir, FileMask), kAttrArchive, rec);
  return rec.result;
}

// Set when the dialog has told that the directory could not be read, so that
// the scan after it does not tell the same again.
bool unread_told = false;

// A drive letter, a colon and a backslash: the text names its directory by
// itself, independent of the current drive and directory.
bool IsAbsoluteDosPath(std::string_view path) {
  return path.size() >= 3 && path[1] == ':' && path[2] == '\\';
}

// The mask cut to at most three characters after its first dot (three in all
// without a dot); "*.*" followed by anything becomes "*.*".
void NormaliseMask(std::string& mask) {
  const size_t dot = mask.find('.');
  const size_t keep = (dot == std::string::npos ? 0 : dot + 1) + 3;
  if (mask.size() > keep) mask.resize(keep);
  if (mask.starts_with("*.*")) mask = "*.*";
}

bool MaskIsValid(std::string_view mask) {
  return mask.find_first_of(kRefusedMaskCharacters) == std::string_view::npos;
}

void Rebuild(FileList& list) {
  ScanDirectory(list);
  CountTagged(list);
  ShowCounts(list.Count, TaggedCount);
}

// After an accepted directory or mask (accepted is WorkDir or FileMask): when no
// file matches, the list is emptied and row 25 says so until a key.
// A directory that could not be read for want of a descriptor is told as such.
void ReportWhenNothingMatches(FileList& list, std::string& accepted) {
  const uint16_t result = FirstMatch();
  if (result == kDosOk) return;
  list.Count = 0;
  accepted = UpperAscii(accepted);
  unread_told = result == kDosTooManyOpenFiles;
  ShowError(unread_told ? ErrorKind::kTooManyOpenFiles : ErrorKind::kNoFiles);
  ShowPath();
}

// The list made again after an accepted dialog; what the dialog told already
// is not told again.
void RebuildAfterDialog(FileList& list) {
  Rebuild(list);
  if (unread_told) list.UnreadUntold = false;
}

enum class DirectoryTry : uint8_t {
  kRefused,      // another try follows
  kAccepted,     // WorkDir is the current directory
  kListedIsGone  // Esc, and the listed directory cannot be entered any more
};

// Esc on a listed directory that cannot be made current (removed, or its
// permissions taken away, since it was listed): the dialog ends, since another
// try could only start with that same text. Row 25 says so until a key.
DirectoryTry LeaveGoneDirectory(const std::string& entry) {
  WorkDir = entry;
  WriteMessageLine(" Cannot return to ", WorkDir);
  AcknowledgeMessage();
  ShowPath();
  return DirectoryTry::kListedIsGone;
}

// A refused try: row 25 tells the error of kind with shown as WorkDir, until a
// key; then WorkDir is the value on entry again, and current once more (the
// refused text may have selected another drive or directory).
DirectoryTry Refuse(const std::string& entry, const std::string& shown, ErrorKind kind) {
  WorkDir = shown;
  ShowError(kind);
  WorkDir = entry;
  ChangeToDirectory(WorkDir);
  ShowPath();
  return DirectoryTry::kRefused;
}

// One try of the directory dialog. A text typed as a Linux path is taken as the
// DOS path of the directory it names; row 25 shows it as typed when refused.
DirectoryTry TryDirectory(FileList& list, const std::string& entry) {
  WorkDir = UpperAscii(WorkDir);
  const Completer completer{DirectoryCompletions, kDirCapacity};
  const bool kept = EditLine(WorkDir, 19, 18, 40, &completer);
  const std::string typed = WorkDir;
  const std::optional<std::string> linux_path = LinuxPathOf(typed);
  if (linux_path) {
    const std::optional<std::string> dos = FittingDosPathOf(*linux_path, kDirCapacity);
    if (!dos) return Refuse(entry, typed, ErrorKind::kInvalidDirectory);
    WorkDir = *dos;
  } else if (!WorkDir.empty() && WorkDir.front() == '\\') {
    WorkDir = entry.substr(0, 2) + WorkDir;
    KeepAtMost(WorkDir, kDirCapacity);
  }
  bool changed = ChangeDir(WorkDir) == kDosOk;
  if (changed && IsAbsoluteDosPath(WorkDir)) {
    // A directory named with a trailing backslash (as Tab completes it) is the
    // directory without it; the root keeps its own.
    while (WorkDir.size() > 3 && WorkDir.back() == '\\') WorkDir.pop_back();
  } else if (changed) {
    // Empty, a drive alone or a relative path: WorkDir becomes the directory that
    // is now current, so that bare names in the list are found there. A
    // directory whose DOS path does not fit in WorkDir cannot be listed.
    const std::string current = GetCurrentDir();
    if (current.size() <= kDirCapacity) {
      WorkDir = current;
    } else {
      changed = false;
    }
  }
  if (!changed && !kept) return LeaveGoneDirectory(entry);
  if (!changed) return Refuse(entry, linux_path ? typed : WorkDir, ErrorKind::kInvalidDirectory);
  // The directory exists, but its DOS path cannot be WorkDir: said, never cut.
  if (WorkDir.size() > kDirCapacity) return Refuse(entry, typed, ErrorKind::kDosPathTooLong);
  ReportWhenNothingMatches(list, WorkDir);
  return DirectoryTry::kAccepted;
}

// One try of the file-mask dialog; false when the mask was refused.
bool TryFileMask(FileList& list, const std::string& entry) {
  FileMask = UpperAscii(FileMask);
  EditLine(FileMask, 23, 18, 12);
  NormaliseMask(FileMask);
  if (!MaskIsValid(FileMask)) {
    ShowError(ErrorKind::kInvalidFileMask);
    FileMask = entry;
    ShowPath();
    return false;
  }
  ReportWhenNothingMatches(list, FileMask);
  return true;
}

}  // namespace

void ShowError(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kInvalidDirectory:
      WriteMessageLine(" Invalid directory ", WorkDir);
      break;
    case ErrorKind::kInvalidFileMask:
      WriteMessageLine(" Invalid filemask ", FileMask);
      break;
    case ErrorKind::kNoFiles:
      WriteMessageLine(" No files at ", JoinDosPath(WorkDir, FileMask));
      break;
    case ErrorKind::kDosPathTooLong:
      WriteMessageLine(kDosPathTooLongText, WorkDir);
      break;
    case ErrorKind::kTooManyOpenFiles:
      WriteMessageLine(" Too many open files, cannot list ", JoinDosPath(WorkDir, FileMask));
      break;
    default:  // a value of no kind: the row alone
      WriteMessageLine("");
      break;
  }
  AcknowledgeMessage();
}

void DirectoryDialog(FileList& list) {
  const std::string entry = WorkDir;
  unread_told = false;
  SavedScreen saved = SaveScreen();
  DrawDialogPanel(16, 15, 64, 19, "||1EF2 ||17Directory : Enter new working directory.");
  DirectoryTry result = DirectoryTry::kRefused;
  while (result == DirectoryTry::kRefused) result = TryDirectory(list, entry);
  RestoreScreen(saved);
  saved.reset();
  if (WorkDir.size() == 3) WorkDir.resize(2);
  WorkDir = UpperAscii(WorkDir);
  ShowPath();
  if (result == DirectoryTry::kListedIsGone) {
    // Its files are gone with it, or cannot be reached: the list shows none.
    list.Count = 0;
    TaggedCount = 0;
    ShowCounts(list.Count, TaggedCount);
  } else if (WorkDir != entry) {
    RebuildAfterDialog(list);
  }
  ClearRowsBelowList(list.Count);
}

void FileMaskDialog(FileList& list) {
  const std::string entry = FileMask;
  unread_told = false;
  SavedScreen saved = SaveScreen();
  DrawDialogPanel(20, 15, 60, 19, "||1EF3 ||17File mask : Enter new file mask.");
  while (!TryFileMask(list, entry)) {
  }
  RestoreScreen(saved);
  saved.reset();
  FileMask = UpperAscii(FileMask);
  ShowPath();
  if (FileMask != entry) RebuildAfterDialog(list);
  ClearRowsBelowList(list.Count);
}

}  // namespace quelt
