// Host text (file names, a module's metadata, environment values) made safe to
// write to a terminal in a line of its own.
//
// A file name may hold any byte but '/' and NUL: an escape sequence in one would
// set the window title, move the cursor or reprogram keys when printed as it is.
// Every byte that is a control (C0, DEL), a C1 control written in UTF-8
// (U+0080-U+009F), or not part of well-formed UTF-8 is shown as \xNN (two
// capital hex digits), so "x\x1b]0;T\x07.mod" is printed as x\x1B]0;T\x07.mod.
// Well-formed UTF-8 of printable characters, the space and the backslash pass as
// they are.
#pragma once

#include <string>
#include <string_view>

namespace quelt {

std::string TerminalSafeText(std::string_view text);

}  // namespace quelt
