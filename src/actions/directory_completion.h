// Tab in the directory dialog's field: the subdirectories a DOS path goes on to.
#pragma once

#include <string_view>

#include "tui/line_editor.h"

namespace quelt {

// For the text before the cursor: its last element (after the last backslash,
// slash or drive colon) and, sorted, the DOS names of the subdirectories of the
// directory before it whose names begin with it (in either case), each with its
// trailing backslash. None for a Linux path or an element holding wildcards.
Completions DirectoryCompletions(std::string_view before_cursor);

}  // namespace quelt
