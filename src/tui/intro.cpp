#include "tui/intro.h"

#include <cstring>

#include "machine/console.h"
#include "machine/machine.h"
#include "tui/keyboard.h"
#include "tui/markup.h"

namespace quelt {

namespace {

constexpr uint16_t kSlowFade = 100;
constexpr uint16_t kInstant = 1;

void ShowSplash() {
  std::memcpy(ScreenMemory, SplashImage.data(), kScreenBytes);
  ScreenSpareRows = SpareRows{1, 25};  // blank rows above and below the picture
}

}  // namespace

void Intro(void (*draw_main_screen)()) {
  if (DesqViewPresent()) {
    // Under the multitasker the palette is left alone: a notice, then the splash.
    Delay(750);
    ClearScreen();
    ScreenSpareRows = SpareRows{25, 24};  // the notice is on row 1
    WriteMarkup("||03\xFE ||0FDesqView Detected... ||07:(");
    Delay(2000);
    ShowSplash();
    WaitAnyKey();
    draw_main_screen();
    return;
  }
  // The palette copy lives on the stack: 768 bytes that cannot fail to be had.
  PaletteCopy palette;
  ReadPalette(palette);
  FadeOut(0, 255, kSlowFade, palette);
  ShowSplash();  // drawn while every colour is black
  Delay(1000);
  FadeIn(0, 255, kSlowFade, palette);
  WaitAnyKey();
  FadeOut(0, 255, kSlowFade, palette);
  Delay(500);
  draw_main_screen();  // drawn while every colour is black
  FadeIn(0, 255, kInstant, palette);
}

void Outro(const SavedScreen& saved) {
  if (DesqViewPresent()) {
    RestoreScreen(saved);
    return;
  }
  PaletteCopy palette;
  ReadPalette(palette);
  FadeOut(0, 255, kInstant, palette);
  RestoreScreen(saved);
  Delay(250);
  FadeIn(0, 255, kSlowFade, palette);
}

}  // namespace quelt
