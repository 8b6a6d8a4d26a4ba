/*
 * Centres the name, version and credit, keeping a blank at each edge.
 */
#include "status/title_line.h"

#include "state/globals.h"

namespace quelt {

std::string TitleLine() {
  constexpr size_t kWidth = 80;
  std::string body = std::string(kProgramName) + " " + std::string(kProgramVersion) +
                     "  -  shell for the DMP module player  -  by the QUELT developers";
  KeepAtMost(body, kWidth - 2);
  size_t free = kWidth - 2 - body.size();
  std::string line(1 + free / 2, ' ');
  line += body;
  // An odd blank goes right: free 5 gives 3 before body, 4 after.
  line.append(free - free / 2 + 1, ' ');
  return line;
}

}  // namespace quelt
