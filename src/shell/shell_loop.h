#pragma once

#include <string>

namespace quelt {

void ShellLoop();
// The whole program on the current machine: start-up, intro, shell loop, outro,
// shut-down. Returns the exit code (0).
int RunShell();
// The start-up banner written on the DOS screen: 13 spaces, then the program's
// name, version and credit line.
std::string BannerLine();

}  // namespace quelt
