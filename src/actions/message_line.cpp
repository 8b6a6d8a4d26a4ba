#include "actions/message_line.h"

#include <string>

#include "machine/console.h"
#include "machine/cp437.h"
#include "state/globals.h"
#include "tui/keyboard.h"
#include "tui/markup.h"

namespace quelt {

namespace {
// The last column a message may fill: column 73 starts the ENTER prompt.
constexpr size_t kMessageWidth = 72;

void WriteMessageWithin(size_t width, std::string_view text, std::string_view value) {
  MoveCursor(1, 25);
  CurrentAttr = 0x4F;
  ClearToLineEnd();
  const std::string shown = ShortenedText(text, width);
  WriteText(shown);
  CurrentAttr = 0x4E;
  WriteText(ShortenedText(value, width - shown.size()));
  MoveCursor(73, 25);
  WriteMarkup("||47[||CFENTER||47]");
}

}  // namespace

void WriteMessageLine(std::string_view text, std::string_view value) {
  WriteMessageWithin(kMessageWidth, text, value);
}

void WriteReportLine(std::string_view text, std::string_view value) {
  WriteMessageWithin(kMessageWidth - 1, text, value);  // a blank before the prompt
}

void WriteInterpreterFailure(std::string_view comspec, std::string_view reason) {
  std::string text = " Cannot start COMSPEC";
  if (!reason.empty()) text += " (" + Utf8ToCp437(reason, '?') + ")";
  text += ": ";
  WriteReportLine(text, comspec.empty() ? "it names no program" : Utf8ToCp437(comspec, '?'));
}

void AcknowledgeMessage() {
  FlushKeys();
  GetKeyWithClock();
}

}  // namespace quelt
