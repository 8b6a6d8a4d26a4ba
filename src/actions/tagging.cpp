// F4, F5 and F6 in the browser: tag all, untag all and kill the tagged files.
#include <string>

#include "actions/actions.h"
#include "actions/dialog_panel.h"
#include "actions/message_line.h"
#include "actions/work_dir.h"
#include "dos/dos.h"
#include "machine/console.h"
#include "state/globals.h"
#include "status/status.h"
#include "tui/markup.h"
#include "tui/screen_primitives.h"
#include "tui/selector.h"

namespace quelt {

namespace {

// Sets every mark of the list, redraws the mark cells of the window (the one on
// the bar in the bar's colours) and counts.
void MarkAll(FileList& list, uint8_t bar_row, bool tagged) {
  const uint8_t mark = tagged ? kTagMark : ' ';
  for (int i = 1; i <= list.Count; ++i) SetTag(list.Entry(i), tagged);
  for (int r = 1; r <= list.VisibleRows; ++r) {
    MoveCursor(list.Column + 6, list.TopRow + r - 1);
    CurrentAttr = list.NormalAttr;
    if (r != bar_row) WriteChar(mark);
  }
  CurrentAttr = list.HighlightAttr;
  MoveCursor(list.Column + 6, list.TopRow + bar_row - 1);
  WriteChar(mark);
  TaggedCount = tagged ? list.Count : 0;
}

// The notice panel over the redrawn marks, until any key.
void ShowNotice(int x1, int x2, std::string_view heading, std::string_view prompt) {
  SavedScreen saved = SaveScreen();
  DrawDialogPanel(x1, 15, x2, 19, heading);
  MoveCursor(x1 + 3, 18);
  WriteMarkup(prompt);
  AcknowledgeMessage();
  RestoreScreen(saved);
}

// Opens the file by its bare name for reading and writing (which a read-only
// file refuses) and closes it again, then erases it. The name stands for a file
// of WorkDir, so nothing is touched while the shell is elsewhere, and only for
// the file it was listed for: a name that has come to stand for another file
// deletes nothing.
bool DeleteListedFile(const std::string& name, const FileIdentity& listed) {
  if (!CurrentDirIsWorkDir()) return false;
  if (listed.Known() && IdentityOf(name) != listed) return false;
  {
    TypedFile file;
    if (file.OpenExisting(name, 1) != kDosOk) return false;
    file.Close();
  }
  return EraseFile(name, listed) == kDosOk;
}

void ClearKillPanelLine(int row) {
  MoveCursor(23, row);
  WriteText(std::string(34, ' '));
}

}  // namespace

void TagAll(FileList& list, uint8_t bar_row) {
  MarkAll(list, bar_row, true);
  ShowNotice(17, 63, "||1EF4 ||17Tag all : All files have been tagged.",
             "||17                [||1EAny Key||17]");
  ShowCounts(list.Count, TaggedCount);
}

void UntagAll(FileList& list, uint8_t bar_row) {
  MarkAll(list, bar_row, false);
  ShowNotice(15, 65, "||1EF5 ||17Untag all : All files have been untagged.",
             "||17                  [||1EAny Key||17]");
  ShowCounts(list.Count, 0);
}

bool KillTagged(FileList list) {
  SavedScreen saved = SaveScreen();
  DrawDialogPanel(20, 15, 60, 19);
  SelectorSpec selector{" Yes ", " No ", 45, 18};
  bool confirm_each = false;
  bool deleted_any = false;
  if (TaggedCount < 2) {
    confirm_each = true;
  } else {
    MoveCursor(23, 16);
    WriteMarkup("||1EF6 ||17Kill tagged : Kill tagged files");
    MoveCursor(26, 18);
    CurrentAttr = 0x1F;
    WriteText("Confirm each file?");
    const int16_t answer = AskYesNo(selector);
    // Esc backs out of the kill: deleting every tagged file without a further
    // question is what No asks for, never what the key for cancelling does.
    if (answer == 3) {
      RestoreScreen(saved);
      return false;
    }
    confirm_each = answer == 1;
  }
  selector.column = 41;
  for (int i = 1; i <= list.Count; ++i) {
    if (!IsTagged(list.Entry(i))) continue;
    const std::string name = EntryFileName(list.Entry(i));
    int16_t answer = 1;
    if (confirm_each) {
      CurrentAttr = 0x10;
      ClearKillPanelLine(16);
      ClearKillPanelLine(18);
      MoveCursor(40 - static_cast<int>(name.size() / 2), 16);
      CurrentAttr = 0x1E;
      WriteText(name);
      MoveCursor(30, 18);
      CurrentAttr = 0x1F;
      WriteText("Kill file?");
      answer = AskYesNo(selector);
    }
    if (answer != 1) continue;
    if (DeleteListedFile(name, list.Identity(i))) {
      deleted_any = true;
    } else {
      WriteMessageLine(" Cannot delete file!");
      AcknowledgeMessage();
    }
  }
  RestoreScreen(saved);
  return deleted_any;
}

}  // namespace quelt
