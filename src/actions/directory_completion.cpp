// Tab in the directory dialog's field: the subdirectories, by their DOS names as
// the list would show them, that the last element of a DOS path may grow into.
#include "actions/directory_completion.h"

#include <algorithm>
#include <string>

#include "actions/linux_path.h"
#include "base/ascii.h"
#include "dos/dos.h"

namespace quelt {

Completions DirectoryCompletions(std::string_view before_cursor) {
  Completions found;
  if (LinuxPathOf(before_cursor)) return found;
  const size_t cut = before_cursor.find_last_of("\\/:");
  found.element = cut == std::string_view::npos ? 0 : cut + 1;
  const std::string_view element = before_cursor.substr(found.element);
  if (element.find_first_of("*?") != std::string_view::npos) return found;
  const std::string beginning = UpperAscii(element);
  // The directory before the element: a drive, a path ending in a separator, or
  // none (the current directory); "*.*" after it finds every entry.
  const std::string pattern = std::string(before_cursor.substr(0, found.element)) + "*.*";
  SearchRec rec;
  for (FindFirst(pattern, kAttrDirectory, rec); rec.result == kDosOk; FindNext(rec))
    if ((rec.attr & kAttrDirectory) != 0 && rec.name.starts_with(beginning))
      found.candidates.push_back(rec.name + '\\');
  std::sort(found.candidates.begin(), found.candidates.end());
  return found;
}

}  // namespace quelt
