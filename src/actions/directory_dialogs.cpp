// F2 and F3: the directory and file-mask dialogs, and their row-25 errors.
#include <string>
#include <string_view>

#include "actions/actions.h"
#include "actions/dialog_panel.h"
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

// True when a file matches WorkDir\FileMask.
bool AnyFileMatches() {
  SearchRec rec;
  FindFirst(JoinDosPath(WorkDir, FileMask), kAttrArchive, rec);
  return rec.result == kDosOk;
}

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
void ReportWhenNothingMatches(FileList& list, std::string& accepted) {
  if (AnyFileMatches()) return;
  list.Count = 0;
  accepted = UpperAscii(accepted);
  ShowError(ErrorKind::kNoFiles);
  ShowPath();
}

// One try of the directory dialog; false when the text was refused.
bool TryDirectory(FileList& list, const std::string& entry) {
  WorkDir = UpperAscii(WorkDir);
  EditLine(WorkDir, 19, 18, 40);
  if (!WorkDir.empty() && WorkDir.front() == '\\') {
    WorkDir = entry.substr(0, 2) + WorkDir;
    KeepAtMost(WorkDir, kDirCapacity);
  }
  bool changed = ChangeDir(WorkDir) == kDosOk;
  if (changed && !IsAbsoluteDosPath(WorkDir)) {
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
  if (!changed) {
    ShowError(ErrorKind::kInvalidDirectory);
    WorkDir = entry;
    // The refused text may have selected another drive or directory.
    ChangeToDirectory(WorkDir);
    ShowPath();
    return false;
  }
  ReportWhenNothingMatches(list, WorkDir);
  return true;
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
    default:  // a value of no kind: the row alone
      WriteMessageLine("");
      break;
  }
  AcknowledgeMessage();
}

void DirectoryDialog(FileList& list) {
  const std::string entry = WorkDir;
  SavedScreen saved = SaveScreen();
  DrawDialogPanel(16, 15, 64, 19, "||1EF2 ||17Directory : Enter new working directory.");
  while (!TryDirectory(list, entry)) {
  }
  RestoreScreen(saved);
  saved.reset();
  if (WorkDir.size() == 3) WorkDir.resize(2);
  WorkDir = UpperAscii(WorkDir);
  ShowPath();
  if (WorkDir != entry) Rebuild(list);
  ClearRowsBelowList(list.Count);
}

void FileMaskDialog(FileList& list) {
  const std::string entry = FileMask;
  SavedScreen saved = SaveScreen();
  DrawDialogPanel(20, 15, 60, 19, "||1EF3 ||17File mask : Enter new file mask.");
  while (!TryFileMask(list, entry)) {
  }
  RestoreScreen(saved);
  saved.reset();
  FileMask = UpperAscii(FileMask);
  ShowPath();
  if (FileMask != entry) Rebuild(list);
  ClearRowsBelowList(list.Count);
}

}  // namespace quelt
