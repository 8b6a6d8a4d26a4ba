// The terminal machine on a real pseudo-terminal: a small program drawn with it
// is read back through a terminal emulator; keys are typed as terminals send
// them; the terminal must be given back as found on every way out.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "machine/cp437.h"
#include "support/default_colours.h"
#include "support/pty_terminal.h"
#include "support/terminal_echo.h"

namespace quelt {
namespace {

using testing::DefaultTextColour;
using testing::EchoProgram;
using testing::PtyOptions;
using testing::PtyTerminal;
using testing::Rgb8;
using testing::WaitForEchoScreen;

std::string KeyLine(int code) {
  std::string line = "Key: " + std::to_string(code);
  return line + std::string(80 - line.size(), ' ');
}

bool WaitForKeyCode(PtyTerminal& term, int code) {
  return term.WaitUntil([&] { return term.Screen().RowText(20) == KeyLine(code); });
}

// The terminal as it was before the program: settings, normal screen, a visible
// cursor, default colours, and the farewell line on the normal screen.
void ExpectGivenBack(PtyTerminal& term, bool farewell = true) {
  EXPECT_TRUE(term.TermiosRestored());
  EXPECT_FALSE(term.Screen().AltScreen());
  EXPECT_TRUE(term.Screen().CursorVisible());
  EXPECT_TRUE(term.Screen().PenIsDefault());
  EXPECT_EQ(term.Screen().CursorShape(), 1) << "the default (block) shape";
  if (farewell) {
    EXPECT_TRUE(term.Screen().Contains("terminal echo ended"));
  }
  // Input modes switched off again: bracketed paste, Alt prefix, keypad.
  const std::string& out = term.Output();
  EXPECT_NE(out.rfind("\x1b[?2004l"), std::string::npos);
  EXPECT_GT(out.rfind("\x1b[?2004l"), out.rfind("\x1b[?2004h"));
  EXPECT_GT(out.rfind("\x1b[?1l"), out.rfind("\x1b[?1h"));
  EXPECT_GT(out.rfind("\x1b[?7h"), out.rfind("\x1b[?7l")) << "automatic wrap on again";
}

TEST(TerminalEndToEnd, DrawsGlyphsColoursAndTheCursor) {
  PtyOptions options = EchoProgram({"--cursor=underline"});
  options.initial_screen = "$ one\r\n$ two\r\n$ three\r\n$ ";
  PtyTerminal term(options);
  WaitForEchoScreen(term);
  const testing::VtermScreen& s = term.Screen();
  EXPECT_TRUE(s.AltScreen());
  EXPECT_TRUE(s.Contains("start row 4")) << "the cursor row asked at start";
  for (int code = 0; code < 256; ++code) {
    int column = 9 + code % 64, row = 3 + code / 64;
    // A full block is a blank in its colour (bright white).
    int shown = code == 0x00 || code == 0xFF || code == 0xDB ? 0x20 : code;
    EXPECT_EQ(s.Cp437At(column, row), shown) << "code " << code;
    EXPECT_EQ(s.BgAt(column, row), DefaultTextColour(code == 0xDB ? 15 : 1));
  }
  for (int colour = 0; colour < 16; ++colour) {
    EXPECT_EQ(s.BgAt(9 + colour * 2, 8), DefaultTextColour(colour)) << colour;
  }
  for (int colour = 0; colour < 8; ++colour)
    EXPECT_EQ(s.BgAt(9 + colour * 2, 9), DefaultTextColour(colour));
  EXPECT_EQ(s.Cp437At(9, 13), 0xC9);
  EXPECT_EQ(s.Cp437At(40, 17), 0xBC);
  EXPECT_TRUE(s.Contains("Panel \x01 text"));
  EXPECT_TRUE(s.CursorVisible());
  EXPECT_EQ(s.CursorShape(), 2) << "underline";
  EXPECT_TRUE(s.CursorBlink());
  EXPECT_EQ(s.CursorRow(), 20);
  EXPECT_EQ(s.CursorColumn(), 6);
}

TEST(TerminalEndToEnd, ColourModeFollowsTheEnvironment) {
  struct Mode {
    const char* term;
    int yellow_index;  // the colour index colour 14 is sent as; -1: 24-bit
  };
  for (Mode mode : {Mode{"xterm-256color", 16 + 36 * 5 + 6 * 5 + 1}, Mode{"xterm", 11}}) {
    PtyOptions options = EchoProgram({"--no-blink"});
    options.env["TERM"] = mode.term;
    options.unset_env = {"COLORTERM"};
    options.answers.status_strings = false;  // it keeps no direct colour
    PtyTerminal term(options);
    WaitForEchoScreen(term);
    EXPECT_EQ(term.Screen().BgIndexAt(9 + 14 * 2, 8), mode.yellow_index) << mode.term;
  }
  PtyTerminal truecolor(EchoProgram({"--no-blink"}));
  WaitForEchoScreen(truecolor);
  EXPECT_EQ(truecolor.Screen().BgIndexAt(9 + 14 * 2, 8), -1);
  EXPECT_EQ(truecolor.Screen().BgAt(9 + 14 * 2, 8), DefaultTextColour(14));
}

TEST(TerminalEndToEnd, KeysArriveAsKeyCodes) {
  PtyTerminal term(EchoProgram());
  WaitForEchoScreen(term);
  const std::vector<std::pair<std::string, int>> keys = {
      {"a", 97},
      {"\x1bOP", -59},
      {"\x1b[12~", -60},
      {"\x1bOR", -61},
      {"\x1b[[D", -62},
      {"\x1b[15~", -63},
      {"\x1b[17~", -64},
      {"\x1b[18~", -65},
      {"\x1b[19~", -66},
      {"\x1b[20~", -67},
      {"\x1b[A", -72},
      {"\x1b[B", -80},
      {"\x1bOD", -75},
      {"\x1b[C", -77},
      {"\x1b[H", -71},
      {"\x1b[4~", -79},
      {"\x1b[2~", -82},
      {"\x1b[3~", -83},
      {"\x7f", 8},
      {"\t", 9},
      {"\r", 13},
      {"\x1b"
       "d",
       -32},
      {" ", 32},
      {"\x1b"
       "D",
       -32},
      {"\x03", 3},
      {"\xc3\xa9", 130},
      {"\x1b", 27},
      {"Z", 90},
      {"\x1b[1;5D", -115},
  };
  for (const auto& [bytes, code] : keys) {
    term.Send(bytes);
    ASSERT_TRUE(WaitForKeyCode(term, code))
        << "expected " << code << ", row 20: " << term.Screen().RowText(20);
  }
  EXPECT_FALSE(term.Exited()) << "Ctrl+C is a key, not a signal";
  // With no field open a paste is no keys; nor is a position report, nor a mouse
  // report (whose 0x20 would be Space).
  term.Send("\x1b[200~p\x1bOQ\r\x1b[201~\x1b[5;7R\x1b[M !!\x1b[<0;3;4M!");
  ASSERT_TRUE(WaitForKeyCode(term, 33));
  EXPECT_EQ(term.Screen().RowText(21).substr(0, 46),
            "Last: 13 -32 32 -32 3 130 27 90 -115 33       ");
  EXPECT_TRUE(term.Screen().Contains("Keys: 30 ")) << term.Screen().RowText(23);
}

TEST(TerminalEndToEnd, KeysTypedAheadBeyondTheRingAreKeptInOrder) {
  PtyTerminal term(EchoProgram({"--no-blink"}));
  WaitForEchoScreen(term);
  // 26 keys at once: more than the BIOS ring holds (15).
  term.Send("abcdefghijklmnopqrstuvwxyz");
  ASSERT_TRUE(term.WaitForText("Keys: 26")) << term.Screen().RowText(23);
  EXPECT_EQ(term.Screen().RowText(21).substr(0, 46),
            "Last: 113 114 115 116 117 118 119 120 121 122 ");
}

TEST(TerminalEndToEnd, FlushKeysDropsWhatWasTypedAhead) {
  PtyTerminal term(EchoProgram({"--no-blink"}));
  WaitForEchoScreen(term);
  term.Send("\x06xyz\x1bOP");  // Ctrl+F with keys typed behind it
  ASSERT_TRUE(term.WaitForText("flushed"));
  term.Send("!");
  ASSERT_TRUE(WaitForKeyCode(term, 33));
  EXPECT_TRUE(term.Screen().Contains("Keys: 2")) << term.Screen().RowText(23);
  EXPECT_EQ(term.Screen().RowText(21).substr(0, 12), "Last: 6 33  ");
}

TEST(TerminalEndToEnd, PaletteWritesShowAsAFade) {
  PtyTerminal term(EchoProgram({"--no-blink"}));
  WaitForEchoScreen(term);
  const testing::VtermScreen& s = term.Screen();
  ASSERT_EQ(s.BgAt(9, 3), DefaultTextColour(1));
  // Ctrl+P: 42 steps from blue to black, one a retrace; the steps between are seen.
  size_t before = term.Output().size();
  term.Send("\x10");
  ASSERT_TRUE(term.WaitForText("faded"));
  EXPECT_EQ(s.BgAt(9, 3), (Rgb8{0, 0, 0}));
  EXPECT_EQ(s.BgAt(9, 13), (Rgb8{0, 0, 0})) << "every blue cell";
  const std::string fade = term.Output().substr(before);
  EXPECT_NE(fade.find("48;2;0;0;85m"), std::string::npos) << "a step half way (6-bit 21)";
  EXPECT_NE(fade.find("48;2;0;0;4m"), std::string::npos) << "the step before black";
}

TEST(TerminalEndToEnd, BlinkingCellAndCursorShapes) {
  PtyTerminal term(EchoProgram());
  WaitForEchoScreen(term);
  const testing::VtermScreen& s = term.Screen();
  // The blinking cell alternates between its colour and its background's.
  ASSERT_TRUE(term.WaitUntil([&] { return s.FgAt(9, 11) == DefaultTextColour(0); }));
  ASSERT_TRUE(term.WaitUntil([&] { return s.FgAt(9, 11) == DefaultTextColour(14); }));
  EXPECT_EQ(s.Cp437At(9, 11), '*');

  EXPECT_FALSE(s.CursorVisible());
  term.Send("\x0c");  // Ctrl+L: underline
  ASSERT_TRUE(term.WaitUntil([&] { return s.CursorVisible() && s.CursorShape() == 2; }));
  term.Send("\x0c");  // block
  ASSERT_TRUE(term.WaitUntil([&] { return s.CursorVisible() && s.CursorShape() == 1; }));
  EXPECT_TRUE(s.CursorBlink());
  term.Send("\x0c");  // hidden
  ASSERT_TRUE(term.WaitUntil([&] { return !s.CursorVisible(); }));
}

TEST(TerminalEndToEnd, SizeNoticeThenTheScreenBackWithNoKeyLost) {
  PtyTerminal term(EchoProgram({"--no-blink"}));
  WaitForEchoScreen(term);
  term.Resize(60, 20);
  ASSERT_TRUE(term.WaitForText("needed 80x25, now 60x20")) << term.Screen().RowText(10);
  EXPECT_FALSE(term.Screen().Contains("terminal echo"));
  term.Send("k");
  term.Resize(100, 30);
  // Centred: the 80x25 screen starts at column 11, row 3, black around it.
  ASSERT_TRUE(term.WaitUntil([&] {
    return term.Screen().RowText(3).substr(10, 14) == " terminal echo";
  })) << term.Screen().RowText(3);
  ASSERT_TRUE(term.WaitUntil([&] {
    return term.Screen().RowText(22).substr(10, 10) == "Key: 107  ";
  })) << "the key typed meanwhile: "
      << term.Screen().RowText(22);
  EXPECT_EQ(term.Screen().BgAt(5, 3), (Rgb8{0, 0, 0}));
  EXPECT_EQ(term.Screen().BgAt(50, 1), (Rgb8{0, 0, 0}));
  term.Resize(80, 25);
  ASSERT_TRUE(
      term.WaitUntil([&] { return term.Screen().RowText(1).substr(0, 14) == " terminal echo"; }));
  ASSERT_TRUE(WaitForKeyCode(term, 107));
}

TEST(TerminalEndToEnd, ResumeRepaintsEverything) {
  PtyTerminal term(EchoProgram({"--no-blink"}));
  WaitForEchoScreen(term);
  term.MutableScreen().Feed("\x1b[0m\x1b[2J");  // something wiped the terminal
  ASSERT_FALSE(term.Screen().Contains("terminal echo"));
  term.Signal(SIGCONT);
  ASSERT_TRUE(term.WaitForText("terminal echo"));
  EXPECT_EQ(term.Screen().Cp437At(9 + 0xC9 % 64, 3 + 0xC9 / 64), 0xC9);
}

TEST(TerminalEndToEnd, SuspendGivesTheTerminalBackAndResumeTakesItAgain) {
  PtyTerminal term(EchoProgram({"--no-blink"}));
  WaitForEchoScreen(term);
  size_t before = term.Output().size();
  // The harness's process group is orphaned, so the stop itself is discarded by
  // the kernel: the program must leave and then take the terminal again.
  term.Signal(SIGTSTP);
  ASSERT_TRUE(term.WaitUntil([&] {
    size_t leave = term.Output().find("\x1b[?1049l", before);
    return leave != std::string::npos &&
           term.Output().find("\x1b[?1049h", leave) != std::string::npos;
  }));
  ASSERT_TRUE(term.WaitForText("terminal echo"));
  EXPECT_TRUE(term.Screen().AltScreen());
  EXPECT_FALSE(term.TermiosRestored()) << "raw mode again";
  term.Send("\x1b[24~");
  ASSERT_TRUE(WaitForKeyCode(term, -134));
}

TEST(TerminalEndToEnd, NormalEndGivesTheTerminalBack) {
  PtyTerminal term(EchoProgram({"--cursor=block"}));
  WaitForEchoScreen(term);
  term.Send("\x11");  // Ctrl+Q
  ASSERT_TRUE(term.WaitForExit());
  ASSERT_TRUE(WIFEXITED(term.WaitStatus()));
  EXPECT_EQ(WEXITSTATUS(term.WaitStatus()), 0);
  ExpectGivenBack(term);
}

TEST(TerminalEndToEnd, SignalsGiveTheTerminalBack) {
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGINT}) {
    PtyTerminal term(EchoProgram({"--cursor=underline"}));
    WaitForEchoScreen(term);
    term.Signal(sig);
    ASSERT_TRUE(term.WaitForExit()) << strsignal(sig);
    ASSERT_TRUE(WIFSIGNALED(term.WaitStatus())) << strsignal(sig);
    EXPECT_EQ(WTERMSIG(term.WaitStatus()), sig);
    SCOPED_TRACE(strsignal(sig));
    ExpectGivenBack(term);
  }
}

TEST(TerminalEndToEnd, CrashesGiveTheTerminalBack) {
  // Ctrl+T throws an exception nobody catches; Ctrl+V aborts.
  for (const char* key : {"\x14", "\x16"}) {
    PtyTerminal term(EchoProgram({"--cursor=block"}));
    WaitForEchoScreen(term);
    term.Send(key);
    ASSERT_TRUE(term.WaitForExit());
    ASSERT_TRUE(WIFSIGNALED(term.WaitStatus()));
    EXPECT_EQ(WTERMSIG(term.WaitStatus()), SIGABRT);
    ExpectGivenBack(term);
  }
}

TEST(TerminalEndToEnd, ChildProgramRunsInTheModeFoundAndTheScreenComesBack) {
  std::string script = std::string(QUELT_BUILD_DIR) + "/terminal_e2e_child.sh";
  {
    std::ofstream out(script);
    out << "#!/bin/sh\n"
           "case \"$(stty -a </dev/tty)\" in *-icanon*) echo CHILD-SAW-RAW ;; *) echo "
           "CHILD-SAW-COOKED ;; esac\n"
           "printf '\\033[?1000h\\033[?1006h'\n";  // mouse reporting on, left on
  }
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  PtyTerminal term(EchoProgram({"--no-blink", "--child=" + script}));
  WaitForEchoScreen(term);
  term.Send("\x05");  // Ctrl+E
  ASSERT_TRUE(term.WaitForText("child done"));
  EXPECT_NE(term.Output().find("CHILD-SAW-COOKED"), std::string::npos);
  EXPECT_EQ(term.Output().find("CHILD-SAW-RAW"), std::string::npos);
  // Repainted after the child, keys read raw again.
  EXPECT_FALSE(term.Screen().Contains("CHILD-SAW"));
  EXPECT_TRUE(term.Screen().Contains("terminal echo"));
  term.Send("\x1bOS");
  ASSERT_TRUE(WaitForKeyCode(term, -62));
  // The mouse reports the child switched on are off again once the screen is back.
  const std::string& out = term.Output();
  const size_t child_on = out.rfind("\x1b[?1000h");
  ASSERT_NE(child_on, std::string::npos);
  EXPECT_NE(out.find("\x1b[?1000l", child_on), std::string::npos);
  EXPECT_NE(out.find("\x1b[?1006l", child_on), std::string::npos);
  term.Send("\x11");
  ASSERT_TRUE(term.WaitForExit());
  EXPECT_GT(out.rfind("\x1b[?1000l"), out.rfind("\x1b[?1049h")) << "and off at the end";
  unlink(script.c_str());
}

}  // namespace
}  // namespace quelt
