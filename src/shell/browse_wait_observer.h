#pragma once

#include <cstdint>

#include "filelist/file_list.h"

namespace quelt {

// A seam for the tests and benchmarks that drive Browse key by key: called,
// when set, each time Browse is about to wait for a key, with the list it
// shows, the highlighted entry and the bar's row in the window. The programs
// set none.
using BrowseWaitObserver = void (*)(const FileList& list, uint8_t current_index, uint8_t bar_row);
extern BrowseWaitObserver OnBrowseWait;

}  // namespace quelt
