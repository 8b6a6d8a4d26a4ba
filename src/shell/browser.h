/*
 * Declares the file list's browser, whose BrowseResult tells ShellLoop which step to take next.
 */
#pragma once

#include <cstdint>

#include "filelist/file_list.h"

namespace quelt {

enum BrowseResult : uint8_t {
  kBrowseQuit = 0,
  kBrowseDirectoryDialog = 1,
  kBrowseFileMaskDialog = 2,
  kBrowseRebuildAfterDeletion = 3,
};

BrowseResult Browse(FileList& list);

}  // namespace quelt
