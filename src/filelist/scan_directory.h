// The steps of ScanDirectory, each usable on its own: taking the names from the
// directory search, sorting them and turning each into its display line.
#pragma once

#include <cstdint>
#include <string_view>

#include "dos/dos.h"
#include "filelist/file_list.h"

namespace quelt {

// Width of a formatted display line.
constexpr size_t kDisplayLineLength = 48;

// True when name a sorts after name b: unsigned character codes from the first,
// the first difference decides, a name that begins the other sorts first.
bool NameGreater(std::string_view a, std::string_view b);

// Entries 1 to Count into ascending name order by a bubble sort whose passes
// always cover the whole list, repeated until a pass swaps nothing.
void SortEntries(FileList& list);

// The display line of entry number for the file name. found is the search record
// of the file's own lookup; without one (the file is gone) the size, date and
// time fields stay blank.
ListEntry FormatDisplayLine(int number, std::string_view name, const SearchRec* found);

// Row 25 while the list is sorted: " Sorting ", the count, " files..." in red.
void ShowSortingMessage(int count);

// Blanks the list rows under the last of count entries (rows count + 6 to 23,
// columns 3 to 51, in 0x10); nothing when count fills the window.
void ClearRowsBelowList(int count);

}  // namespace quelt
