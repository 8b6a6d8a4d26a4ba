// Placeholder until programs are started through the DOS view.
#include "platform/child_program.h"

namespace quelt {

int SpawnChild(const ChildRun&) { return -1; }

}  // namespace quelt
