// The live fields of the main screen: counts, date, time and the path line.
#pragma once

#include <cstdint>

namespace quelt {

void ShowCounts(uint8_t total, uint8_t tagged);
void ShowTime();
void ShowDate();
void ShowPath();

}  // namespace quelt
