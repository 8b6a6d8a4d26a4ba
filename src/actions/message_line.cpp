#include "actions/message_line.h"

#include "machine/console.h"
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

void AcknowledgeMessage() {
  FlushKeys();
  GetKeyWithClock();
}

}  // namespace quelt
