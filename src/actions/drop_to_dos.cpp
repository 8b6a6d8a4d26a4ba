// F7 in the browser: runs the command interpreter until the user types EXIT.
#include "actions/actions.h"
#include "actions/message_line.h"
#include "actions/work_dir.h"
#include "dos/dos.h"
#include "dos/run_child.h"
#include "machine/console.h"
#include "machine/cp437.h"
#include "machine/machine.h"
#include "state/globals.h"
#include "tui/screen_primitives.h"

namespace quelt {

void DropToDos() {
  SavedScreen saved = SaveScreen();
  CurrentAttr = 0x07;
  ClearScreen();
  ScreenSpareRows = SpareRows{25, 24};  // the notice is on row 1, the prompt below it
  WriteText("Type \"EXIT\" to return to QUELT!");
  WriteLineEnd();
  // The interpreter starts where the shell was started; when that directory is
  // gone it starts in the listed one (a failed change may have selected another
  // drive, so WorkDir is made current again explicitly).
  if (ChangeToDirectory(StartDir) != kDosOk) ChangeToDirectory(WorkDir);
  SetCursorShape(13, 14);
  const std::string comspec = GetEnvironmentVariable("COMSPEC");
  const ChildResult result = RunChild(comspec, "", /*for_user=*/true);
  SetCursorShape(0, 0);
  const bool back_in_work_dir = ChangeToDirectory(WorkDir) == kDosOk;
  RestoreScreen(saved);
  if (result.status < 0 || !result.report.empty()) {
    // No interpreter ran (or the bundled one could not start the user's shell,
    // and reported why): say why, rather than flash the notice and come back.
    WriteInterpreterFailure(comspec, result.report);
    AcknowledgeMessage();
    RestoreScreen(saved);
  }
  if (!back_in_work_dir) {
    // The listed directory went away while the interpreter ran: say so before
    // the user acts on the list again.
    WriteMessageLine(" Cannot return to ", WorkDir);
    AcknowledgeMessage();
    RestoreScreen(saved);
  }
}

}  // namespace quelt
