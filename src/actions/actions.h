// What the keys of the browser do.
#pragma once

#include <cstdint>

#include "filelist/file_list.h"

namespace quelt {

// Configuration file (QUELT.CFG in StartDir).
void RebuildConfig();

// Enter: plays the highlighted file or every tagged one.
void PlayQueue(FileList list, uint8_t current_index, uint8_t count);

// F1
void ConfigureDialog();

// F2, F3
void ShowError(uint8_t kind);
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
