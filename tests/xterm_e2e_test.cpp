// On a real terminal: xterm on a private X server, keys typed through the X
// server, the screen read back from xterm. Every key of the KeyCode table must
// reach the program as its KeyCode, in xterm's default settings and with Alt
// sending ESC; QUELT's browser must show; and after QUELT the terminal must be
// as it was before (asked of xterm itself by a program run in it).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "machine/vga.h"
#include "shell/shell_loop.h"
#include "support/processes.h"
#include "support/pty_terminal.h"
#include "support/shell_fixture.h"
#include "support/xterm_harness.h"

namespace quelt {
namespace {

using namespace std::chrono_literals;
using testing::BuiltProgram;
using testing::ProbeAnswers;
using testing::Rgb8;
using testing::ScratchDisk;
using testing::ShellQuoted;
using testing::VgaDirect;
using testing::XColour;
using testing::XScreen;
using testing::XtermOptions;
using testing::XtermSession;

std::string Padded(std::string text, int width = 80) {
  text.resize(static_cast<size_t>(width), ' ');
  return text;
}

// terminal_echo shows the last key on row 20 and the count of keys on row 23.
bool ShowsKey(const XScreen& s, int code, long count) {
  return s.RowText(20) == Padded("Key: " + std::to_string(code)) &&
         s.RowText(23).substr(0, 6 + std::to_string(count).size() + 1) ==
             "Keys: " + std::to_string(count) + " ";
}

// A command for xterm to run: the programs (each with its arguments) one after
// another, then a wait, so that the screen can be read after the last has ended.
std::vector<std::string> Sequence(const std::vector<std::vector<std::string>>& commands) {
  std::string script;
  for (const std::vector<std::string>& command : commands) {
    for (const std::string& word : command) script += ShellQuoted(word) + " ";
    script += "; ";
  }
  script += "exec sleep 600";
  return {"/bin/sh", "-c", script};
}

// The answers terminal_probe wrote into file once it has run in the xterm;
// nullopt when it did not in time.
std::optional<ProbeAnswers> AwaitProbeAnswers(XtermSession& xterm,
                                              const std::filesystem::path& file) {
  std::optional<ProbeAnswers> answers;
  if (!xterm.WaitForScreen([&](const XScreen&) {
        answers = testing::ReadProbeAnswers(file);
        return answers && !answers->modes.empty();
      }))
    return std::nullopt;
  return answers;
}

// Every key of the KeyCode table and the edge cases of the keyboard, as X key
// names, with the KeyCode each must give.
const std::vector<std::pair<std::string, int>>& KeyTable() {
  static const std::vector<std::pair<std::string, int>> keys = {
      {"BackSpace", 8},
      {"Tab", 9},
      {"Return", 13},
      {"Escape", 27},
      {"space", 32},
      {"a", 97},
      {"shift+a", 65},
      {"C", 67},
      {"c", 99},
      {"Q", 81},
      {"q", 113},
      {"S", 83},
      {"s", 115},
      {"asciitilde", 126},
      {"eacute", 130},
      {"alt+d", -32},
      {"alt+shift+d", -32},
      {"F1", -59},
      {"F2", -60},
      {"F3", -61},
      {"F4", -62},
      {"F5", -63},
      {"F6", -64},
      {"F7", -65},
      {"F8", -66},
      {"F9", -67},
      {"Home", -71},
      {"Up", -72},
      {"Left", -75},
      {"Right", -77},
      {"End", -79},
      {"Down", -80},
      {"Insert", -82},
      {"Delete", -83},
      {"ctrl+h", 8},
      {"ctrl+i", 9},
      {"ctrl+m", 13},
      {"ctrl+bracketleft", 27},
      {"ctrl+c", 3},
  };
  return keys;
}

// Esc and a digit 1-8 typed together (what Alt+digit sends where Alt is an
// ESC prefix, and the way in to the function keys a desktop terminal keeps for
// itself) reach the program as F1-F8; the digit typed alone is the digit.
TEST(XtermEndToEnd, EscAndADigitTypedTogetherAreTheFunctionKeys) {
  XtermOptions options;
  options.command = {BuiltProgram("terminal_echo"), "--no-blink"};
  START_OR_SKIP(xterm, options);
  ASSERT_TRUE(xterm->WaitForText("Key:")) << "terminal_echo did not start";
  long count = 0;
  for (int digit = 1; digit <= 8; ++digit) {
    SCOPED_TRACE(digit);
    ASSERT_TRUE(xterm->Key({"Escape", std::to_string(digit)}, 1));
    ++count;
    XScreen last;
    EXPECT_TRUE(xterm->WaitForScreen(
        [&](const XScreen& s) { return ShowsKey(s, -58 - digit, count); }, 5s, &last))
        << "row 20: " << last.RowText(20) << "; row 23: " << last.RowText(23);
  }
  ASSERT_TRUE(xterm->Key(std::to_string(3)));
  ++count;
  EXPECT_TRUE(xterm->WaitForScreen([&](const XScreen& s) { return ShowsKey(s, '3', count); }, 5s));
}

// The screen dump as xterm writes it: a line per row with SGR before the cells,
// colours in the colon and the semicolon forms, trailing blanks left out.
TEST(XtermScreenDump, ParsesCellsColoursAndAttributes) {
  const std::string dump =
      "\x1b#5\x1b[0m\x1b[0;31mr\x1b[0;38:5:196;48:5:21mY\x1b[0;38:2::10:20:30;48:2::200:100:50mZ"
      "\x1b[0m \xe2\x95\x94\x1b[0;1;4;5;7mU\x1b[0;38;5;9;48;2;1;2;3mV\x1b[0;97;104mW\r\n"
      "\r\n"
      "\x1b#5ab\r\n";
  const XScreen s = XScreen::Parse(dump, 10, 3);
  EXPECT_EQ(s.RowText(1), "rYZ \xC9UVW  ");
  EXPECT_EQ(s.Cell(1, 1).fg, XColour::Indexed(1));
  EXPECT_EQ(s.Cell(1, 1).bg, XColour::Default());
  EXPECT_EQ(s.Cell(2, 1).fg, XColour::Indexed(196));
  EXPECT_EQ(s.Cell(2, 1).bg, XColour::Indexed(21));
  EXPECT_EQ(s.Cell(3, 1).fg, XColour::Direct(Rgb8{10, 20, 30}));
  EXPECT_EQ(s.Cell(3, 1).bg, XColour::Direct(Rgb8{200, 100, 50}));
  EXPECT_EQ(s.Cell(4, 1).fg, XColour::Default());
  const testing::XCell& u = s.Cell(6, 1);
  EXPECT_TRUE(u.bold && u.underline && u.blink && u.inverse);
  EXPECT_FALSE(s.Cell(7, 1).bold) << "each cell's SGR starts from a reset";
  EXPECT_EQ(s.Cell(7, 1).fg, XColour::Indexed(9));
  EXPECT_EQ(s.Cell(7, 1).bg, XColour::Direct(Rgb8{1, 2, 3}));
  EXPECT_EQ(s.Cell(8, 1).fg, XColour::Indexed(15));
  EXPECT_EQ(s.Cell(8, 1).bg, XColour::Indexed(12));
  EXPECT_EQ(s.RowText(2), std::string(10, ' '));
  EXPECT_EQ(s.RowText(3), "ab        ");
}

TEST(XtermEndToEnd, EveryKeyArrivesAsItsKeyCode) {
  for (bool meta_sends_escape : {false, true}) {
    SCOPED_TRACE(meta_sends_escape ? "metaSendsEscape" : "xterm's default settings");
    XtermOptions options;
    options.command = {BuiltProgram("terminal_echo"), "--no-blink"};
    options.meta_sends_escape = meta_sends_escape;
    START_OR_SKIP(xterm, options);
    ASSERT_TRUE(xterm->WaitForText("Key:")) << "terminal_echo did not start";
    long count = 0;
    for (const auto& [key, code] : KeyTable()) {
      ASSERT_TRUE(xterm->Key(key)) << key;
      ++count;
      XScreen last;
      EXPECT_TRUE(xterm->WaitForScreen(
          [&, want = code](const XScreen& s) { return ShowsKey(s, want, count); }, 5s, &last))
          << key << " should give " << code << "; row 20: " << last.RowText(20)
          << "; row 23: " << last.RowText(23);
      if (!ShowsKey(last, code, count)) return;
    }
  }
}

TEST(XtermEndToEnd, EscAndEnterTypedTogetherAreEscAndEnter) {
  XtermOptions options;
  options.command = {BuiltProgram("terminal_echo"), "--no-blink"};
  START_OR_SKIP(xterm, options);
  ASSERT_TRUE(xterm->WaitForText("Key:"));
  // Both keys within a few milliseconds: the bytes arrive as one ESC CR.
  ASSERT_TRUE(xterm->Key({"Escape", "Return", "alt+d"}, 1));
  XScreen last;
  EXPECT_TRUE(xterm->WaitForScreen(
      [](const XScreen& s) { return s.RowText(21).substr(0, 16) == "Last: 27 13 -32 "; }, 5s,
      &last))
      << last.RowText(21);
  EXPECT_TRUE(last.Contains("Keys: 3 ")) << last.RowText(23);
}

// QUELT in a directory of two modules; the terminal is asked about its state by
// terminal_probe before QUELT starts and after it has ended.
class XtermQuelt : public ::testing::Test {
 protected:
  void SetUp() override {
    disk_.MakeFile("MUSIC/A.MOD", 100);
    disk_.MakeFile("MUSIC/B.MOD", 200);
    disk_.MakeFile("MUSIC/QUELT.CFG", 61);
  }

  XtermOptions Options(bool meta_sends_escape = false) {
    XtermOptions options;
    options.env["COMSPEC"] = comspec_;
    options.cwd = disk_.Host("MUSIC").string();
    options.env["HOME"] = disk_.Root().string();
    options.env["COLORTERM"] = "truecolor";
    options.meta_sends_escape = meta_sends_escape;
    const std::string probe = BuiltProgram("terminal_probe");
    options.command =
        Sequence({{probe, before_.string()}, {BuiltProgram("quelt")}, {probe, after_.string()}});
    return options;
  }

  ScratchDisk disk_;
  std::string comspec_ = BuiltProgram("record_child");
  std::filesystem::path before_ = disk_.Host("probe-before.txt");
  std::filesystem::path after_ = disk_.Host("probe-after.txt");
};

// With xterm's default settings and with metaSendsEscape.
class XtermQueltMeta : public XtermQuelt, public ::testing::WithParamInterface<bool> {};

TEST_P(XtermQueltMeta, BrowserShowsAndEscEnterTypedTogetherQuitsWithTheTerminalGivenBack) {
  const bool meta_sends_escape = GetParam();
  std::filesystem::remove(before_);
  std::filesystem::remove(after_);
  START_OR_SKIP(xterm, Options(meta_sends_escape));
  ASSERT_TRUE(PassXtermSplash(*xterm)) << "no browser";
  XScreen s;
  ASSERT_TRUE(xterm->WaitForScreen(
      [](const XScreen& screen) {
        return screen.Contains(" 1.     A.MOD") && screen.Contains(" 2.     B.MOD") &&
               screen.Contains("Total: 3");
      },
      10s, &s))
      << s.RowText(6);
  EXPECT_TRUE(s.Contains("Current working path is H:\\MUSIC\\*.*"));
  // The title row: bright white on cyan; the list panel's outer block, its
  // lit top-left and dark bottom-right frame corners; a heading on blue.
  const size_t title = s.RowText(1).find("QUELT");
  ASSERT_NE(title, std::string::npos) << s.RowText(1);
  EXPECT_EQ(s.Cell(1, 1).bg, VgaDirect(3));
  EXPECT_EQ(s.Cell(static_cast<int>(title) + 1, 1).fg, VgaDirect(15));
  EXPECT_EQ(s.Cell(static_cast<int>(title) + 1, 1).bg, VgaDirect(3));
  EXPECT_EQ(s.Cp437At(1, 5), ' ') << "the outer block, a blank in its blue";
  EXPECT_EQ(s.Cell(1, 5).bg, VgaDirect(1));
  EXPECT_EQ(s.Cp437At(2, 5), 0xD6) << s.RowText(5);
  EXPECT_EQ(s.Cell(2, 5).fg, VgaDirect(9));
  EXPECT_EQ(s.Cell(2, 5).bg, VgaDirect(1));
  EXPECT_EQ(s.Cp437At(53, 24), 0xBD) << s.RowText(24);
  EXPECT_EQ(s.Cell(53, 24).fg, VgaDirect(0));
  EXPECT_EQ(s.Cell(53, 24).bg, VgaDirect(1));
  EXPECT_EQ(s.RowText(3).substr(63, 7), "Options");
  EXPECT_EQ(s.Cell(64, 3).fg, VgaDirect(7));
  EXPECT_EQ(s.Cell(64, 3).bg, VgaDirect(1));

  // Esc and Enter in one go: the exit question is asked and Enter answers it.
  ASSERT_TRUE(xterm->Key({"Escape", "Return"}, 1));
  ASSERT_TRUE(xterm->WaitForScreen([](const XScreen& screen) {
    return screen.Contains(BannerLine());
  })) << "QUELT did not end";
  std::optional<ProbeAnswers> after = AwaitProbeAnswers(*xterm, after_);
  ASSERT_TRUE(after) << "no answers from the terminal";
  const std::optional<ProbeAnswers> before = testing::ReadProbeAnswers(before_);
  ASSERT_TRUE(before);
  // The modes as they were: the normal screen, the cursor shown, no bracketed
  // paste, no mouse reports, the keypad and cursor keys as found, Alt as found.
  EXPECT_EQ(after->modes, before->modes);
  EXPECT_EQ(after->modes[1049], 2) << "normal screen";
  EXPECT_EQ(after->modes[25], 1) << "cursor visible";
  EXPECT_EQ(after->modes[7], 1) << "automatic wrap";
  EXPECT_EQ(after->modes[2004], 2) << "bracketed paste";
  EXPECT_EQ(after->modes[1036], meta_sends_escape ? 1 : 2) << "metaSendsEscape";
  EXPECT_EQ(after->palette, before->palette);
  EXPECT_EQ(after->palette.size(), 16u);
  // The banner on the normal screen, the cursor on the line below it.
  XScreen end;
  ASSERT_TRUE(xterm->WaitForScreen([](const XScreen&) { return true; }, 5s, &end));
  EXPECT_EQ(end.RowText(1).substr(0, BannerLine().size()), BannerLine());
  EXPECT_EQ(after->cursor_row, 2);
  EXPECT_EQ(after->cursor_column, 1);
}

INSTANTIATE_TEST_SUITE_P(XtermQuelt, XtermQueltMeta, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return std::string(param.param ? "MetaSendsEscape" : "DefaultSettings");
                         });

// xterm's default size, 80x24: the browser shows without its title row, the
// rest one row up (the list panel's corner on row 4, the path line on row 24),
// and a dialog opens and closes there.
TEST_F(XtermQuelt, AtXtermsDefaultSizeEverythingButTheTitleRowShows) {
  XtermOptions options = Options();
  options.rows = 24;
  START_OR_SKIP(xterm, options);
  ASSERT_TRUE(PassXtermSplash(*xterm)) << "no browser";
  XScreen s;
  ASSERT_TRUE(xterm->WaitForScreen(
      [](const XScreen& screen) {
        return screen.Contains(" 2.     B.MOD") && screen.Contains("Total: 3");
      },
      10s, &s))
      << s.RowText(5);
  EXPECT_FALSE(s.Contains("Please enlarge"));
  EXPECT_NE(s.RowText(24).find("Current working path is H:\\MUSIC\\*.*"), std::string::npos)
      << s.RowText(24);
  EXPECT_EQ(s.Cp437At(2, 4), 0xD6) << s.RowText(4);
  EXPECT_EQ(s.Cell(2, 4).fg, VgaDirect(9));
  EXPECT_EQ(s.RowText(2).substr(63, 7), "Options");

  ASSERT_TRUE(xterm->Key("F2"));
  ASSERT_TRUE(xterm->WaitForText("Directory : Enter new working directory."));
  ASSERT_TRUE(xterm->Key("Escape"));
  ASSERT_TRUE(xterm->WaitForScreen([](const XScreen& screen) {
    return !screen.Contains("Directory :") && screen.Contains("Current working path is");
  }));
  ASSERT_TRUE(xterm->Key({"Escape", "Return"}, 1));
  ASSERT_TRUE(xterm->WaitForScreen([](const XScreen& screen) {
    return screen.Contains(BannerLine());
  })) << "QUELT did not end";
}

// A child program (here the command interpreter of F7) that switches mouse
// reporting on and leaves it on: once QUELT has the terminal back a click sends
// nothing (before, its report's 0x20 byte was a Space that tagged the
// highlighted file), and the terminal is given back without it.
TEST_F(XtermQuelt, MouseReportingLeftOnByAChildIsSwitchedOff) {
  comspec_ = disk_.Host("mouse-on.sh").string();
  {
    std::ofstream script(comspec_);
    script << "#!/bin/sh\nprintf '\\033[?1000h'\ntouch \"$0.ran\"\n";
  }
  ASSERT_EQ(chmod(comspec_.c_str(), 0755), 0);
  START_OR_SKIP(xterm, Options());
  ASSERT_TRUE(PassXtermSplash(*xterm)) << "no browser";
  ASSERT_TRUE(xterm->WaitForText("Tagged: 0"));
  ASSERT_TRUE(xterm->Key("F7"));
  // The child has run; then the browser is back.
  ASSERT_TRUE(xterm->WaitForScreen(
      [&](const XScreen&) { return std::filesystem::exists(comspec_ + ".ran"); }, 10s));
  ASSERT_TRUE(xterm->WaitForText("Current working path is", 10s));
  ASSERT_TRUE(xterm->Click(1));
  ASSERT_TRUE(xterm->Key("Down"));
  // The Down moved the bar (so the click's bytes have been read before it) and
  // nothing was tagged.
  XScreen s;
  ASSERT_TRUE(xterm->WaitForScreen(
      [](const XScreen& screen) { return screen.Cell(5, 7).bg != screen.Cell(5, 6).bg; }, 5s, &s))
      << "the bar did not move";
  EXPECT_TRUE(s.Contains("Tagged: 0")) << s.RowText(21);
  EXPECT_NE(s.Cp437At(10, 6), 0xFB) << "A.MOD tagged by a click";
  ASSERT_TRUE(xterm->Key({"Escape", "Return"}, 1));
  std::optional<ProbeAnswers> after = AwaitProbeAnswers(*xterm, after_);
  ASSERT_TRUE(after) << "no answers from the terminal";
  for (int mode : {9, 1000, 1002, 1003, 1005, 1006, 1015})
    EXPECT_EQ(after->modes[mode], 2) << "mouse mode " << mode;
}

// Whether xterm's cursor blinks, from its own answers: it blinks when exactly one
// of its two blink settings is on, the one of the escape sequences (mode 12, set
// by DECSCUSR) and the one of its menu and cursorBlink resource (mode 13).
bool CursorBlinks(const ProbeAnswers& answers) {
  return (answers.modes.at(12) == 1) != (answers.modes.at(13) == 1);
}

// xterm started with a steady cursor and with a blinking one: the command
// interpreter of F7 finds the cursor as it was before QUELT, and so does the
// shell after QUELT; the line editor of F1 (its block or underline) came before
// each. The state is read back from xterm: the cursor style it reports (DECRQSS)
// and its two blink settings.
class XtermQueltCursor : public XtermQuelt, public ::testing::WithParamInterface<bool> {};

TEST_P(XtermQueltCursor, TheCursorBlinksAfterF7AndAfterQuittingExactlyWhenItDidBefore) {
  const bool blinking = GetParam();
  const std::filesystem::path during = disk_.Host("probe-during.txt");
  comspec_ = disk_.Host("probe-shell.sh").string();
  {
    std::ofstream script(comspec_);
    script << "#!/bin/sh\nexec " << ShellQuoted(BuiltProgram("terminal_probe")) << " "
           << ShellQuoted(during.string()) << "\n";
  }
  ASSERT_EQ(chmod(comspec_.c_str(), 0755), 0);
  for (const std::filesystem::path& file : {before_, during, after_}) std::filesystem::remove(file);
  XtermOptions options = Options();
  options.resources.push_back(std::string("XTerm*cursorBlink: ") + (blinking ? "true" : "false"));
  START_OR_SKIP(xterm, options);
  ASSERT_TRUE(PassXtermSplash(*xterm)) << "no browser";
  ASSERT_TRUE(xterm->WaitForText("Tagged: 0"));
  for (const char* edit_key : {"F1", "Insert"}) {
    ASSERT_TRUE(xterm->Key("F1"));
    ASSERT_TRUE(xterm->WaitForText("Configure : Enter new command line"));
    ASSERT_TRUE(xterm->Key(edit_key));
    ASSERT_TRUE(xterm->Key("Escape"));
    ASSERT_TRUE(xterm->WaitForScreen([](const XScreen& screen) {
      return !screen.Contains("Configure :") && screen.Contains("Current working path is");
    }));
  }
  ASSERT_TRUE(xterm->Key("F7"));
  const std::optional<ProbeAnswers> in_f7 = AwaitProbeAnswers(*xterm, during);
  ASSERT_TRUE(in_f7) << "F7's command interpreter did not run";
  ASSERT_TRUE(xterm->WaitForText("Current working path is", 10s));
  ASSERT_TRUE(xterm->Key({"Escape", "Return"}, 1));
  const std::optional<ProbeAnswers> after = AwaitProbeAnswers(*xterm, after_);
  ASSERT_TRUE(after) << "no answers after QUELT";
  const std::optional<ProbeAnswers> before = testing::ReadProbeAnswers(before_);
  ASSERT_TRUE(before);
  ASSERT_NE(before->cursor_style, -1) << "xterm reported no cursor style";
  EXPECT_EQ(CursorBlinks(*before), blinking);
  for (const ProbeAnswers* then : {&*in_f7, &*after}) {
    SCOPED_TRACE(then == &*in_f7 ? "in F7" : "after quitting");
    EXPECT_EQ(CursorBlinks(*then), blinking);
    EXPECT_EQ(then->cursor_style, before->cursor_style);
    EXPECT_EQ(then->modes.at(12), before->modes.at(12));
    EXPECT_EQ(then->modes.at(25), 1) << "cursor visible";
  }
}

INSTANTIATE_TEST_SUITE_P(XtermQuelt, XtermQueltCursor, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return std::string(param.param ? "Blinking" : "Steady");
                         });

}  // namespace
}  // namespace quelt
