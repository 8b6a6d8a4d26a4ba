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

namespace {

// The report in at most room characters, with the first mention of name
// shortened as WriteReportNamingFile says; the report unchanged where that does
// not help.
std::string ReportWithin(size_t room, std::string_view report, std::string_view name,
                         std::string_view short_name) {
  const size_t at = name.empty() ? std::string_view::npos : report.find(name);
  if (report.size() <= room || at == std::string_view::npos) return std::string(report);
  const size_t rest = report.size() - name.size();
  const auto naming = [&](std::string_view shown) {
    std::string line(report.substr(0, at));
    line += shown;
    line += report.substr(at + name.size());
    return line;
  };
  if (!short_name.empty() && rest + short_name.size() <= room) return naming(short_name);
  constexpr size_t kLeast = 4;  // one character of the name and "..."
  if (rest + kLeast <= room) return naming(ShortenedText(name, room - rest));
  return std::string(report);
}

}  // namespace

void WriteReportNamingFile(std::string_view text, std::string_view report, std::string_view name,
                           std::string_view short_name) {
  constexpr size_t kWidth = kMessageWidth - 1;  // a blank before the prompt
  const size_t room = kWidth - ShortenedText(text, kWidth).size();
  WriteMessageWithin(kWidth, text, ReportWithin(room, report, name, short_name));
}

void WriteInterpreterFailure(std::string_view comspec, std::string_view reason) {
  std::string text = " Cannot start COMSPEC";
  if (!reason.empty()) text += " (" + Utf8ToCp437(reason, '?') + ")";
  text += ": ";
  WriteReportLine(text, comspec.empty() ? "it names no program" : Utf8ToCp437(comspec, '?'));
}

void AcknowledgeMessage() {
  // Otherwise a key typed earlier would dismiss the message unread.
  FlushKeys();
  GetKeyWithClock();
}

}  // namespace quelt
