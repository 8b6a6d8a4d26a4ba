// Start-up and shut-down presentation: splash screen and palette fades.
#pragma once

#include <array>
#include <cstdint>

#include "tui/screen_primitives.h"

namespace quelt {

using PaletteCopy = std::array<uint8_t, 768>;

bool DesqViewPresent();
void ReadPalette(PaletteCopy& copy);
void FadeIn(uint8_t first, uint8_t last, uint16_t steps, const PaletteCopy& copy);
void FadeOut(uint8_t first, uint8_t last, uint16_t steps, const PaletteCopy& copy);
void Intro();
void Outro(const SavedScreen& saved);

// The 4000-byte splash screen, in the layout of ScreenMemory.
extern const std::array<uint8_t, kScreenBytes> SplashImage;

}  // namespace quelt
