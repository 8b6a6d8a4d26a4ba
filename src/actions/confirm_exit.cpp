// Esc in the browser: asks whether to leave the shell.
#include "actions/actions.h"
#include "actions/dialog_panel.h"
#include "machine/console.h"
#include "tui/screen_primitives.h"
#include "tui/selector.h"

namespace quelt {

int16_t ConfirmExit() {
  SavedScreen saved = SaveScreen();
  DrawDialogPanel(20, 15, 59, 19, "||1EESC ||17Exit to DOS :");
  MoveCursor(30, 18);
  CurrentAttr = 0x1F;
  WriteText("Quit QUELT? ");
  SelectorSpec spec{" Yes ", " No ", 42, 18};
  if (AskYesNo(spec) == 1) {
    // The dialog stays on the screen: the exit sequence starts from this picture.
    return 1;
  }
  RestoreScreen(saved);
  return 0;
}

}  // namespace quelt
