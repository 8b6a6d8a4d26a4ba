/*
 * Packs a child's start values into one ChildRun and hands it to the current machine.
 */
#include "dos/run_child.h"

#include <string>

#include "dos/dos.h"
#include "machine/machine.h"

namespace quelt {

ChildResult RunChild(std::string_view program, std::string_view tail, bool for_user) {
  ChildRun run;
  run.for_user = for_user;
  // An 80-character path loses its last character here without an error.
  run.program = std::string(program.substr(0, kMaxProgramPath));
  run.tail = std::string(tail.substr(0, kMaxCommandTail));
  run.directory = GetCurrentDir();
  return CurrentMachine().RunChild(run);
}

}  // namespace quelt
