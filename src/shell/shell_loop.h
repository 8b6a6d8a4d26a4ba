#pragma once

namespace quelt {

void ShellLoop();
// The whole program on the current machine: start-up, intro, shell loop, outro,
// shut-down. Returns the exit code (0).
int RunShell();

}  // namespace quelt
