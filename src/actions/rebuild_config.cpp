// RebuildConfig: tells the user that QUELT.CFG is missing and creates it with
// empty PlayerOptions once a key has been pressed.
#include <cstdint>

#include "actions/actions.h"
#include "actions/config_file.h"
#include "actions/dialog_panel.h"
#include "actions/message_line.h"
#include "dos/dos.h"
#include "tui/markup.h"
#include "tui/screen_primitives.h"

namespace quelt {

namespace {

// Creates QUELT.CFG anew holding one record with a length byte of 0 (and zeros
// behind it). True when the file was written and closed without error.
bool CreateEmptyConfig() {
  uint8_t record[kConfigRecordSize];
  EncodeConfigRecord("", record);
  TypedFile file;
  if (file.Create(ConfigPath(), kConfigRecordSize) != kDosOk) return false;
  uint16_t written = file.WriteRecord(record);
  uint16_t closed = file.Close();
  return written == kDosOk && closed == kDosOk;
}

}  // namespace

void RebuildConfig() {
  SavedScreen saved = SaveScreen();
  DrawDialogPanel(19, 15, 61, 20);
  MoveCursor(23, 17);
  WriteMarkup("||17Rebuilding missing ||1FQUELT.CFG ||17file...");
  MoveCursor(24, 19);
  WriteMarkup("||17            [||1EAny Key||17]");
  AcknowledgeMessage();  // any key will do
  if (!CreateEmptyConfig()) {
    WriteMessageLine(" Cannot create QUELT.CFG!");
    AcknowledgeMessage();
  }
  RestoreScreen(saved);
}

}  // namespace quelt
