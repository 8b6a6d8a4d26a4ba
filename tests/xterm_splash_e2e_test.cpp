// The splash in a real xterm with 16 fixed colours (QUELT_COLORS=16, no colour
// operations, so no palette to set): its block and shade cells are a picture,
// and keep the colours the splash gives them, where the readable-colours rule
// for text would change them.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/quelt_e2e.h"
#include "support/shell_fixture.h"
#include "support/xterm_harness.h"
#include "tui/intro.h"

namespace quelt {
namespace {

using namespace std::chrono_literals;
using testing::XColour;
using testing::XScreen;
using testing::XtermOptions;

// BIOS colour order (bit 0 blue, bit 2 red) to ANSI order (bit 0 red, bit 2 blue).
int BiosToAnsi(int colour) {
  return (colour & 0xA) | ((colour & 1) << 2) | ((colour >> 2) & 1);
}

bool IsBlockOrShade(uint8_t code) {
  return code == 0xDB || code == 0xDC || code == 0xDD || code == 0xDE || code == 0xDF ||
         (code >= 0xB0 && code <= 0xB2);
}

// The splash's block and shade cells that xterm shows in other colours than the
// splash's own (a full block may be a blank in its colour), and how many there are.
int CellsOffColour(const XScreen& s, int* blocks) {
  int off = 0;
  *blocks = 0;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const size_t at = CellOffset(column, row);
      const uint8_t code = SplashImage[at], attr = SplashImage[at + 1];
      if (!IsBlockOrShade(code)) continue;
      ++*blocks;
      const XColour fg = XColour::Indexed(BiosToAnsi(attr & 0x0F));
      const XColour bg = XColour::Indexed(BiosToAnsi((attr >> 4) & 0x07));
      const testing::XCell& cell = s.Cell(column, row);
      const bool as_block = s.Cp437At(column, row) == code && cell.fg == fg && cell.bg == bg;
      const bool as_blank = code == 0xDB && s.Cp437At(column, row) == ' ' && cell.bg == fg;
      off += !(as_block || as_blank);
    }
  }
  return off;
}

TEST(XtermSplash, SixteenFixedColoursKeepTheBlockCellsColours) {
  testing::ScratchDisk disk;
  disk.MakeDir("START");
  XtermOptions options;
  options.rows = 25;
  options.cwd = disk.Host("START").string();
  options.command = {testing::BuiltProgram("quelt")};
  options.env["HOME"] = disk.Root().string();
  options.env["QUELT_COLORS"] = "16";
  options.allow_color_ops = false;
  options.unset_env = {"COLORTERM", "NO_COLOR", "COMSPEC"};
  START_OR_SKIP(xterm, options);
  int blocks = 0, off = -1;
  XScreen s;
  const bool kept = xterm->WaitForScreen(
      [&](const XScreen& screen) {
        off = CellsOffColour(screen, &blocks);
        return off == 0;
      },
      15s, &s);
  EXPECT_TRUE(kept) << off << " of " << blocks << " block and shade cells in other colours";
  EXPECT_GT(blocks, 100);
}

}  // namespace
}  // namespace quelt
