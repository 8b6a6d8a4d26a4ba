// What the keys of the browser do.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "filelist/file_list.h"

namespace quelt {

// Configuration file (QUELT.CFG in ConfigDir).
void RebuildConfig();

// Enter: plays the highlighted file or every tagged one.
void PlayQueue(FileList list, uint8_t current_index, uint8_t count);
// The DOS path a play names the player by (DMP in the program's own folder, else
// the dmp installed beside QUELT; one too deep for a command line on a drive of
// its own), or none when there is no player.
std::optional<std::string> PlayerCommandPath();

// F1
void ConfigureDialog();

// F2, F3. The kinds of error a dialog reports on row 25, with the value each shows.
enum class ErrorKind : uint8_t {
  kInvalidDirectory = 1,  // WorkDir
  kInvalidFileMask = 2,   // FileMask
  kNoFiles = 3,           // WorkDir\FileMask
  // WorkDir\FileMask: the directory (or a file's details) could not be read for
  // want of a descriptor. The browser tells it too, after a scan that hit it.
  kTooManyOpenFiles = 4,
  // WorkDir, the directory typed: it exists, but its DOS path is longer than
  // WorkDir can hold.
  kDosPathTooLong = 5,
};
void ShowError(ErrorKind kind);
void DirectoryDialog(FileList& list);
void FileMaskDialog(FileList& list);

// F4, F5, F6
void TagAll(FileList& list, uint8_t bar_row);
void UntagAll(FileList& list, uint8_t bar_row);
bool KillTagged(FileList list);

// F7, Esc, F8
void DropToDos();
int16_t ConfirmExit();
void ProgramInfo();

}  // namespace quelt
