// Whether the terminal can show a full-screen program at all, asked of the
// system's terminfo database before anything is sent to it.
#pragma once

#include <string>
#include <string_view>

namespace quelt {

// True when the terminal type `term` (the value of TERM; nullptr when it is not
// set) can show a full-screen program: it is named, and its terminfo entry can
// place the cursor and is not a hardcopy terminal. A type the database does not
// know, or a system without the database, counts as able: such a type is almost
// always an ANSI terminal whose entry is not installed, and refusing it would
// lock out a working terminal. Otherwise false, with *reason set to why, e.g.
// "TERM=dumb cannot place the cursor".
bool FullScreenTerminal(const char* term, std::string* reason);

}  // namespace quelt
