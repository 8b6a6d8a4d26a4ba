// The main screen: title line, list and legend panels, key legend and the
// labels of the status panel.
#include "shell/main_screen.h"

#include <string>
#include <utility>

#include "actions/work_dir.h"
#include "dos/dos.h"
#include "machine/console.h"
#include "state/globals.h"
#include "status/status.h"
#include "status/title_line.h"
#include "tui/markup.h"
#include "tui/screen_primitives.h"

namespace quelt {

namespace {

struct LegendLine {
  uint8_t row;
  const char* markup;
};

constexpr LegendLine kKeyLegend[] = {
    {6, "||1EESC ||17Exit to DOS"},    {7, "||1ESPACE ||17Tag file"},
    {8, "||1EENTER ||17Play file(s)"}, {10, "||1EF1 ||17Configure"},
    {11, "||1EF2 ||17Directory"},      {12, "||1EF3 ||17File mask"},
    {13, "||1EF4 ||17Tag all"},        {14, "||1EF5 ||17Untag all"},
    {15, "||1EF6 ||17Kill tagged"},    {16, "||1EF7 ||17Drop to DOS"},
    {17, "||1EF8 ||17Program info"},
};

constexpr LegendLine kStatusLabels[] = {
    {20, "||17Total: "},
    {21, "||17Tagged: "},
    {22, "||17Date: "},
    {23, "||17Time: "},
};

// The column heading; its sixth character is the check mark of the tag column.
constexpr char kListHeading[] = "#    \xFB Filename.Ext  Size     Date      Time";

// The start directory as the shell keeps it: at most 60 characters, and a root
// without its backslash, so that joining a backslash and a name never doubles it.
std::string KeptDirectory(std::string dir) {
  KeepAtMost(dir, kDirCapacity);
  if (dir.size() == 3 && dir[1] == ':' && dir[2] == '\\') dir.resize(2);
  return dir;
}

std::string StartDirectory() {
  return KeptDirectory(GetCurrentDir());
}

std::string first_listed_directory;

}  // namespace

void SetFirstListedDirectory(std::string dos_dir) {
  first_listed_directory = std::move(dos_dir);
}

void DrawMainScreen() {
  // A shorter terminal leaves off the title, which carries nothing that changes,
  // then row 4, where the header panels' bottom frames stand right above the
  // top frames of the list and legend panels (one frame line still divides them).
  ScreenSpareRows = SpareRows{1, 4};
  MoveCursor(1, 1);
  CurrentAttr = 0x3F;
  WriteText(TitleLine());

  StartDir = StartDirectory();
  WorkDir = StartDir;
  if (!first_listed_directory.empty()) {
    const std::string dir = KeptDirectory(first_listed_directory);
    if (ChangeToDirectory(dir) == kDosOk) WorkDir = dir;
    first_listed_directory.clear();  // once: a later start is at StartDir
  }
  FileMask = "*.*";
  ShowPath();

  DrawBox(1, 2, 54, 4);
  MoveCursor(5, 3);
  CurrentAttr = 0x17;
  WriteText(kListHeading);
  DrawBox(1, 5, 54, 24);

  DrawBox(55, 2, 80, 4);
  CurrentAttr = 0x17;
  MoveCursor(64, 3);
  WriteText("Options");

  DrawBox(55, 5, 80, 18);
  for (const LegendLine& line : kKeyLegend) {
    MoveCursor(58, line.row);
    WriteMarkup(line.markup);
  }

  DrawBox(55, 19, 80, 24);
  for (const LegendLine& line : kStatusLabels) {
    MoveCursor(58, line.row);
    WriteMarkup(line.markup);
  }
}

}  // namespace quelt
