// F1 in the browser: edits PlayerOptions and saves them to QUELT.CFG.
#include <cstring>
#include <string>

#include "actions/actions.h"
#include "actions/config_file.h"
#include "actions/dialog_panel.h"
#include "actions/message_line.h"
#include "base/ascii.h"
#include "dos/dos.h"
#include "machine/console.h"
#include "machine/machine.h"
#include "state/globals.h"
#include "status/status.h"
#include "tui/keyboard.h"
#include "tui/line_editor.h"
#include "tui/markup.h"
#include "tui/screen_primitives.h"

namespace quelt {

namespace {

struct HelpLine {
  int row;
  std::string_view markup;
};

constexpr HelpLine kHelpLines[] = {
    {6,
     "||1D-S||1Fxxx ||17: ||1FSampling rate              ||1D-Z||1Fxx   ||17: "
     "||1FScreen size (25/50)"},
    {7, "||1D-8    ||17: ||1FForce 8-bit mode           ||1D-GT    ||17: ||1FDon't use GUS timer"},
    {8,
     "||1D-P||1Fxxx ||17: ||1FUse port (42 = PC speaker) ||1D-M     ||17: "
     "||1FMono (PAS, SB16)"},
    {9, "||1D-I||1Fx   ||17: ||1FUse interrupt              ||1D-Q     ||17: ||1FQuality mode"},
    {10,
     "||1D-D||1Fx   ||17: ||1FUse DMA channel            ||1D-T||1Fxxxx ||17: "
     "||1FBuffer size"},
    {11, "||1D-L    ||17: ||1FNo looping                 ||1D-X     ||17: ||1FQuiet screen mode"},
    {12,
     "||1D-A||1Fxx  ||17: ||1FAmplify by (norm = 31)     ||1D-N||1Fxx   ||17: "
     "||1FDefault panning"},
    {13,
     "||1D-C||1Fx   ||17: ||1FUse sound device           ||1D-G     ||17: "
     "||1FNon-DMA download"},
    {14, "||1F 1=SB, 2=SB Pro, 3=PAS+, 4=PAS16, 5=SB16"},
    {15, "||1F 6=DAC, 7=Aria, 8=WSS/AudioTrix Pro"},
    {16, "||1F 9=GUS, 10=PC Speaker, 11,12=Stereo DAC"},
    {17,
     "||1D-E    ||17: ||1FDisable extended tempos    ||1D-F||1Fxx   ||17: "
     "||1FDigital effect"},
    {18, "||1D-B    ||17: ||1FDisable EMS usage"},
};

// Waits for any key while only the time runs: the dialog's shadow covers the
// place of the date.
void AcknowledgeWithTime() {
  FlushKeys();
  while (!KeyWaiting()) {
    ShowTime();
    WaitForKeyOrNextSecond();
  }
  GetKey();
}

// Opens QUELT.CFG and reads record 1 into options. A file that cannot be opened
// for reading and writing (a read-only one) is read through a read-only open; a
// short record gives what it holds. False when nothing could be read.
bool OpenAndRead(TypedFile& file, std::string& options) {
  const std::string path = ConfigPath();
  if (file.OpenExisting(path, kConfigRecordSize) != kDosOk &&
      file.OpenReadOnly(path, kConfigRecordSize) != kDosOk) {
    options.clear();
    return false;
  }
  uint8_t record[kConfigRecordSize];
  std::memset(record, 0, sizeof record);
  size_t got = 0;
  // A short record is a read fault but still yields what it holds.
  if (file.ReadRecord(record, &got) == kDosOk) got = kConfigRecordSize;
  options = DecodeConfigRecord(record, got);
  return got > 0;
}

// Creates QUELT.CFG anew with options as record 1. False when the file could not
// be created, written or put in place; the old file then stays as it was.
bool SaveOptions(const std::string& options) {
  uint8_t record[kConfigRecordSize];
  EncodeConfigRecord(options, record);
  TypedFile file;
  if (file.Create(ConfigPath(), kConfigRecordSize) != kDosOk) return false;
  const bool written = file.WriteRecord(record) == kDosOk;
  const bool closed = file.Close() == kDosOk;
  return written && closed;
}

}  // namespace

void ConfigureDialog() {
  TypedFile file;
  std::string options;
  const bool have_options = OpenAndRead(file, options);
  SavedScreen saved = SaveScreen();
  if (!have_options) {
    // Nothing to show in the field: say so, then edit from an empty text.
    WriteMessageLine(" Config file could not be read!");
    AcknowledgeMessage();
    RestoreScreen(saved);
  }
  DrawDialogPanel(5, 3, 73, 21,
                  "||1EF1 ||17Configure : Enter new command line to execute DMP with.");
  // The panel reaches from row 3 (its heading on row 4) to its shadow on row 22,
  // the clock is on row 23 and messages on row 25: a shorter terminal leaves off
  // the title and the frame line above the panel.
  ScreenSpareRows = SpareRows{1, 2};
  for (const HelpLine& line : kHelpLines) {
    MoveCursor(8, line.row);
    WriteMarkup(line.markup);
  }
  const std::string old_options = options;
  EditLine(options, 9, 20, kMaxPlayerOptions);
  if (options != old_options) {
    options = UpperAscii(options);
    SetCursorShape(0, 0);
    file.Close();
    if (SaveOptions(options)) {
      MoveCursor(1, 25);
      CurrentAttr = 0x4E;
      ClearToLineEnd();
      WriteMarkup(" ||4EConfig file saved ||4FSUCCESSFULLY||4E.");
      MoveCursor(73, 25);
      WriteMarkup("||47[||CFENTER||47]");
    } else {
      WriteMessageLine(" Config file could not be saved!");
    }
    AcknowledgeWithTime();
  } else {
    file.Close();
  }
  RestoreScreen(saved);
}

}  // namespace quelt
