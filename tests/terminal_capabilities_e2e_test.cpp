// What the terminal machine shows on terminals of different abilities, read
// back through the emulator: the colour mode from the environment and from the
// terminal's answers, the 16 colours loaded into a settable palette and given
// back on every way out, monochrome, and a terminal whose character set is not
// UTF-8.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/default_colours.h"
#include "support/keys.h"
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

constexpr int BiosToAnsi(int colour) {
  return (colour & 0xA) | ((colour & 1) << 2) | ((colour >> 2) & 1);
}

// The yellow cell of the colour row (a full block of colour 14 on black, which
// is sent as a blank in that colour: read its background).
constexpr int kYellowColumn = 9 + 14 * 2, kColourRow = 8;

TEST(TerminalCapabilities, ColourModeFromTheEnvironmentThenTheTerminal) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    std::vector<std::string> unset;
    bool keeps_direct_colour;  // the emulator answers DECRQSS with the colour
    int yellow_index;          // -1: 24-bit (or, with mono, the default colour)
    bool mono;
  };
  const std::vector<Case> cases = {
      {"COLORTERM unset, the terminal keeps direct colour", {}, {"COLORTERM"}, true, -1, false},
      {"COLORTERM unset, no direct colour, 256color TERM", {}, {"COLORTERM"}, false, 227, false},
      {"plain xterm, no direct colour", {{"TERM", "xterm"}}, {"COLORTERM"}, false, 11, false},
      {"plain xterm with direct colour", {{"TERM", "xterm"}}, {"COLORTERM"}, true, -1, false},
      {"QUELT_COLORS=256 over COLORTERM", {{"QUELT_COLORS", "256"}}, {}, true, 227, false},
      {"QUELT_COLORS=16", {{"QUELT_COLORS", "16"}}, {}, true, 11, false},
      {"NO_COLOR", {{"NO_COLOR", "1"}}, {}, true, -1, true},
      {"QUELT_COLORS=mono", {{"QUELT_COLORS", "mono"}}, {}, true, -1, true},
      {"QUELT_COLORS over NO_COLOR",
       {{"NO_COLOR", "1"}, {"QUELT_COLORS", "truecolor"}},
       {},
       false,
       -1,
       false},
      {"an empty NO_COLOR is not set", {{"NO_COLOR", ""}}, {}, true, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PtyOptions options = EchoProgram({"--no-blink"});
    options.env = c.env;
    options.unset_env = c.unset;
    options.answers.status_strings = c.keeps_direct_colour;
    PtyTerminal term(options);
    WaitForEchoScreen(term);
    const testing::VtermScreen& s = term.Screen();
    EXPECT_EQ(s.BgIndexAt(kYellowColumn, kColourRow), c.yellow_index);
    if (c.mono) {
      EXPECT_TRUE(s.FgDefaultAt(kYellowColumn, kColourRow));
      EXPECT_TRUE(s.BgDefaultAt(kYellowColumn, kColourRow));
    } else if (c.yellow_index < 0) {
      EXPECT_EQ(s.BgAt(kYellowColumn, kColourRow), DefaultTextColour(14));
    }
  }
}

// A plain xterm that answers none of the program's questions.
PtyOptions SilentTerminal() {
  PtyOptions options = EchoProgram({"--no-blink"});
  options.env["TERM"] = "xterm";
  options.unset_env = {"COLORTERM"};
  options.answers.any = false;
  return options;
}

// Before the alternate screen only the cursor position is asked, which every
// terminal knows: a question a terminal does not know may leave a byte of it on
// the screen (its final byte), and on the alternate screen the first frame
// paints over it. There the questions go out with the device attributes last.
TEST(TerminalCapabilities, QuestionsGoOutOnTheAlternateScreenWithTheDeviceAttributesLast) {
  // A terminal that answers nothing: the start waits once, then draws.
  PtyTerminal term(SilentTerminal());
  WaitForEchoScreen(term);
  const std::string& out = term.Output();
  const size_t screen = out.find("\x1b[?1049h");
  ASSERT_NE(screen, std::string::npos);
  EXPECT_EQ(out.substr(0, screen), "\x1b[6n");
  const std::string after = out.substr(screen);
  const size_t da1 = after.find("\x1b[c");
  ASSERT_NE(da1, std::string::npos);
  EXPECT_EQ(after.find("\x1b[c", da1 + 1), std::string::npos) << "asked once";
  for (const char* query :
       {"\x1bP$qm\x1b\\", "\x1b]4;1;?\x1b\\", "\x1b[?69$p", "\x1bP$q q\x1b\\"}) {
    size_t at = after.find(query);
    ASSERT_NE(at, std::string::npos) << query;
    EXPECT_LT(at, da1);
  }
  // The probe colour was not left set, and with no answers: 16 fixed colours.
  EXPECT_NE(after.find("\x1b[0m", after.find("\x1bP$qm")), std::string::npos);
  EXPECT_EQ(term.Screen().BgIndexAt(kYellowColumn, kColourRow), 11);
  EXPECT_EQ(term.Screen().PaletteSets(), 0);
  // Decided by the environment: no colour questions at all, only the margins
  // and the cursor style.
  PtyTerminal decided(EchoProgram({"--no-blink"}));
  WaitForEchoScreen(decided);
  const std::string& all = decided.Output();
  const size_t taken = all.find("\x1b[?1049h");
  ASSERT_NE(taken, std::string::npos);
  EXPECT_EQ(all.substr(0, taken), "\x1b[6n");
  const std::string questions = all.substr(taken);
  EXPECT_NE(questions.find("\x1b[?69$p\x1bP$q q\x1b\\\x1b[c"), std::string::npos);
  EXPECT_EQ(questions.find("\x1bP$qm"), std::string::npos);
  EXPECT_EQ(questions.find("\x1b]4;"), std::string::npos);
}

TEST(TerminalCapabilities, LateAnswersNeverBecomeKeys) {
  // A slow link: the answers come after the start stopped waiting for them,
  // each cut in two, then a key.
  PtyTerminal term(SilentTerminal());
  WaitForEchoScreen(term);
  const std::string late[] = {"\x1b[25;1R", "\x1bP1$r0;48:2::171:205:239m\x1b\\",
                              "\x1b]4;1;rgb:cdcd/0000/0000\x1b\\", "\x1b[?64;1;2c"};
  for (const std::string& answer : late) {
    term.Send(answer.substr(0, answer.size() / 2));
    term.Pump();
    term.Send(answer.substr(answer.size() / 2));
  }
  term.Send(testing::kKeyF4);
  ASSERT_TRUE(term.WaitUntil([&] { return term.Screen().Contains("Keys: 1 "); }))
      << term.Screen().RowText(21) << "|" << term.Screen().RowText(23);
  EXPECT_TRUE(term.Screen().Contains("Key: -62"));
  // The colours chosen at start stay: 16 fixed ones.
  EXPECT_EQ(term.Screen().BgIndexAt(kYellowColumn, kColourRow), 11);
}

// Answers more than the start's two seconds late, and answers that arrive split
// by a pause longer than the wait for a key's next byte, are recognised all the
// same: no byte of them is a key.
TEST(TerminalCapabilities, AnswersLongLateOrSplitByAPauseNeverBecomeKeys) {
  using namespace std::chrono_literals;
  PtyTerminal term(SilentTerminal());
  const auto started = std::chrono::steady_clock::now();
  WaitForEchoScreen(term);
  std::this_thread::sleep_until(started + 2200ms);
  const std::string osc = "\x1b]4;1;rgb:cdcd/0000/0000\x1b\\";
  const std::string dcs = "\x1bP1$r0;48:2::171:205:239m\x1b\\";
  for (const std::string& answer : {std::string("\x1b[1;1R"), osc, dcs}) term.Send(answer);
  // Split by 60 ms: after the introducer, in the middle, inside the terminator.
  for (const std::string& answer : {osc, dcs, std::string("\x1b[?69;2$y")}) {
    for (size_t split : {size_t{2}, answer.size() / 2, answer.size() - 1}) {
      term.Send(answer.substr(0, split));
      term.Pump();
      std::this_thread::sleep_for(60ms);
      term.Send(answer.substr(split));
    }
  }
  term.Send(testing::kKeyF4);
  ASSERT_TRUE(term.WaitUntil([&] { return term.Screen().Contains("Keys: 1 "); }))
      << term.Screen().RowText(21) << "|" << term.Screen().RowText(23);
  EXPECT_TRUE(term.Screen().Contains("Key: -62"));
}

// A 16-colour terminal whose palette can be set.
PtyOptions PaletteTerminal(std::vector<std::string> args = {"--no-blink"}) {
  PtyOptions options = EchoProgram(std::move(args));
  options.env["TERM"] = "xterm";
  options.unset_env = {"COLORTERM"};
  options.answers.status_strings = false;
  options.answers.palette = true;
  return options;
}

void ExpectVgaPalette(const testing::VtermScreen& s) {
  for (int colour = 0; colour < 16; ++colour) {
    EXPECT_EQ(s.PaletteColour(BiosToAnsi(colour)), DefaultTextColour(colour)) << colour;
  }
}

void ExpectOwnPalette(const testing::VtermScreen& s, const testing::VtermScreen& fresh) {
  for (int n = 0; n < 16; ++n) EXPECT_EQ(s.PaletteColour(n), fresh.PaletteColour(n)) << n;
}

TEST(TerminalCapabilities, SettablePaletteShowsTheVgaColoursAndFollowsTheFade) {
  PtyTerminal term(PaletteTerminal());
  WaitForEchoScreen(term);
  const testing::VtermScreen& s = term.Screen();
  ExpectVgaPalette(s);
  // The cells use the ANSI numbers of the BIOS colours, shown in the VGA colours.
  EXPECT_EQ(s.BgIndexAt(kYellowColumn, kColourRow), 11);
  EXPECT_EQ(s.BgAt(kYellowColumn, kColourRow), DefaultTextColour(14));
  EXPECT_EQ(s.BgIndexAt(9, 3), 4);
  EXPECT_EQ(s.BgAt(9, 3), DefaultTextColour(1));
  // Ctrl+P fades blue to black one step a retrace: every step reaches the palette.
  size_t before = term.Output().size();
  term.Send("\x10");
  ASSERT_TRUE(term.WaitForText("faded"));
  const std::string fade = term.Output().substr(before);
  EXPECT_NE(fade.find("\x1b]4;4;rgb:00/00/55\x1b\\"), std::string::npos) << "half way";
  EXPECT_NE(fade.find("\x1b]4;4;rgb:00/00/04\x1b\\"), std::string::npos) << "the step before";
  EXPECT_EQ(fade.find("\x1b]4;1;"), std::string::npos) << "only the colour that changed";
  EXPECT_EQ(s.BgAt(9, 3), (Rgb8{0, 0, 0}));
  EXPECT_EQ(s.BgIndexAt(9, 3), 4) << "the cell still names colour 4";
  // Normal end: the terminal's own palette is back.
  term.Send("\x11");
  ASSERT_TRUE(term.WaitForExit());
  testing::VtermScreen fresh;
  ExpectOwnPalette(s, fresh);
  EXPECT_GE(s.PaletteResets(), 1);
}

TEST(TerminalCapabilities, PaletteIsGivenBackOnSignalsCrashesAndForChildPrograms) {
  testing::VtermScreen fresh;
  for (int sig : {SIGTERM, SIGINT}) {
    PtyTerminal term(PaletteTerminal());
    WaitForEchoScreen(term);
    term.Signal(sig);
    ASSERT_TRUE(term.WaitForExit());
    SCOPED_TRACE(strsignal(sig));
    ExpectOwnPalette(term.Screen(), fresh);
  }
  {
    PtyTerminal term(PaletteTerminal());
    WaitForEchoScreen(term);
    term.Send("\x16");  // Ctrl+V aborts
    ASSERT_TRUE(term.WaitForExit());
    ASSERT_TRUE(WIFSIGNALED(term.WaitStatus()));
    ExpectOwnPalette(term.Screen(), fresh);
  }
  // A child program runs with the terminal's own palette; it is loaded again after.
  std::string script = std::string(QUELT_BUILD_DIR) + "/terminal_capabilities_child.sh";
  {
    std::ofstream out(script);
    out << "#!/bin/sh\necho CHILD-RAN\n";
  }
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  PtyTerminal term(PaletteTerminal({"--no-blink", "--child=" + script}));
  WaitForEchoScreen(term);
  term.Send("\x05");  // Ctrl+E
  ASSERT_TRUE(term.WaitForText("child done"));
  const std::string& out = term.Output();
  const size_t child = out.find("CHILD-RAN");
  ASSERT_NE(child, std::string::npos);
  const size_t reset = out.rfind("\x1b]104\x1b\\", child);
  ASSERT_NE(reset, std::string::npos) << "given back before the child";
  // Meanwhile only the colours the terminal reported at the start are set (back).
  for (size_t at = out.find("\x1b]4;", reset); at < child; at = out.find("\x1b]4;", at + 1)) {
    int n = -1;
    unsigned r = 0, g = 0, b = 0;
    ASSERT_EQ(std::sscanf(out.c_str() + at, "\x1b]4;%d;rgb:%4x/%4x/%4x", &n, &r, &g, &b), 4)
        << out.substr(at, 30);
    const Rgb8 own = fresh.PaletteColour(n);
    EXPECT_EQ((Rgb8{static_cast<uint8_t>(r >> 8), static_cast<uint8_t>(g >> 8),
                    static_cast<uint8_t>(b >> 8)}),
              own)
        << "colour " << n << " set to other than the terminal's own";
  }
  EXPECT_NE(out.find("\x1b]4;1;", child), std::string::npos) << "loaded again after";
  ExpectVgaPalette(term.Screen());
  unlink(script.c_str());
}

// The programs QUELT starts are told the profile it chose, so the player draws
// as QUELT does without asking the terminal again.
TEST(TerminalCapabilities, ChildProgramsAreToldTheProfileChosen) {
  const std::string script = std::string(QUELT_BUILD_DIR) + "/terminal_colours_child.sh";
  {
    std::ofstream out(script);
    out << "#!/bin/sh\necho \"CHOSEN=[$QUELT_TERMINAL_PROFILE]\"\n";
  }
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  struct Case {
    const char* what;
    PtyOptions options;
    const char* told;
  };
  PtyOptions direct = EchoProgram({"--no-blink", "--child=" + script});
  direct.env["TERM"] = "xterm";
  direct.unset_env = {"COLORTERM"};
  PtyOptions fixed = direct;
  fixed.answers.status_strings = false;
  PtyOptions mono = EchoProgram({"--no-blink", "--child=" + script});
  mono.env["NO_COLOR"] = "1";
  PtyOptions no_margins = mono;
  no_margins.answers.left_right_margins = false;
  PtyOptions wide = EchoProgram({"--no-blink", "--child=" + script});
  wide.env["TERM"] = "xterm-256color";
  wide.unset_env = {"COLORTERM"};
  wide.answers.status_strings = false;
  const Case cases[] = {
      {"the terminal keeps direct colour", direct,
       "CHOSEN=[colours=truecolor palette=no margins=yes]"},
      {"no answer to the colour questions", fixed, "CHOSEN=[colours=16 palette=no margins=yes]"},
      {"a settable palette", PaletteTerminal({"--no-blink", "--child=" + script}),
       "CHOSEN=[colours=16 palette=yes margins=yes]"},
      {"256 colours from TERM", wide, "CHOSEN=[colours=256 palette=no margins=yes]"},
      {"NO_COLOR, no margins", no_margins, "CHOSEN=[colours=mono palette=no margins=no]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PtyTerminal term(c.options);
    WaitForEchoScreen(term);
    term.Send("\x05");  // Ctrl+E
    ASSERT_TRUE(term.WaitForText("child done"));
    EXPECT_NE(term.Output().find(c.told), std::string::npos) << term.Output();
  }
  unlink(script.c_str());
}

TEST(TerminalCapabilities, NoColorDrawsAsAMonochromeAdapter) {
  PtyOptions options = EchoProgram({"--no-blink"});
  options.env["NO_COLOR"] = "1";
  PtyTerminal term(options);
  WaitForEchoScreen(term);
  const testing::VtermScreen& s = term.Screen();
  // Row 1 (0x3F, white on cyan): reverse; the panel text (0x1E, on blue)
  // bright, not reversed; a blue block is the ground; no colour anywhere.
  EXPECT_TRUE(s.ReverseAt(2, 1));
  EXPECT_TRUE(s.ReverseAt(80, 1)) << "its blanks too";
  EXPECT_TRUE(s.BoldAt(12, 15));
  EXPECT_FALSE(s.ReverseAt(12, 15));
  EXPECT_EQ(s.Cp437At(9 + 1 * 2, kColourRow), ' ') << "a blue full block";
  EXPECT_EQ(s.Cp437At(9 + 15 * 2, kColourRow), 0xDB) << "a white full block";
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      ASSERT_TRUE(s.FgDefaultAt(column, row) && s.BgDefaultAt(column, row)) << column << "," << row;
    }
  }
  EXPECT_TRUE(s.Contains("Panel \x01 text"));
}

TEST(TerminalCapabilities, NonUtf8LocaleDrawsLinesWithTheLineDrawingSetAndAsciiElse) {
  PtyOptions options = EchoProgram({"--no-blink"});
  options.env["LANG"] = "C";
  options.env["TERM"] = "xterm";
  options.utf8 = false;
  PtyTerminal term(options);
  WaitForEchoScreen(term);
  const testing::VtermScreen& s = term.Screen();
  // The double frame of the panel in the single lines of the DEC set.
  EXPECT_EQ(s.CodepointAt(9, 13), U'\u250C');
  EXPECT_EQ(s.CodepointAt(10, 13), U'\u2500');
  EXPECT_EQ(s.CodepointAt(40, 17), U'\u2518');
  EXPECT_EQ(s.CodepointAt(9, 14), U'\u2502');
  // The shades through the DEC set; a smiley as its ASCII stand-in.
  EXPECT_EQ(s.CodepointAt(9 + 0xB1 % 64, 3 + 0xB1 / 64), U'\u2592');
  EXPECT_TRUE(s.Contains("Panel o text"));
  // Every cell shows one printable character; no byte beyond ASCII went out.
  for (int code = 0; code < 256; ++code) {
    char32_t ch = s.CodepointAt(9 + code % 64, 3 + code / 64);
    EXPECT_TRUE(ch >= 0x20 && ch != 0x7F) << "code " << code;
  }
  for (char c : term.Output()) ASSERT_LT(static_cast<unsigned char>(c), 0x80);
  term.Send("\x11");
  ASSERT_TRUE(term.WaitForExit());
  const std::string& out = term.Output();
  EXPECT_GT(out.rfind("\x1b(B"), out.rfind("\x1b(0")) << "the ASCII set is back";
}

}  // namespace
}  // namespace quelt
