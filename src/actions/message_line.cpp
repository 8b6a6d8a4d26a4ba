#include "actions/message_line.h"

#include <string>

#include "machine/console.h"
#include "machine/cp437.h"
#include "tui/keyboard.h"
#include "tui/markup.h"

namespace quelt {

namespace {
// The last column a message may fill: column 73 starts the ENTER prompt.
constexpr size_t kMessageWidth = 72;
}  // namespace

void WriteMessageLine(std::string_view text, std::string_view value) {
  MoveCursor(1, 25);
  CurrentAttr = 0x4F;
  ClearToLineEnd();
  text = text.substr(0, kMessageWidth);
  WriteText(text);
  CurrentAttr = 0x4E;
  WriteText(value.substr(0, kMessageWidth - text.size()));
  MoveCursor(73, 25);
  WriteMarkup("||47[||CFENTER||47]");
}

void WriteReportLine(std::string_view text, std::string_view value) {
  constexpr size_t kReportWidth = kMessageWidth - 1;  // a blank before the prompt
  constexpr std::string_view kCut = "...";
  text = text.substr(0, kReportWidth);
  const size_t room = kReportWidth - text.size();
  if (value.size() <= room) {
    WriteMessageLine(text, value);
    return;
  }
  std::string cut(value.substr(0, room > kCut.size() ? room - kCut.size() : 0));
  cut += kCut.substr(0, room - cut.size());
  WriteMessageLine(text, cut);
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
