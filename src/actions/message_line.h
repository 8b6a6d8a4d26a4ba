// The message line: row 25 in red with the blinking ENTER prompt at column 73.
#pragma once

#include <string_view>

namespace quelt {

// Clears row 25 in 0x4F and writes text in 0x4F, then value in 0x4E, both to end
// before column 73 so that the ENTER prompt there stays whole; then the prompt.
// A text or value that does not fit is cut with "..." at its end, so a name is
// never shown shortened as if it were whole. Waits for nothing.
void WriteMessageLine(std::string_view text, std::string_view value = {});

// As WriteMessageLine, for a value that another program reported: one blank
// stays before the prompt (the text ends by column 71).
void WriteReportLine(std::string_view text, std::string_view value);

// As WriteReportLine, for a report that names a file by `name` (as the report
// is, code page 437 text): a report too long for the row keeps the rest whole,
// the cause the user needs, and shortens the name, to `short_name` (the file's
// 8.3 name) where that fits, else to its start ending in "...". Where even the
// rest does not fit, or the name is not found, the report ends in "..." as
// WriteReportLine cuts it.
void WriteReportNamingFile(std::string_view text, std::string_view report, std::string_view name,
                           std::string_view short_name);

// Row 25 for a command interpreter that could not be started: the reason, when
// one is known ("File not found"), then the COMSPEC that names it (host text,
// shown as code page 437 with '?' for what it lacks), or that it names none. The
// text is short, so that a long path still leaves room for the reason.
// Waits for nothing.
void WriteInterpreterFailure(std::string_view comspec, std::string_view reason);

// Drops the keys typed ahead, then waits for one key while the status panel's
// clock and date run; the key is dropped.
void AcknowledgeMessage();

}  // namespace quelt
