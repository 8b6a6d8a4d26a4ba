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
