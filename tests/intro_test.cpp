#include "tui/intro.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "machine/vga.h"
#include "shell/main_screen.h"
#include "state/globals.h"
#include "status/title_line.h"
#include "support/shell_fixture.h"
#include "support/test_machine.h"
#include "tui/keyboard.h"

namespace quelt {
namespace {

using testing::AttrAt;
using testing::CharAt;
using testing::ScratchDisk;
using testing::TestMachine;
using testing::TextAt;
namespace key = testing::key;

using Screen = std::array<uint8_t, kScreenBytes>;
using Palette = std::array<Rgb6, 256>;

Palette DacNow() {
  Palette p;
  for (int i = 0; i < 256; ++i) p[i] = Dac.Entry(i);
  return p;
}

Screen ScreenNow() {
  Screen s;
  std::memcpy(s.data(), ScreenMemory, kScreenBytes);
  return s;
}

bool AllBlack(const Palette& p) {
  for (const Rgb6& c : p)
    if (c != Rgb6{0, 0, 0}) return false;
  return true;
}

// A test machine that records what is visible at each retrace the status port
// reports, at each sleep and at each wait for a key.
class RecordingMachine : public TestMachine {
 public:
  struct Frame {
    uint64_t at_us;
    Palette palette;
    Screen screen;
  };
  std::vector<Frame> retraces;     // the picture as each retrace found it
  std::vector<Frame> sleeps_seen;  // the picture when a Delay started
  std::vector<Frame> key_waits_seen;

  void Present() override {
    TestMachine::Present();
    if (last_retrace_frame != reported_) {
      reported_ = last_retrace_frame;
      retraces.push_back(Capture());
    }
  }
  void SleepUntil(uint64_t deadline_us) override {
    // Retrace waits sleep too; only count sleeps that are not one frame long.
    if (deadline_us - NowUs() > 1000000 / kRetraceHz + 1) sleeps_seen.push_back(Capture());
    TestMachine::SleepUntil(deadline_us);
  }
  void WaitForKey(uint64_t deadline_us) override {
    key_waits_seen.push_back(Capture());
    TestMachine::WaitForKey(deadline_us);
  }

 private:
  Frame Capture() { return Frame{NowUs(), DacNow(), ScreenNow()}; }
  uint64_t reported_ = last_retrace_frame;
};

PaletteCopy CopyOf(const Palette& p) {
  PaletteCopy copy;
  for (int i = 0; i < 256; ++i) {
    copy[3 * i] = p[i].r;
    copy[3 * i + 1] = p[i].g;
    copy[3 * i + 2] = p[i].b;
  }
  return copy;
}

// A palette copy with a recognisable value in every component.
PaletteCopy Ramp() {
  PaletteCopy copy;
  for (int i = 0; i < 768; ++i) copy[i] = static_cast<uint8_t>(i % 64);
  return copy;
}

// --- the palette -----------------------------------------------------------------

TEST(ReadPalette, ReadsAll256ColoursInOrder) {
  TestMachine machine;
  Dac.SetEntry(255, Rgb6{1, 2, 3});
  Dac.SetEntry(100, Rgb6{63, 0, 31});
  PaletteCopy copy{};
  ReadPalette(copy);
  EXPECT_EQ(copy, CopyOf(DacNow()));
  EXPECT_EQ(copy[765], 1);
  EXPECT_EQ(copy[767], 3);
  EXPECT_EQ(copy[300], 63);
}

TEST(FadeIn, HundredStepsMakeHundredAndOnePassesOfTruncatedValues) {
  RecordingMachine machine;
  PaletteCopy copy = Ramp();
  copy[0] = 63;
  const uint64_t start = machine.NowUs();
  FadeIn(0, 255, 100, copy);
  // Each retrace shows the pass before it; the last pass is on the DAC now.
  std::vector<Palette> passes;
  for (size_t i = 1; i < machine.retraces.size(); ++i)
    passes.push_back(machine.retraces[i].palette);
  passes.push_back(DacNow());
  ASSERT_EQ(machine.retraces.size(), 101u);
  ASSERT_EQ(passes.size(), 101u);
  EXPECT_TRUE(AllBlack(passes[0]));
  EXPECT_EQ(passes[50][0].r, 31);  // 63 * 50 / 100 = 31.5, truncated
  for (int s : {1, 33, 50, 99})
    for (int c : {0, 1, 77, 255}) {
      SCOPED_TRACE(::testing::Message() << "s " << s << " colour " << c);
      EXPECT_EQ(passes[s][c].r, copy[3 * c] * s / 100);
      EXPECT_EQ(passes[s][c].g, copy[3 * c + 1] * s / 100);
      EXPECT_EQ(passes[s][c].b, copy[3 * c + 2] * s / 100);
    }
  EXPECT_EQ(CopyOf(passes[100]), copy);
  // Paced by the 70 Hz retrace alone: about 1.43 s on the virtual clock.
  const uint64_t took = machine.NowUs() - start;
  EXPECT_GE(took, 100u * 1000000 / 70);
  EXPECT_LE(took, 102u * 1000000 / 70);
}

TEST(FadeOut, EndsBlackAndLeavesColoursOutsideTheRange) {
  RecordingMachine machine;
  const Palette before = DacNow();
  PaletteCopy copy = Ramp();
  FadeOut(10, 20, 4, copy);
  ASSERT_EQ(machine.retraces.size(), 5u);
  // The first pass writes the copy's exact values.
  EXPECT_EQ(machine.retraces[1].palette[10], (Rgb6{copy[30], copy[31], copy[32]}));
  EXPECT_EQ(machine.retraces[2].palette[20].b, copy[62] * 3 / 4);
  const Palette after = DacNow();
  for (int c = 0; c < 256; ++c) {
    if (c >= 10 && c <= 20) {
      EXPECT_EQ(after[c], (Rgb6{0, 0, 0})) << c;
    } else {
      EXPECT_EQ(after[c], before[c]) << c;
    }
  }
}

TEST(FadeIn, OneStepIsABlackPassThenTheCopy) {
  RecordingMachine machine;
  const PaletteCopy copy = Ramp();
  FadeIn(0, 255, 1, copy);
  ASSERT_EQ(machine.retraces.size(), 2u);
  EXPECT_TRUE(AllBlack(machine.retraces[1].palette));
  EXPECT_EQ(CopyOf(DacNow()), copy);
}

TEST(FadeIn, FirstAboveLastOnlySetsTheIndexAndWaits) {
  RecordingMachine machine;
  const uint64_t generation = Dac.Generation();
  FadeIn(200, 100, 5, Ramp());
  EXPECT_EQ(machine.retraces.size(), 6u);
  EXPECT_EQ(Dac.Generation(), generation);  // no colour written
  // The write index was set to the first colour.
  PortOut(kDacDataPort, 7);
  PortOut(kDacDataPort, 8);
  PortOut(kDacDataPort, 9);
  EXPECT_EQ(Dac.Entry(200), (Rgb6{7, 8, 9}));
}

TEST(FadeIn, StepCountsOutsideTheRangeAreKeptInside) {
  RecordingMachine machine;
  const PaletteCopy copy = Ramp();
  FadeIn(0, 255, 0, copy);  // would divide by zero
  EXPECT_EQ(machine.retraces.size(), 2u);
  EXPECT_EQ(CopyOf(DacNow()), copy);
  machine.retraces.clear();
  FadeOut(0, 255, 300, copy);  // an 8-bit pass counter could never reach 300
  EXPECT_EQ(machine.retraces.size(), 256u);
  EXPECT_TRUE(AllBlack(DacNow()));
}

TEST(DesqViewPresent, FollowsTheInstallationCheck) {
  TestMachine machine;
  EXPECT_FALSE(DesqViewPresent());
  machine.SetDesqView(true);
  EXPECT_TRUE(DesqViewPresent());
}

// --- the splash image ---------------------------------------------------------

uint8_t SplashChar(int column, int row) {
  return SplashImage[CellOffset(column, row)];
}
uint8_t SplashAttr(int column, int row) {
  return SplashImage[CellOffset(column, row) + 1];
}
bool SplashBlank(int column, int row) {
  return SplashChar(column, row) == ' ' && SplashAttr(column, row) == 0x0F;
}

TEST(SplashImage, LogoIsBuiltFromBlocksInCyanAndGrey) {
  std::set<uint8_t> chars, attrs;
  int light_cyan = 0, letter_cells = 0;
  for (int row = 2; row <= 11; ++row)
    for (int column = 4; column <= 74; ++column) {
      if (SplashBlank(column, row)) continue;
      chars.insert(SplashChar(column, row));
      attrs.insert(SplashAttr(column, row));
      if (SplashAttr(column, row) == 0x0B) ++light_cyan;
      if (SplashAttr(column, row) == 0x03) ++letter_cells;
    }
  EXPECT_EQ(chars, (std::set<uint8_t>{0xDB, 0xDF, 0xDC, 0xDE}));
  EXPECT_EQ(attrs, (std::set<uint8_t>{0x03, 0x08, 0x33, 0x3B, 0x38, 0x0B}));
  EXPECT_EQ(light_cyan, 2);
  EXPECT_GT(letter_cells, 100);
  // The logo reaches both ends of its columns, and nothing lies beside it.
  bool at_4 = false, at_74 = false;
  for (int row = 2; row <= 11; ++row) {
    at_4 |= !SplashBlank(4, row);
    at_74 |= !SplashBlank(74, row);
    for (int column : {1, 2, 3, 75, 76, 77, 78, 79, 80})
      EXPECT_TRUE(SplashBlank(column, row)) << column << "," << row;
  }
  EXPECT_TRUE(at_4);
  EXPECT_TRUE(at_74);
}

TEST(SplashImage, TitleIsSpacedOutWithLightCyanInitials) {
  std::string shown, initials;
  for (int column = 23; column <= 57; ++column)
    shown.push_back(static_cast<char>(SplashChar(column, 13)));
  EXPECT_EQ(shown.front(), 'Q');
  EXPECT_NE(shown.back(), ' ');
  for (int column = 23; column <= 57; ++column) {
    const uint8_t ch = SplashChar(column, 13);
    if (ch == ' ') {
      EXPECT_EQ(SplashAttr(column, 13), 0x0F);
      continue;
    }
    EXPECT_TRUE(ch >= 'A' && ch <= 'Z') << column;
    EXPECT_EQ((column - 23) % 2, 0) << column;  // letters on every other column
    const bool word_start = column == 23 || SplashChar(column - 2, 13) == ' ';
    EXPECT_EQ(SplashAttr(column, 13), word_start ? 0x0B : 0x03) << column;
    if (word_start) initials.push_back(static_cast<char>(ch));
  }
  EXPECT_EQ(initials, "QMS");
  // Words are three spaces apart, and inside a word the letters one space apart.
  size_t words = 0;
  for (size_t from = 0; from <= shown.size(); ++words) {
    size_t to = shown.find("   ", from);
    if (to == std::string::npos) to = shown.size();
    const std::string word = shown.substr(from, to - from);
    for (size_t i = 0; i < word.size(); ++i) EXPECT_EQ(word[i] == ' ', i % 2 == 1) << word;
    from = to + 3;
  }
  EXPECT_EQ(words, 3u);
  for (int column = 1; column <= 80; ++column)
    if (column < 23 || column > 57) {
      EXPECT_TRUE(SplashBlank(column, 13)) << column;
    }
}

TEST(SplashImage, BlankRowsAndThePanel) {
  for (int row : {1, 12, 14, 22, 23, 24, 25})
    for (int column = 1; column <= 80; ++column)
      EXPECT_TRUE(SplashBlank(column, row)) << column << "," << row;
  // The lines from the brackets out to the screen edges.
  for (int column : {1, 5, 10, 71, 80}) {
    EXPECT_EQ(SplashChar(column, 17), 0xDF) << column;
    EXPECT_EQ(SplashChar(column, 19), 0xDC) << column;
  }
  for (int row = 15; row <= 21; ++row)
    for (int column = 1; column <= 80; ++column) {
      const uint8_t ch = SplashChar(column, row), attr = SplashAttr(column, row);
      if (ch == 0xDB || ch == 0xDF || ch == 0xDC) {
        EXPECT_TRUE(attr == 0x01 || attr == 0x09) << column << "," << row;
      }
    }
}

// The text of a row between its first and last non-blank cells inside the panel,
// checked for centring and for its shaded ends.
std::string CentredLine(int row) {
  int first = 0, last = 0;
  for (int column = 15; column <= 66; ++column)
    if (!SplashBlank(column, row)) {
      if (first == 0) first = column;
      last = column;
    }
  EXPECT_NE(first, 0) << "row " << row;
  if (first == 0) return "";
  EXPECT_LE(std::abs((first - 1) - (80 - last)), 1) << "row " << row << " is not centred";
  EXPECT_EQ(SplashAttr(first, row), 0x08);
  EXPECT_EQ(SplashAttr(first + 1, row), 0x07);
  EXPECT_EQ(SplashAttr(last - 1, row), 0x07);
  EXPECT_EQ(SplashAttr(last, row), 0x08);
  for (int column = first + 2; column <= last - 2; ++column)
    EXPECT_EQ(SplashAttr(column, row), 0x0F) << column << "," << row;
  std::string text;
  for (int column = first; column <= last; ++column)
    text.push_back(static_cast<char>(SplashChar(column, row)));
  return text;
}

TEST(SplashImage, FourCentredLinesWithShadedEnds) {
  EXPECT_NE(CentredLine(16).find(std::string(kProgramName) + " " + std::string(kProgramVersion)),
            std::string::npos);
  EXPECT_GT(CentredLine(17).size(), 10u);
  EXPECT_NE(CentredLine(19).find("The QUELT developers"), std::string::npos);
  EXPECT_NE(CentredLine(20).find("2026"), std::string::npos);
}

// --- intro and outro ------------------------------------------------------------

class IntroTest : public ::testing::Test {
 protected:
  ScratchDisk disk;
  RecordingMachine machine;
};

TEST_F(IntroTest, FadesTheSplashInAndOutAndEndsOnTheMainScreen) {
  const Palette start = DacNow();
  // Keys pressed while the splash fades in (it is fully in at about 3.86 s) do
  // not count; the Enter after it does; the key after that is left alone.
  machine.TypeAt(3000, key::Char('a'));
  machine.TypeAt(3500, key::F1);
  machine.TypeAt(5000, key::Enter);
  machine.TypeAt(60000, key::Char('z'));
  Intro(DrawMainScreen);

  // One wait for a key, with the splash fully faded in.
  ASSERT_EQ(machine.key_waits_seen.size(), 1u);
  const RecordingMachine::Frame& wait = machine.key_waits_seen[0];
  EXPECT_EQ(wait.screen, SplashImage);
  EXPECT_EQ(wait.palette, start);
  EXPECT_GE(wait.at_us, 3857000u);

  // The pauses: 1000 ms before the fade-in, 500 ms before the main screen, both black.
  ASSERT_EQ(machine.sleeps_seen.size(), 2u);
  EXPECT_TRUE(AllBlack(machine.sleeps_seen[0].palette));
  EXPECT_EQ(machine.sleeps_seen[0].screen, SplashImage);
  EXPECT_TRUE(AllBlack(machine.sleeps_seen[1].palette));
  EXPECT_EQ(machine.sleeps_seen[1].screen, SplashImage);

  // 101 + 101 + 101 + 2 passes, the main screen drawn while all is black.
  ASSERT_EQ(machine.retraces.size(), 305u);
  const RecordingMachine::Frame& before_on = machine.retraces[303];
  EXPECT_TRUE(AllBlack(before_on.palette));
  EXPECT_EQ(before_on.screen, ScreenNow());
  EXPECT_EQ(DacNow(), start);  // the palette exactly as it was read
  EXPECT_EQ(TextAt(1, 1, 80), TitleLine());
  // Enter at 5 s, then a 100-step fade, 500 ms and two passes.
  EXPECT_NEAR(static_cast<double>(machine.NowUs()), 5e6 + 101e6 / 70 + 5e5, 1e6 / 70);
  // The keys of the fade-in are gone; the later one is still to come.
  EXPECT_FALSE(KeyWaiting());
  EXPECT_EQ(GetKey(), 'z');
}

TEST_F(IntroTest, UnderDesqViewShowsANoticeAndNeverTouchesThePalette) {
  machine.SetDesqView(true);
  const uint64_t generation = Dac.Generation();
  PortOut(kDacReadIndexPort, 5);  // a read of the palette would move this
  PortOut(kDacWriteIndexPort, 9);
  CurrentAttr = 0x07;
  machine.TypeAt(10000, key::Esc);
  Intro(DrawMainScreen);

  ASSERT_EQ(machine.sleeps_seen.size(), 2u);
  EXPECT_EQ(machine.sleeps_seen[0].at_us, 0u);       // 750 ms on the DOS screen
  EXPECT_EQ(machine.sleeps_seen[1].at_us, 750000u);  // then 2000 ms on the notice
  const Screen& notice = machine.sleeps_seen[1].screen;
  const std::string expected = "\xFE DesqView Detected... :(";
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(notice[2 * i], static_cast<uint8_t>(expected[i])) << i;
    const uint8_t attr = i < 2 ? 0x03 : i < expected.size() - 2 ? 0x0F : 0x07;
    EXPECT_EQ(notice[2 * i + 1], attr) << i;
  }
  EXPECT_EQ(notice[2 * expected.size()], ' ');
  EXPECT_EQ(notice[2 * 80], ' ');  // the rest of the screen was cleared
  ASSERT_EQ(machine.key_waits_seen.size(), 1u);
  EXPECT_EQ(machine.key_waits_seen[0].screen, SplashImage);
  EXPECT_EQ(machine.key_waits_seen[0].at_us, 2750000u);
  EXPECT_EQ(TextAt(1, 1, 80), TitleLine());

  EXPECT_TRUE(machine.retraces.empty());
  EXPECT_EQ(Dac.Generation(), generation);
  EXPECT_EQ(PortIn(kDacDataPort), Dac.Entry(5).r);
  PortOut(kDacDataPort, 1);
  PortOut(kDacDataPort, 2);
  PortOut(kDacDataPort, 3);
  EXPECT_EQ(Dac.Entry(9), (Rgb6{1, 2, 3}));
}

TEST_F(IntroTest, OutroBlacksOutThenFadesTheDosScreenBackIn) {
  const Palette start = DacNow();
  ClearScreen();
  WriteText("C:\\> dos screen");
  SavedScreen dos = SaveScreen();
  ClearScreen();
  WriteText("main screen");
  Outro(dos);
  ASSERT_EQ(machine.sleeps_seen.size(), 1u);  // the 250 ms pause, black, DOS screen
  EXPECT_TRUE(AllBlack(machine.sleeps_seen[0].palette));
  EXPECT_EQ(machine.sleeps_seen[0].screen, dos->cells);
  EXPECT_EQ(machine.retraces.size(), 2u + 101u);
  EXPECT_EQ(ScreenNow(), dos->cells);
  EXPECT_EQ(DacNow(), start);
  EXPECT_NEAR(static_cast<double>(machine.NowUs()), 250000.0 + 101e6 / 70, 1e6 / 70);
  ASSERT_TRUE(dos);  // the copy is the caller's to release
}

TEST_F(IntroTest, OutroUnderDesqViewOnlyPutsTheScreenBack) {
  machine.SetDesqView(true);
  const uint64_t generation = Dac.Generation();
  WriteText("dos");
  SavedScreen dos = SaveScreen();
  ClearScreen();
  Outro(dos);
  EXPECT_EQ(ScreenNow(), dos->cells);
  EXPECT_TRUE(machine.retraces.empty());
  EXPECT_EQ(Dac.Generation(), generation);
  EXPECT_EQ(machine.NowUs(), 0u);
}

}  // namespace
}  // namespace quelt
