// The colour and glyph choices for terminals that cannot show the VGA's own:
// the answers to the start's questions, the decision they feed, the readable
// fixed colours (contrast measured in xterm's default palette), monochrome, the
// settable palette and the encodings of non-UTF-8 character sets, each read
// from the renderer's bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "machine/console.h"
#include "machine/cp437.h"
#include "machine/vga.h"
#include "support/vterm_screen.h"
#include "terminal_decode/input_tokenizer.h"
#include "terminal_link/terminal_input.h"
#include "terminal_link/terminal_link.h"
#include "terminal_link/terminal_probe.h"
#include "terminal_render/colour_fallbacks.h"
#include "terminal_render/glyph_encoding.h"
#include "terminal_render/terminal_renderer.h"
#include "tui/intro.h"

namespace quelt {
namespace {

using testing::VtermScreen;

constexpr int BiosToAnsi(int colour) {
  return (colour & 0xA) | ((colour & 1) << 2) | ((colour >> 2) & 1);
}

// Every attribute the screens draw with (panels, frames, shadows, the markup
// texts, the fields, the bar, the message line, the splash).
constexpr uint8_t kScreenAttributes[] = {0x01, 0x03, 0x07, 0x08, 0x09, 0x0B, 0x0F, 0x10,
                                         0x17, 0x19, 0x1D, 0x1E, 0x1F, 0x33, 0x38, 0x3B,
                                         0x3F, 0x47, 0x4E, 0x4F, 0x7F, 0xCF};

// The first token of input, without waiting for more.
Token FirstToken(std::string_view input) {
  return NextToken(input, TokenizerState(), false);
}

TEST(TerminalReplies, EachAnswerIsReadAndNothingElse) {
  enum class Is { kNoAnswer, kIncomplete, kDeviceAttributes, kStatusString, kPalette, kModeReport };
  struct Case {
    std::string input;
    Is is;
    size_t length;
    bool direct;
  };
  const std::string st = "\x1b\\";
  const std::vector<Case> cases = {
      {"\x1b[?64;1;2;6;22c", Is::kDeviceAttributes, 15, false},
      {"\x1b[?1;2cx", Is::kDeviceAttributes, 7, false},
      {"\x1b[?64;1", Is::kIncomplete, 0, false},
      {"\x1b]4;1;rgb:cdcd/0000/0000" + st, Is::kPalette, 26, false},
      {"\x1b]4;1;rgb:cd/00/00\a", Is::kPalette, 19, false},
      {"\x1b]4;1;rgb:cd", Is::kIncomplete, 0, false},
      {"\x1bP1$r0;48:2::171:205:239m" + st, Is::kStatusString, 27, true},
      {"\x1bP1$r48:2:171:205:239m" + st, Is::kStatusString, 24, true},
      {"\x1bP1$r0;48;2;171;205;239m" + st, Is::kStatusString, 26, true},
      {"\x1bP1$r0;48;5;153m" + st, Is::kStatusString, 18, false},
      {"\x1bP1$r48:2::171:205:238m" + st, Is::kStatusString, 25, false},
      {"\x1bP0$r" + st, Is::kStatusString, 7, false},
      {"\x1bP1$r0;48", Is::kIncomplete, 0, false},
      {"\x1b", Is::kIncomplete, 0, false},
      {"\x1b[", Is::kIncomplete, 0, false},
      {"\x1b[?69;2$y", Is::kModeReport, 9, false},
      {"\x1b[?69;1$yx", Is::kModeReport, 9, false},
      {"\x1b[?69;0$y", Is::kModeReport, 9, false},
      {"\x1b[?69;2$", Is::kIncomplete, 0, false},
      {"\x1b[?69$y", Is::kNoAnswer, 0, false},
      // Keys are never taken for answers.
      {"\x1b[A", Is::kNoAnswer, 0, false},
      {"\x1b[12;40R", Is::kNoAnswer, 0, false},
      {"\x1bOP", Is::kNoAnswer, 0, false},
      {"\x1b]2;title" + st, Is::kNoAnswer, 0, false},
      {"a\x1b[?1;2c", Is::kNoAnswer, 0, false},
      {"\x1b]4;1;\x01" + st, Is::kNoAnswer, 0, false},
      // ESC P and a byte begin a device control string, never Alt+P typed.
      {"\x1bPx", Is::kIncomplete, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.input));
    const Token token = FirstToken(c.input);
    if (c.is == Is::kIncomplete) {
      EXPECT_EQ(token.kind, TokenKind::kNeedMore);
      continue;
    }
    ASSERT_NE(token.kind, TokenKind::kNeedMore);
    ProbeAnswers answers;
    const bool answer = TakeAnswer(token, &answers);
    EXPECT_EQ(answer, c.is != Is::kNoAnswer);
    if (!answer) continue;
    EXPECT_EQ(token.consumed, c.length);
    EXPECT_EQ(answers.device_attributes, c.is == Is::kDeviceAttributes);
    EXPECT_EQ(answers.palette, c.is == Is::kPalette);
    EXPECT_EQ(answers.direct_colour, c.direct);
    const bool margins = c.is == Is::kModeReport && c.input[6] != '0';
    EXPECT_EQ(answers.left_right_margins, margins);
  }
}

// The colours the terminal reports are kept as it reported them, to be set back
// on the way out; an answer not of the rgb: form is still an answer, but nothing
// of it is sent back.
TEST(TerminalReplies, ReportedColoursAreKeptAndSetBack) {
  struct Case {
    std::string input;
    int colour;
    std::string spec;
  };
  const std::string st = "\x1b\\";
  const std::vector<Case> cases = {
      {"\x1b]4;5;rgb:1212/3434/5656" + st, 5, "rgb:1212/3434/5656"},
      {"\x1b]4;15;rgb:ff/ff/ff\a", 15, "rgb:ff/ff/ff"},
      {"\x1b]4;16;rgb:ff/ff/ff" + st, -1, ""},
      {"\x1b]4;1;rgb:cd/00/00;2;rgb:00/cd/00" + st, -1, ""},
      {"\x1b]4;1;#cd0000" + st, -1, ""},
      {"\x1b]4;x;rgb:cd/00/00" + st, -1, ""},
  };
  ProbeAnswers answers;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.input));
    const Token token = FirstToken(c.input);
    const ProbeAnswers before = answers;
    EXPECT_TRUE(TakeAnswer(token, &answers));
    EXPECT_TRUE(answers.palette);
    EXPECT_EQ(token.consumed, c.input.size());
    for (size_t n = 0; n < 16; ++n) {
      const bool reported = static_cast<int>(n) == c.colour;
      EXPECT_EQ(answers.colours[n], reported ? c.spec : before.colours[n]) << n;
    }
  }
  EXPECT_EQ(PaletteRestore(answers),
            "\x1b]4;5;rgb:1212/3434/5656" + st + "\x1b]4;15;rgb:ff/ff/ff" + st);
  EXPECT_EQ(PaletteRestore(ProbeAnswers{}), "");
}

// The profile handed to the programs QUELT starts: every profile comes back as
// it went; a reader takes the pairs it knows in any order and leaves the rest,
// so a flag added later needs no new format; a setting without valid colours
// is refused.
TEST(TerminalReplies, HandedProfileRoundTripsAndToleratesNewFlags) {
  for (ColourMode mode :
       {ColourMode::kTrueColour, ColourMode::k256, ColourMode::k16, ColourMode::kMono}) {
    for (int flags = 0; flags < 4; ++flags) {
      TerminalProfile sent(mode, false);
      sent.settable_palette = mode == ColourMode::k16 && (flags & 1);
      sent.left_right_margins = (flags & 2) != 0;
      TerminalProfile got;
      ASSERT_TRUE(TakeProfileSetting(ProfileSetting(sent), &got)) << ProfileSetting(sent);
      EXPECT_EQ(got.colours, sent.colours) << ProfileSetting(sent);
      EXPECT_EQ(got.settable_palette, sent.settable_palette) << ProfileSetting(sent);
      EXPECT_EQ(got.left_right_margins, sent.left_right_margins) << ProfileSetting(sent);
    }
  }
  struct Case {
    const char* setting;
    bool taken;
    ColourMode colours;
    bool palette, margins;
  };
  const Case cases[] = {
      {"colours=256 blink=yes", true, ColourMode::k256, false, false},
      {"margins=yes colours=16 palette=yes", true, ColourMode::k16, true, true},
      {"colours=256 palette=yes", true, ColourMode::k256, false, false},
      {"colours=mono  margins=no", true, ColourMode::kMono, false, false},
      {"", false, ColourMode::k16, false, false},
      {"16", false, ColourMode::k16, false, false},
      {"colours=bright margins=yes", false, ColourMode::k16, false, false},
  };
  for (const Case& c : cases) {
    TerminalProfile profile(ColourMode::k16, false);
    EXPECT_EQ(TakeProfileSetting(c.setting, &profile), c.taken) << c.setting;
    EXPECT_EQ(profile.colours, c.colours) << c.setting;
    EXPECT_EQ(profile.settable_palette, c.palette) << c.setting;
    EXPECT_EQ(profile.left_right_margins, c.margins) << c.setting;
  }
}

TEST(TerminalReplies, PlanAndDecisionFollowTheDocumentedOrder) {
  struct Case {
    TerminalEnvironment env;
    bool ask_direct, ask_palette;
    ProbeAnswers answers;
    ColourMode mode;
    bool palette;
  };
  auto env = [](std::string term, std::string colorterm, std::string colours = {},
                bool no_color = false) {
    TerminalEnvironment e;
    e.term = std::move(term);
    e.colorterm = std::move(colorterm);
    e.colours = std::move(colours);
    e.no_color = no_color;
    e.codeset = "UTF-8";
    return e;
  };
  auto answers = [](bool direct_colour, bool palette) {
    ProbeAnswers a;
    a.device_attributes = true;
    a.direct_colour = direct_colour;
    a.palette = palette;
    return a;
  };
  const ProbeAnswers none = answers(false, false), direct = answers(true, false),
                     palette = answers(false, true), both = answers(true, true);
  const std::vector<Case> cases = {
      {env("xterm", ""), true, true, none, ColourMode::k16, false},
      {env("xterm", ""), true, true, palette, ColourMode::k16, true},
      {env("xterm", ""), true, true, both, ColourMode::kTrueColour, false},
      {env("xterm-256color", ""), true, true, palette, ColourMode::k256, false},
      {env("xterm-256color", ""), true, true, direct, ColourMode::kTrueColour, false},
      {env("xterm", "truecolor"), false, false, both, ColourMode::kTrueColour, false},
      {env("xterm", "24bit"), false, false, none, ColourMode::kTrueColour, false},
      {env("xterm", "yes"), true, true, none, ColourMode::k16, false},
      {env("linux", "truecolor"), false, false, both, ColourMode::k16, false},
      {env("xterm", "truecolor", "", true), false, false, both, ColourMode::kMono, false},
      {env("xterm", "", "16", true), false, true, both, ColourMode::k16, true},
      {env("xterm", "", "256"), false, false, both, ColourMode::k256, false},
      {env("xterm", "", "mono"), false, false, both, ColourMode::kMono, false},
      {env("xterm", "", "truecolor", true), false, false, none, ColourMode::kTrueColour, false},
      {env("xterm", "", "bogus"), true, true, direct, ColourMode::kTrueColour, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env.term + " / " + c.env.colorterm + " / " + c.env.colours +
                 (c.env.no_color ? " / NO_COLOR" : ""));
    ColourPlan plan = PlanColours(c.env);
    EXPECT_EQ(plan.ask_direct_colour, c.ask_direct);
    EXPECT_EQ(plan.ask_palette, c.ask_palette);
    TerminalProfile p = DecideProfile(plan, c.answers);
    EXPECT_EQ(p.colours, c.mode);
    EXPECT_EQ(p.settable_palette, c.palette);
    std::string queries = ProbeQueries(plan);
    EXPECT_TRUE(queries.ends_with("\x1b[c"));
    EXPECT_EQ(queries.find("\x1bP$qm") != std::string::npos, c.ask_direct);
    EXPECT_EQ(queries.find("\x1b]4;1;?") != std::string::npos, c.ask_palette);
    // The margins are asked of every terminal but the Linux console, and only
    // an answer makes them used.
    const bool console = c.env.term == "linux";
    EXPECT_EQ(plan.ask_margins, !console);
    EXPECT_EQ(queries.find("\x1b[?69$p") != std::string::npos, !console);
    EXPECT_FALSE(p.left_right_margins);
    ProbeAnswers margins = c.answers;
    margins.left_right_margins = true;
    EXPECT_EQ(DecideProfile(plan, margins).left_right_margins, !console);
  }
}

// The cursor style is asked of every terminal but the Linux console, and only a
// valid answer naming one of the DECSCUSR styles is kept: the way out sets it back
// as it was reported, and a terminal that gave none is never sent a style.
TEST(TerminalReplies, TheReportedCursorStyleIsKeptForTheWayOut) {
  struct Case {
    std::string input;
    int style;
  };
  const std::string st = "\x1b\\";
  const std::vector<Case> cases = {
      {"\x1bP1$r2 q" + st, 2}, {"\x1bP1$r1 q" + st, 1},  {"\x1bP1$r6 q" + st, 6},
      {"\x1bP1$r0 q" + st, 0}, {"\x1bP1$r7 q" + st, -1}, {"\x1bP1$r12 q" + st, -1},
      {"\x1bP1$r q" + st, -1}, {"\x1bP1$r2q" + st, -1},  {"\x1bP0$r2 q" + st, -1},
      {"\x1bP0$r" + st, -1},   {"\x1bP1$r0m" + st, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.input));
    ProbeAnswers answers;
    EXPECT_TRUE(TakeAnswer(FirstToken(c.input), &answers));
    EXPECT_EQ(answers.cursor_style, c.style);
    EXPECT_FALSE(answers.direct_colour);
  }

  TerminalEnvironment env;
  env.codeset = "UTF-8";
  env.colorterm = "truecolor";
  for (const char* term : {"xterm", "screen", "linux"}) {
    SCOPED_TRACE(term);
    env.term = term;
    const ColourPlan plan = PlanColours(env);
    const bool console = env.term == "linux";
    EXPECT_EQ(ProbeQueries(plan).find("\x1bP$q q" + st) != std::string::npos, !console);
    EXPECT_EQ((OwedAnswers(plan) & owed_answer::kStatusString) != 0, !console);
    ProbeAnswers answers;
    EXPECT_EQ(DecideProfile(plan, answers).cursor_style, -1);
    answers.cursor_style = 2;
    EXPECT_EQ(DecideProfile(plan, answers).cursor_style, console ? -1 : 2);
  }
}

// Whether the terminal keeps an alternate screen is told by where its cursor is
// after the question: put back where the user had it, or left at the spot.
TEST(TerminalReplies, AnAlternateScreenIsToldByWhereTheCursorComesBack) {
  const CursorReport spot{24, 80};
  struct Case {
    std::vector<CursorReport> reports;
    bool keeps;
  };
  const Case cases[] = {
      {{{3, 4}, {3, 4}}, true},      // put back
      {{{3, 4}, {24, 80}}, false},   // left at the spot: no alternate screen
      {{{24, 80}, {24, 80}}, true},  // the user's cursor was there: not told, assumed
      {{{3, 4}}, true},              // no second answer
      {{}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reports.size());
    EXPECT_EQ(KeepsAlternateScreen(c.reports, spot), c.keeps);
  }
  // A terminal with an alternate screen puts the cursor back.
  VtermScreen term(80, 24);
  term.Feed("\x1b[3;4H" + AlternateScreenQuestion(spot));
  EXPECT_EQ(term.TakeReplies(), "\x1b[3;4R");
  EXPECT_FALSE(term.AltScreen());
}

// Both position reports are taken when a further one is expected: the second
// would otherwise be no answer (and one at row 1 a modified F3).
TEST(TerminalReplies, AFurtherCursorReportIsTakenWhenExpected) {
  class Keys final : public KeySink {
   public:
    bool HasRoom() override { return true; }
    void Push(uint16_t key) override { keys.push_back(key); }
    std::vector<uint16_t> keys;
  };
  for (bool further : {false, true}) {
    SCOPED_TRACE(further ? "a further report expected" : "one report expected");
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const std::string replies = "\x1b[7;9R\x1b[1;5R";
    ASSERT_EQ(write(pipe_fds[1], replies.data(), replies.size()),
              static_cast<ssize_t>(replies.size()));
    TerminalInput input(pipe_fds[0]);
    input.ExpectAnswers(owed_answer::kCursorPosition, UINT64_MAX);
    if (further) input.ExpectFurtherCursorReports(1);
    Keys keys;
    input.Decode(0, keys);
    const std::vector<CursorReport> both = {{7, 9}, {1, 5}}, first = {{7, 9}};
    EXPECT_EQ(input.CursorReports(), further ? both : first);
    EXPECT_EQ(input.ReportedCursorRow(), 7);
    EXPECT_EQ(keys.keys.empty(), further);
    EXPECT_EQ(input.Owed() & owed_answer::kCursorPosition, 0);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
  }
}

AnsiRgb VgaOfBios(int colour) {
  return VgaColourOfAnsi(BiosToAnsi(colour));
}

TEST(FixedColours, EveryScreenAttributeIsReadableInXtermsDefaultPalette) {
  for (uint8_t attr : kScreenAttributes) {
    const int fg = attr & 0x0F, bg = (attr >> 4) & 7;
    AnsiPair pair = ReadableAnsiPair(BiosToAnsi(fg), BiosToAnsi(bg));
    double shown = ContrastRatio(XtermDefaultColour(pair.fg), XtermDefaultColour(pair.bg));
    double vga = ContrastRatio(VgaOfBios(fg), VgaOfBios(bg));
    EXPECT_GE(shown, std::min(3.0, vga) - 0.05)
        << "attribute " << std::hex << int(attr) << ": " << shown << " against the VGA's " << vga;
    // Text that is readable on the VGA stays at least 3:1 (the bar, the fields).
    if (fg != bg && vga >= 2.0) {
      EXPECT_GE(shown, 1.99) << std::hex << int(attr);
    }
  }
  // The documented changes, and an unchanged pair.
  struct Change {
    uint8_t attr;
    AnsiPair want;
  };
  for (Change c : {Change{0x7F, {15, 8}}, Change{0x3F, {0, 6}}, Change{0x19, {15, 4}},
                   Change{0x38, {8, 14}}, Change{0x3B, {0, 6}}, Change{0x1F, {15, 4}},
                   Change{0x1D, {13, 4}}, Change{0x4E, {11, 1}}, Change{0x33, {6, 6}}}) {
    EXPECT_EQ(ReadableAnsiPair(BiosToAnsi(c.attr & 15), BiosToAnsi(c.attr >> 4 & 7)), c.want)
        << std::hex << int(c.attr);
  }
  // The bar was unreadable as the plain mapping shows it.
  EXPECT_LT(ContrastRatio(XtermDefaultColour(15), XtermDefaultColour(7)), 1.3);
}

struct Frame {
  uint8_t screen[kScreenBytes];
  CursorState cursor;
  VgaDac dac;
  Frame() {
    for (int i = 0; i < kScreenBytes; i += 2) {
      screen[i] = ' ';
      screen[i + 1] = 0x07;
    }
    cursor.start = 0x20;
    cursor.end = 0x20;
  }
  void Put(int column, int row, uint8_t ch, uint8_t attr) {
    screen[CellOffset(column, row)] = ch;
    screen[CellOffset(column, row) + 1] = attr;
  }
};

TEST(FixedColours, RendererSendsTheReadablePairForEveryScreenAttribute) {
  Frame f;
  int column = 1;
  for (uint8_t attr : kScreenAttributes) {
    f.Put(column, 1, 'A', attr);
    f.Put(column, 2, ' ', attr);
    ++column;
  }
  TerminalRenderer r(TerminalProfile{ColourMode::k16, false});
  VtermScreen t;
  t.Feed(r.Render(f.screen, f.cursor, f.dac, true));
  column = 1;
  for (uint8_t attr : kScreenAttributes) {
    AnsiPair want = ReadableAnsiPair(BiosToAnsi(attr & 15), BiosToAnsi(attr >> 4 & 7));
    EXPECT_EQ(t.BgIndexAt(column, 1), want.bg) << std::hex << int(attr);
    EXPECT_EQ(t.BgIndexAt(column, 2), want.bg) << "blank cells too, " << std::hex << int(attr);
    EXPECT_EQ(t.FgIndexAt(column, 1), want.fg) << std::hex << int(attr);
    ++column;
  }
  // The highlight bar as bytes: bright white on dark grey.
  Frame bar;
  bar.Put(1, 1, 'X', 0x7F);
  TerminalRenderer r2(TerminalProfile{ColourMode::k16, false});
  EXPECT_NE(r2.Render(bar.screen, bar.cursor, bar.dac, true).find("\x1b[97;100mX"),
            std::string::npos);
}

// A full block is a blank in its colour wherever that colour can be a
// background (fonts often leave a line of the cell unfilled under a block); a
// colour no background shows keeps the block: a bright colour on the Linux
// console, bold in monochrome. Every profile, a block of each kind, as bytes
// and as the emulator shows it.
TEST(FullBlocks, SentAsABlankWhereTheColourCanBeABackground) {
  TerminalProfile palette(ColourMode::k16, false);
  palette.settable_palette = true;
  const TerminalProfile truecolour(ColourMode::kTrueColour, false), c256(ColourMode::k256, false),
      fixed(ColourMode::k16, false), console(ColourMode::k16, true), mono(ColourMode::kMono, false);
  struct Case {
    const char* what;
    const TerminalProfile& profile;
    uint8_t attr;
    bool block_sent;
    int index;  // the colour index of the blank's background (or of a block's foreground); -1: none
    bool reverse;
  };
  const std::vector<Case> cases = {
      {"truecolour, a panel's blue", truecolour, 0x01, false, -1, false},
      {"256 colours, a panel's blue", c256, 0x01, false, 16 + 3, false},
      {"256 colours, white on blue", c256, 0x1F, false, 231, false},
      {"16 fixed colours, blue on black: blue, not the readable pair", fixed, 0x01, false, 4,
       false},
      {"16 fixed colours, light blue: a bright background", fixed, 0x09, false, 12, false},
      {"16 fixed colours, cyan on cyan", fixed, 0x33, false, 6, false},
      {"16 set colours, yellow", palette, 0x0E, false, 11, false},
      {"the console, blue", console, 0x01, false, 4, false},
      {"the console, yellow: no bright background there", console, 0x0E, true, 11, false},
      {"monochrome, light grey: reverse video", mono, 0x07, false, -1, true},
      {"monochrome, blue: the ground", mono, 0x01, false, -1, false},
      {"monochrome, bright white: a bold block", mono, 0x0F, true, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Frame f;
    f.Put(2, 2, 0xDB, c.attr);
    TerminalRenderer r(c.profile);
    VtermScreen t;
    testing::VtermAnswers answers;
    answers.palette = true;
    t.SetAnswers(answers);
    const std::string bytes = r.Render(f.screen, f.cursor, f.dac, true);
    t.Feed(bytes);
    EXPECT_EQ(bytes.find("\u2588") != std::string::npos, c.block_sent);
    EXPECT_EQ(t.Cp437At(2, 2), c.block_sent ? 0xDB : ' ');
    EXPECT_EQ(c.block_sent ? t.FgIndexAt(2, 2) : t.BgIndexAt(2, 2), c.index);
    EXPECT_EQ(t.ReverseAt(2, 2), c.reverse);
  }
  // Truecolour: the blank's background is the block's colour, and its blink
  // hides it in the background colour.
  Frame f;
  f.Put(2, 2, 0xDB, 0x1E);
  f.Put(3, 2, 0xDB, 0x9E);
  TerminalRenderer r(truecolour);
  VtermScreen t;
  t.Feed(r.Render(f.screen, f.cursor, f.dac, true));
  EXPECT_EQ(t.BgAt(2, 2), (testing::Rgb8{0xFF, 0xFF, 0x55}));
  EXPECT_EQ(t.BgAt(3, 2), (testing::Rgb8{0xFF, 0xFF, 0x55}));
  EXPECT_TRUE(r.HasBlinkingCells());
  t.Feed(r.Render(f.screen, f.cursor, f.dac, false));
  EXPECT_EQ(t.BgAt(3, 2), (testing::Rgb8{0x00, 0x00, 0xAA}));
}

// Block elements and shades are pictures: on 16 fixed colours they keep the
// nearest colours, where text takes the readable pair. The splash's logo keeps
// its colours: every block cell of it shows its own two colours.
TEST(FixedColours, BlocksAndShadesKeepTheirColours) {
  Frame f;
  std::copy(SplashImage.begin(), SplashImage.end(), f.screen);
  TerminalRenderer r(TerminalProfile{ColourMode::k16, false});
  VtermScreen t;
  const std::string bytes = r.Render(f.screen, f.cursor, f.dac, true);
  t.Feed(bytes);
  EXPECT_EQ(bytes.find("\u2588"), std::string::npos) << "no full block sent";
  bool upper_on_cyan = false, lower_on_cyan = false;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const uint8_t glyph = f.screen[CellOffset(column, row)];
      const uint8_t attr = f.screen[CellOffset(column, row) + 1];
      if (!IsPictureGlyph(glyph)) continue;
      SCOPED_TRACE(::testing::Message() << "cell " << column << "," << row << " glyph " << std::hex
                                        << int(glyph) << " attribute " << int(attr));
      const int fg = BiosToAnsi(attr & 0x0F), bg = BiosToAnsi(attr >> 4 & 7);
      if (glyph == 0xDB) {
        ASSERT_EQ(t.Cp437At(column, row), ' ');
        ASSERT_EQ(t.BgIndexAt(column, row), fg);
        continue;
      }
      ASSERT_EQ(t.Cp437At(column, row), glyph);
      if (fg != bg) {
        ASSERT_EQ(t.FgIndexAt(column, row), fg);
      }
      ASSERT_EQ(t.BgIndexAt(column, row), bg);
      upper_on_cyan = upper_on_cyan || (glyph == 0xDF && attr == 0x3B);
      lower_on_cyan = lower_on_cyan || (glyph == 0xDC && attr == 0x38);
    }
  }
  EXPECT_TRUE(upper_on_cyan && lower_on_cyan)
      << "the splash holds the cells the pairs would change";
  // Text in the same attributes still takes the readable pair.
  Frame text;
  text.Put(1, 1, 'A', 0x3B);
  text.Put(2, 1, 0xDF, 0x3B);
  TerminalRenderer r2(TerminalProfile{ColourMode::k16, false});
  VtermScreen t2;
  t2.Feed(r2.Render(text.screen, text.cursor, text.dac, true));
  EXPECT_EQ(t2.FgIndexAt(1, 1), 0);
  EXPECT_EQ(t2.FgIndexAt(2, 1), 14);
}

TEST(SettablePalette, LoadsTheDacFollowsItAndGivesItBack) {
  Frame f;
  f.Put(1, 1, 'A', 0x1E);
  TerminalProfile profile(ColourMode::k16, false);
  profile.settable_palette = true;
  TerminalRenderer r(profile);
  std::string first = r.Render(f.screen, f.cursor, f.dac, true);
  for (int colour = 0; colour < 16; ++colour) {
    Rgb6 c = f.dac.Entry(TextColourDacIndex(colour));
    char want[40];
    std::snprintf(want, sizeof want, "\x1b]4;%d;rgb:%02x/%02x/%02x\x1b\\", BiosToAnsi(colour),
                  Rgb6To8(c.r), Rgb6To8(c.g), Rgb6To8(c.b));
    EXPECT_NE(first.find(want), std::string::npos) << colour;
  }
  EXPECT_NE(first.find("\x1b[93;44mA"), std::string::npos) << "the plain ANSI numbers";
  EXPECT_EQ(r.Render(f.screen, f.cursor, f.dac, true), "");
  // A fade step: one colour sent, no cell repainted (the terminal recolours).
  f.dac.SetEntry(1, Rgb6{0, 0, 21});
  EXPECT_EQ(r.Render(f.screen, f.cursor, f.dac, true), "\x1b]4;4;rgb:00/00/55\x1b\\");
  // Given back: OSC 104; after an Invalidate (a child program ran) loaded again.
  EXPECT_NE(r.ResetSequence().find("\x1b]104\x1b\\"), std::string::npos);
  r.Invalidate();
  std::string again = r.Render(f.screen, f.cursor, f.dac, true);
  EXPECT_EQ(std::count(again.begin(), again.end(), ']'), 16);
  // Without a settable palette nothing of it is sent.
  TerminalRenderer plain(TerminalProfile{ColourMode::k16, false});
  EXPECT_EQ(plain.Render(f.screen, f.cursor, f.dac, true).find("\x1b]"), std::string::npos);
  EXPECT_EQ(plain.ResetSequence().find("\x1b]"), std::string::npos);
}

TEST(Monochrome, AttributesShowAsOnAMonochromeAdapter) {
  struct Case {
    uint8_t glyph, attr;
    bool bold, underline, reverse;
    uint8_t shown;
  };
  const std::vector<Case> cases = {
      {'a', 0x07, false, false, false, 'a'},  // normal
      {'a', 0x0F, true, false, false, 'a'},   // bright
      {'a', 0x01, false, true, false, 'a'},   // blue text: underlined
      {'a', 0x09, true, true, false, 'a'},    // light blue: bright underlined
      {'a', 0x17, false, false, false, 'a'},  // panel text on blue
      {'a', 0x1E, true, false, false, 'a'},   // key names
      {'a', 0x1D, true, false, false, 'a'},
      {'a', 0x7F, false, false, true, 'a'},  // the highlight bar
      {'a', 0x70, false, false, true, 'a'},
      {'a', 0x3F, false, false, true, 'a'},  // fields, path line, chosen answer
      {'a', 0x4F, false, false, true, 'a'},  // the message line
      {'a', 0x47, false, false, true, 'a'},
      {'a', 0x33, false, false, true, ' '},  // text in its own background colour
      {'a', 0x00, false, false, false, ' '},
      {0xCD, 0x19, true, false, false, 0xCD},   // frame lines: never underlined
      {0xDB, 0x01, false, false, false, ' '},   // a panel's blue block: the ground
      {0xDB, 0x0F, true, false, false, 0xDB},   // a white block stays
      {0xB1, 0x08, false, false, false, 0xB1},  // the shadow
  };
  Frame f;
  for (size_t i = 0; i < cases.size(); ++i) {
    f.Put(static_cast<int>(i) + 1, 1, cases[i].glyph, cases[i].attr);
  }
  TerminalRenderer r(TerminalProfile{ColourMode::kMono, false});
  VtermScreen t;
  std::string bytes = r.Render(f.screen, f.cursor, f.dac, true);
  t.Feed(bytes);
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const int column = static_cast<int>(i) + 1;
    SCOPED_TRACE(::testing::Message()
                 << "glyph " << std::hex << int(c.glyph) << " attr " << int(c.attr));
    // Boldness is never seen on a blank outside reverse video: it is left as it was.
    if (c.shown != ' ' || c.reverse) {
      EXPECT_EQ(t.BoldAt(column, 1), c.bold);
    }
    EXPECT_EQ(t.UnderlineAt(column, 1), c.underline);
    EXPECT_EQ(t.ReverseAt(column, 1), c.reverse);
    EXPECT_EQ(t.Cp437At(column, 1), c.shown);
    EXPECT_TRUE(t.FgDefaultAt(column, 1) && t.BgDefaultAt(column, 1));
  }
  // A bar's blanks look as its letters do: reverse, and no boldness on either.
  Frame bar;
  for (int column = 1; column <= 6; ++column) bar.Put(column, 1, column % 2 ? 'b' : ' ', 0x7F);
  TerminalRenderer rbar(TerminalProfile{ColourMode::kMono, false});
  VtermScreen tbar;
  tbar.Feed(rbar.Render(bar.screen, bar.cursor, bar.dac, true));
  for (int column = 1; column <= 6; ++column) {
    EXPECT_TRUE(tbar.ReverseAt(column, 1)) << column;
    EXPECT_FALSE(tbar.BoldAt(column, 1)) << column;
  }
  // Blank cells of the rest of the row carry no underline from a neighbour.
  EXPECT_FALSE(t.UnderlineAt(static_cast<int>(cases.size()) + 1, 1));
  EXPECT_EQ(bytes.find("38;"), std::string::npos);
  // The blinking word of the message line disappears in the off phase.
  Frame blink;
  blink.Put(1, 1, 'E', 0xCF);
  TerminalRenderer rb(TerminalProfile{ColourMode::kMono, false});
  VtermScreen tb;
  tb.Feed(rb.Render(blink.screen, blink.cursor, blink.dac, true));
  EXPECT_EQ(tb.Cp437At(1, 1), 'E');
  tb.Feed(rb.Render(blink.screen, blink.cursor, blink.dac, false));
  EXPECT_EQ(tb.Cp437At(1, 1), ' ');
  EXPECT_TRUE(tb.ReverseAt(1, 1));
}

// xterm's terminfo line-drawing set.
constexpr char kXtermAcsc[] = "``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";

TEST(GlyphEncodings, NoByteTheTerminalCannotShow) {
  struct Case {
    const char* codeset;
    bool line_drawing;
    unsigned max_byte;  // the highest byte the set may send
  };
  for (Case c :
       {Case{"ANSI_X3.4-1968", true, 0x7E}, Case{"ANSI_X3.4-1968", false, 0x7E},
        Case{"ISO-8859-1", true, 0xFF}, Case{"ISO-8859-15", false, 0xFF},
        Case{"KOI8-R", true, 0xFF}, Case{"EUC-JP", true, 0x7E}, Case{"no-such-set", false, 0x7E}}) {
    SCOPED_TRACE(c.codeset);
    GlyphEncoding e = c.line_drawing ? MakeGlyphEncoding(c.codeset, kXtermAcsc, "\x1b(0", "\x1b(B")
                                     : MakeGlyphEncoding(c.codeset);
    EXPECT_FALSE(e.utf8);
    for (int code = 0; code < 256; ++code) {
      std::string_view bytes = e.Bytes(static_cast<uint8_t>(code));
      ASSERT_EQ(bytes.size(), 1u) << "code " << code;
      unsigned b = static_cast<unsigned char>(bytes[0]);
      EXPECT_TRUE(b >= 0x20 && b != 0x7F && !(b >= 0x80 && b < 0xA0) && b <= c.max_byte)
          << "code " << code << " sends " << b;
      if (e.LineDrawing(static_cast<uint8_t>(code))) {
        EXPECT_LT(b, 0x7Fu);
      }
    }
    EXPECT_EQ(e.LineDrawing(0xC4), c.line_drawing);
  }
  // The locale's own characters where it has them, else the line-drawing set.
  GlyphEncoding latin1 = MakeGlyphEncoding("ISO-8859-1", kXtermAcsc, "\x1b(0", "\x1b(B");
  EXPECT_EQ(latin1.Bytes(0x82), "\xE9");  // é
  EXPECT_EQ(latin1.Bytes(0xF8), "\xB0");  // °
  EXPECT_EQ(latin1.Bytes(0xC9), "l");     // ╔ as the single corner
  EXPECT_TRUE(latin1.LineDrawing(0xC9));
  EXPECT_EQ(latin1.Bytes(0x01), "o");  // ☺: neither has it
  GlyphEncoding koi8 = MakeGlyphEncoding("KOI8-R");
  EXPECT_EQ(koi8.Bytes(0xC4), "-") << "KOI8-R's own line is at 0x80, a C1 code: not sent";
  EXPECT_TRUE(MakeGlyphEncoding("UTF-8").utf8);
  EXPECT_TRUE(MakeGlyphEncoding("utf8").utf8);
}

TEST(GlyphEncodings, RendererDrawsThroughTheSetAndSwitchesBack) {
  TerminalProfile profile(ColourMode::kTrueColour, false);
  // The C locale: the emulator shows ASCII and the DEC set as such a terminal
  // does (the upper half of a Latin-1 set is checked as bytes above).
  profile.glyphs = MakeGlyphEncoding("ANSI_X3.4-1968", kXtermAcsc, "\x1b(0", "\x1b(B");
  Frame f;
  for (int code = 0; code < 256; ++code) f.Put(1 + code % 64, 1 + code / 64, code, 0x1F);
  TerminalRenderer r(profile);
  VtermScreen t;
  t.SetUtf8(false);
  std::string bytes = r.Render(f.screen, f.cursor, f.dac, true);
  t.Feed(bytes);
  for (int code = 0; code < 256; ++code) {
    char32_t shown = t.CodepointAt(1 + code % 64, 1 + code / 64);
    const uint8_t c = static_cast<uint8_t>(code);
    // Line-drawing glyphs are checked below by their shape.
    const unsigned char byte = static_cast<unsigned char>(profile.glyphs.Bytes(c)[0]);
    if (!profile.glyphs.LineDrawing(c) && c != 0xDB) {
      EXPECT_EQ(shown, char32_t{byte}) << "code " << code;
    }
  }
  // Lines and shades through the DEC set, read back as the terminal shows them.
  EXPECT_EQ(t.CodepointAt(1 + 0xC4 % 64, 1 + 0xC4 / 64), U'\u2500');
  EXPECT_EQ(t.CodepointAt(1 + 0xBA % 64, 1 + 0xBA / 64), U'\u2502');
  EXPECT_EQ(t.CodepointAt(1 + 0xB1 % 64, 1 + 0xB1 / 64), U'\u2592');
  EXPECT_EQ(t.CodepointAt(1 + 0x82 % 64, 1 + 0x82 / 64), U'e') << "é as its letter";
  // A full block, which neither set has, is a blank in the block's colour.
  EXPECT_EQ(t.CodepointAt(1 + 0xDB % 64, 1 + 0xDB / 64), U' ');
  EXPECT_EQ(t.BgAt(1 + 0xDB % 64, 1 + 0xDB / 64), (testing::Rgb8{0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(t.BgAt(1 + 0xDA % 64, 1 + 0xDA / 64), (testing::Rgb8{0x00, 0x00, 0xAA}));
  // The normal set is back before the cursor is placed and on the way out.
  EXPECT_GT(bytes.rfind("\x1b(B"), bytes.rfind("\x1b(0"));
  EXPECT_NE(r.ResetSequence().find("\x1b(B"), std::string::npos);
  // An unchanged picture costs nothing; one changed cell costs no set switch
  // when it needs none.
  EXPECT_EQ(r.Render(f.screen, f.cursor, f.dac, true), "");
  f.Put(1, 1, 'Z', 0x1F);
  EXPECT_EQ(r.Render(f.screen, f.cursor, f.dac, true).find("\x1b("), std::string::npos);
  // The farewell line leaves the line-drawing set alone.
  GlyphEncoding latin1 = MakeGlyphEncoding("ISO-8859-1", kXtermAcsc, "\x1b(0", "\x1b(B");
  EXPECT_EQ(EncodeLine(latin1, "Bye \xC9\xCD\x82"), "Bye +=\xE9");
}

}  // namespace
}  // namespace quelt
