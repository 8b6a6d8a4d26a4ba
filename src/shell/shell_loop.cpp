// The program's spine: start-up, the shell loop over the one FileList, and
// shut-down back to the DOS screen.
#include "shell/shell_loop.h"

#include <algorithm>
#include <memory>

#include "actions/actions.h"
#include "actions/work_dir.h"
#include "dos/dos.h"
#include "filelist/file_list.h"
#include "machine/console.h"
#include "shell/browser.h"
#include "shell/main_screen.h"
#include "state/globals.h"
#include "status/status.h"
#include "tui/intro.h"
#include "tui/keyboard.h"
#include "tui/screen_primitives.h"

namespace quelt {

std::string BannerLine() {
  // At most 79 characters, so the banner and its line end take one row.
  std::string banner = std::string(13, ' ') + std::string(kProgramName) + " " +
                       std::string(kProgramVersion) +
                       " - DMP module player shell - by the QUELT developers";
  KeepAtMost(banner, kScreenColumns - 1);
  return banner;
}

void ShellLoop() {
  TaggedCount = 0;
  FileList list;
  list.Column = 4;
  list.TopRow = kListTopRow;
  list.VisibleRows = kListWindowRows;
  list.HighlightAttr = 0x7F;
  list.NormalAttr = 0x1F;
  ScanDirectory(list);
  FlushKeys();

  bool quit = false;
  while (!quit) {
    switch (Browse(list)) {
      case kBrowseQuit:
        quit = true;
        break;
      case kBrowseDirectoryDialog:
        DirectoryDialog(list);
        break;
      case kBrowseFileMaskDialog:
        FileMaskDialog(list);
        break;
      case kBrowseRebuildAfterDeletion:
        ScanDirectory(list);
        CountTagged(list);
        ShowCounts(list.Count, TaggedCount);
        break;
    }
  }
}

int RunShell() {
  // Console output and Ctrl-Break: the machine delivers Ctrl-Break as a key
  // (code 3) and never stops the program for it, so nothing is left to switch.
  SetCursorShape(0, 0);
  ScreenSpareRows = kDosScreenSpareRows;
  const uint8_t dos_cursor_row = CursorRow();
  CurrentAttr = 0x07;
  WriteText(BannerLine());
  WriteLineEnd();
  SavedScreen dos_screen = SaveScreen();

  Intro(DrawMainScreen);
  ShellLoop();

  ChangeToDirectory(StartDir);
  Outro(dos_screen);
  dos_screen.reset();
  MoveCursor(1, dos_cursor_row);
  SetCursorShape(13, 14);
  return 0;
}

}  // namespace quelt
