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

// Called, when set, each time Browse is about to wait for a key, with the list it
// shows, the highlighted entry and the bar's row in the window. The shell sets
// none; it lets a caller watch the browser's state between keys.
using BrowseWaitObserver = void (*)(const FileList& list, uint8_t current_index, uint8_t bar_row);
extern BrowseWaitObserver OnBrowseWait;

}  // namespace quelt
