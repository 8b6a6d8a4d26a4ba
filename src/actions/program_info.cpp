// F8 in the browser: the program information box.
#include <string>

#include "actions/actions.h"
#include "actions/dialog_panel.h"
#include "machine/console.h"
#include "state/globals.h"
#include "tui/keyboard.h"
#include "tui/markup.h"
#include "tui/screen_primitives.h"

namespace quelt {

namespace {

// The words of the program's full name, as the splash screen spells them out.
constexpr std::string_view kNameWords[] = {"Quelt", "Module", "Shell"};

// Each word's initial in 0x1D and the rest in 0x1F, then the version in 0x1F.
std::string NameLine() {
  std::string line;
  for (std::string_view word : kNameWords) {
    line += "||1D";
    line += word.front();
    line += "||1F";
    line += word.substr(1);
    line += ' ';
  }
  line += 'v';
  line += kProgramVersion;
  return line;
}

}  // namespace

void ProgramInfo() {
  SavedScreen saved = SaveScreen();
  DrawDialogPanel(15, 11, 65, 20, "||1EF8 ||17Program info :");
  MoveCursor(22, 14);
  WriteMarkup(NameLine());
  MoveCursor(36, 16);
  WriteMarkup("||1Fcoded by");
  MoveCursor(24, 17);
  WriteMarkup("||1FThe QUELT developers, 2026");
  MoveCursor(36, 19);
  WriteMarkup("||17[||1EAny Key||17]");
  WaitAnyKey();
  RestoreScreen(saved);
}

}  // namespace quelt
