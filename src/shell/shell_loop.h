#pragma once

#include <string>

#include "machine/console.h"

namespace quelt {

// The DOS screen the shell starts on and gives back at the end holds only the
// banner on the cursor's row: a shorter terminal leaves off its first and last rows.
constexpr SpareRows kDosScreenSpareRows{1, 25};

void ShellLoop();
// The whole program on the current machine: start-up, intro, shell loop, outro,
// shut-down. Returns the exit code (0).
int RunShell();
// The start-up banner written on the DOS screen: 13 spaces, then the program's
// name, version and credit line.
std::string BannerLine();

}  // namespace quelt
