// A program on the real terminal machine for end-to-end tests: it draws every
// code page 437 code, the 16 colours, a blinking cell and a panel, shows a clock,
// and echoes the KeyCode of every key on row 20 (and the last ten on row 21).
//
// Row 23 counts the keys read. Keys with a meaning: Ctrl+Q ends the program,
// Ctrl+L steps the cursor shape (hidden, underline, block), Ctrl+T throws an
// exception nobody catches, Ctrl+V aborts, Ctrl+E runs the child program given
// with --child, Ctrl+F discards the keys typed ahead (FlushKeys), Ctrl+P fades
// blue (DAC entry 1) to black through the palette ports, one step a retrace.
//
// Options: --no-blink (no blinking cell), --cursor=hidden|underline|block,
// --farewell=TEXT, --child=PATH (a host program run by Ctrl+E).
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>

#include "host/terminal_machine.h"
#include "machine/console.h"
#include "machine/machine.h"
#include "machine/vga.h"
#include "tui/keyboard.h"

namespace {

using namespace quelt;

void Put(int column, int row, uint8_t ch, uint8_t attr) {
  ScreenMemory[CellOffset(column, row)] = ch;
  ScreenMemory[CellOffset(column, row) + 1] = attr;
}

void WriteAt(int column, int row, uint8_t attr, std::string_view text) {
  MoveCursor(column, row);
  CurrentAttr = attr;
  WriteText(text);
}

void Draw(int start_row, bool blink) {
  CurrentAttr = 0x07;
  ClearScreen();
  CurrentAttr = 0x3F;
  MoveCursor(1, 1);
  ClearToLineEnd();
  WriteText(" terminal echo   start row ");
  WriteNumber(start_row);
  // Codes 0-255, 64 a row, on rows 3-6 from column 9.
  for (int code = 0; code < 256; ++code)
    Put(9 + code % 64, 3 + code / 64, static_cast<uint8_t>(code), 0x1F);
  // Foreground colours 0-15 on black (row 8), background colours 0-7 (row 9).
  for (int colour = 0; colour < 16; ++colour) {
    Put(9 + colour * 2, 8, 0xDB, static_cast<uint8_t>(colour));
    Put(10 + colour * 2, 8, 0xDB, static_cast<uint8_t>(colour));
  }
  for (int colour = 0; colour < 8; ++colour) {
    Put(9 + colour * 2, 9, ' ', static_cast<uint8_t>(colour << 4));
    Put(10 + colour * 2, 9, ' ', static_cast<uint8_t>(colour << 4));
  }
  if (blink) Put(9, 11, '*', 0x8E);
  // A raised panel: double frame, bright white on blue.
  for (int row = 13; row <= 17; ++row) {
    for (int column = 9; column <= 40; ++column) {
      uint8_t ch = ' ';
      bool top = row == 13, bottom = row == 17, left = column == 9, right = column == 40;
      if ((top || bottom) && !left && !right) ch = 0xCD;
      if ((left || right) && !top && !bottom) ch = 0xBA;
      if (top && left) ch = 0xC9;
      if (top && right) ch = 0xBB;
      if (bottom && left) ch = 0xC8;
      if (bottom && right) ch = 0xBC;
      Put(column, row, ch, 0x1F);
    }
  }
  WriteAt(12, 15, 0x1E, "Panel \x01 text");
  WriteAt(1, 20, 0x07, "Key: ");
  WriteAt(1, 21, 0x07, "Last: ");
}

void ShowClock() {
  LocalDateTime now = CurrentMachine().Now();
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", now.hour, now.minute, now.second);
  uint8_t column = CursorColumn(), row = CursorRow(), attr = CurrentAttr;
  WriteAt(70, 1, 0x3F, text);
  MoveCursor(column, row);
  CurrentAttr = attr;
}

int GetKeyCode() {
  while (!KeyWaiting()) {
    ShowClock();
    WaitForKeyOrNextSecond();
  }
  uint8_t ch = ReadKeyByte();
  if (ch != 0) return ch;
  return -static_cast<int>(ReadKeyByte());
}

}  // namespace

int main(int argc, char** argv) {
  bool blink = true;
  std::string cursor = "hidden";
  std::string farewell = "terminal echo ended";
  std::string child;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--no-blink") blink = false;
    if (arg.starts_with("--cursor=")) cursor = std::string(arg.substr(9));
    if (arg.starts_with("--farewell=")) farewell = std::string(arg.substr(11));
    if (arg.starts_with("--child=")) child = std::string(arg.substr(8));
  }
  std::string error;
  std::unique_ptr<TerminalMachine> machine = TerminalMachine::Open(&error);
  if (!machine) {
    std::fprintf(stderr, "terminal_echo: %s\n", error.c_str());
    return 1;
  }
  machine->SetFarewellLine(farewell);
  Draw(machine->StartCursorRow(), blink);
  int shape = cursor == "underline" ? 1 : cursor == "block" ? 2 : 0;
  auto apply_shape = [&] {
    if (shape == 0) SetCursorHardware(0x20, 0x20);
    if (shape == 1) SetCursorHardware(13, 14);
    if (shape == 2) SetCursorHardware(0, 14);
  };
  apply_shape();
  std::deque<int> last;
  long count = 0;
  for (;;) {
    MoveCursor(6, 20);
    int code = GetKeyCode();
    CurrentAttr = 0x07;
    MoveCursor(6, 20);
    ClearToLineEnd();
    WriteNumber(code);
    last.push_back(code);
    if (last.size() > 10) last.pop_front();
    MoveCursor(7, 21);
    ClearToLineEnd();
    for (int c : last) {
      WriteNumber(c);
      WriteChar(' ');
    }
    ++count;
    WriteAt(1, 23, 0x07, "Keys: ");
    WriteNumber(count);
    if (code == 17) break;
    if (code == 16) {
      for (int step = 41; step >= 0; --step) {
        PortIn(kInputStatusPort);  // waits for the retrace
        PortOut(kDacWriteIndexPort, 1);
        PortOut(kDacDataPort, 0);
        PortOut(kDacDataPort, 0);
        PortOut(kDacDataPort, static_cast<uint8_t>(step));
      }
      WriteAt(1, 22, 0x07, "faded");
    }
    if (code == 6) {
      FlushKeys();
      WriteAt(1, 22, 0x07, "flushed");
    }
    if (code == 12) {
      shape = (shape + 1) % 3;
      apply_shape();
    }
    if (code == 20) throw std::runtime_error("thrown on request");
    if (code == 22) std::abort();
    if (code == 5 && !child.empty()) {
      machine->RunChild(ChildRun{child, "", ""});
      WriteAt(1, 22, 0x07, "child done");
    }
  }
  return 0;
}
