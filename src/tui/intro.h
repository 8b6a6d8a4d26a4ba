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
// Ends by calling draw_main_screen, which the shell gives as DrawMainScreen; with
// the palette fades it draws while every colour is black.
void Intro(void (*draw_main_screen)());
void Outro(const SavedScreen& saved);

// The 4000-byte splash screen, in the layout of ScreenMemory.
extern const std::array<uint8_t, kScreenBytes> SplashImage;

}  // namespace quelt
