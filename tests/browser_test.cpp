#include "shell/browser.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "filelist/file_list.h"
#include "machine/console.h"
#include "shell/browse_wait_observer.h"
#include "shell/main_screen.h"
#include "state/globals.h"
#include "support/shell_fixture.h"
#include "support/test_machine.h"

namespace quelt {
namespace {

using testing::AttrAt;
using testing::CharAt;
using testing::RowText;
using testing::ScratchDisk;
using testing::ScriptExhausted;
using testing::TestMachine;
using testing::TextAt;
namespace key = testing::key;

using Screen = std::array<uint8_t, kScreenBytes>;

// Copies characters and attributes of the whole screen, so comparing two snapshots with == also
// catches a change of colour alone.
Screen Snapshot() {
  Screen s;
  std::memcpy(s.data(), ScreenMemory, kScreenBytes);
  return s;
}

// Each time the shell waits for a key with none left, the next step runs: it
// looks at the screen and types what comes next. With no step left the wait
// ends the run with ScriptExhausted.
void OnEachWait(TestMachine& machine, std::vector<std::function<void(TestMachine&)>> steps) {
  // The counter sits behind a shared pointer because the lambda is not mutable and std::function
  // may copy it; all copies then advance the same counter.
  auto next = std::make_shared<size_t>(0);
  machine.on_script_exhausted = [steps = std::move(steps), next](TestMachine& m) {
    // Running out of steps must throw: with no key to hand out, the wait could not end in any
    // useful way.
    if (*next >= steps.size()) throw ScriptExhausted();
    // The counter moves on before the step runs, so the next wait gets the next step. A step that
    // types several keys is followed by the next one only when all of them have been read.
    steps[(*next)++](m);
  };
}

// Writes a mark over the list rows 6-23, so a rewrite of a row shows.
void SmudgeListRows() {
  // Only the character bytes are overwritten; the attributes stay. Attribute checks after a smudge
  // therefore still see the colours from before it unless the row was rewritten.
  for (int row = 6; row <= 23; ++row)
    for (int column = 4; column <= 51; ++column) ScreenMemory[CellOffset(column, row)] = 'Z';
}
bool RowSmudged(int row) {
  // True only while all 48 characters are still Z, so even a partial rewrite of the row counts as
  // a rewrite.
  return TextAt(4, row, 48) == std::string(48, 'Z');
}

class BrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    disk.Enter("LIST");
    DrawMainScreen();
    // QUELT.CFG lives apart from the listed directory, so it is not listed.
    disk.MakeDir("CFG");
    disk.MakeFile("CFG/QUELT.CFG", 61);
    StartDir = ConfigDir = "H:\\CFG";
    TaggedCount = 0;
    machine.on_script_exhausted = [](TestMachine&) { throw ScriptExhausted(); };
  }

  // Makes F01.MOD, F02.MOD and so on, then scans them into the list. With a count of 0 the
  // directory is empty and the scan still runs.
  void MakeFiles(int count) {
    for (int i = 1; i <= count; ++i) {
      char name[16];
      // The two-digit padding makes name order equal number order, so entry i is file i: without
      // it F10 would sort before F2. This holds up to 99 files.
      std::snprintf(name, sizeof name, "F%02d.MOD", i);
      disk.MakeFile(std::string("LIST/") + name, static_cast<size_t>(i));
    }
    ScanDirectory(list);
    // A failed ASSERT in a helper leaves only the helper; the calling test goes on.
    ASSERT_EQ(list.Count, count);
  }

  // Types keys, then F2 to end the browser, and checks that F2 ended it.
  void Browse(std::initializer_list<uint16_t> keys) {
    // These keys go behind the ones already queued, so a test can type a long run of keys first
    // and then call Browse with the last few, or with none.
    machine.Type(keys);
    machine.Type({key::F2});
    // The qualified name is needed because this member function hides the free function of the
    // same name.
    EXPECT_EQ(quelt::Browse(list), kBrowseDirectoryDialog);
  }

  // The window shows entries first to first + rows - 1, the bar on bar_entry.
  void ExpectWindow(int first, int bar_entry, int rows = 18) {
    // Window row 1 is screen row 6. For ExpectWindow(2, 19), r = 18 gives screen row 23 and entry
    // 19, which must carry the bar's 0x7F, while the rows above it must be 0x1F. The colour is
    // checked at both ends of the line, columns 4 and 51, and the text over all 48 columns.
    for (int r = 1; r <= rows; ++r) {
      const int row = 5 + r;
      const int entry = first + r - 1;
      SCOPED_TRACE(::testing::Message() << "window row " << r);
      EXPECT_EQ(TextAt(4, row, 48), list.Entry(entry));
      const uint8_t attr = entry == bar_entry ? 0x7F : 0x1F;
      EXPECT_EQ(AttrAt(4, row), attr);
      EXPECT_EQ(AttrAt(51, row), attr);
    }
  }

  ScratchDisk disk;
  TestMachine machine;
  FileList list;
};

TEST_F(BrowserTest, StartsWithTheFirstEighteenEntriesAndTheBarOnTheFirst) {
  MakeFiles(30);
  Browse({});
  EXPECT_EQ(list.VisibleRows, 18);
  ExpectWindow(1, 1);
  EXPECT_EQ(AttrAt(3, 6), 0x01);  // the lines cover columns 4-51 only
  EXPECT_EQ(AttrAt(52, 6), 0x01);
}

TEST_F(BrowserTest, AShortListNarrowsTheWindow) {
  MakeFiles(5);
  // Six Downs from entry 1 would reach 7; the bar has to stop on 5, the last entry.
  Browse({key::Down, key::Down, key::Down, key::Down, key::Down, key::Down});
  EXPECT_EQ(list.VisibleRows, 5);
  ExpectWindow(1, 5, 5);
  EXPECT_EQ(TextAt(3, 11, 49), std::string(49, ' '));  // cleared by the scan, never written
}

TEST_F(BrowserTest, DownScrollsOneLineFromTheBottomRow) {
  MakeFiles(30);
  // The bar starts on entry 1, so 17 Downs bring it to the bottom row without scrolling, and the
  // 18th has to scroll.
  std::vector<uint16_t> downs(18, key::Down);
  for (uint16_t k : downs) machine.Type({k});
  Browse({});
  ExpectWindow(2, 19);  // the 18th Down: entries 2-19, the bar on 19 in the bottom row
}

TEST_F(BrowserTest, UpFromTheBottomRowMovesTheBarWithoutScrolling) {
  MakeFiles(30);
  for (int i = 0; i < 18; ++i) machine.Type({key::Down});
  Browse({key::Up});
  ExpectWindow(2, 18);  // bar on row 17, row 18 repainted with entry 19
}

TEST_F(BrowserTest, UpFromTheTopRowScrollsOneLine) {
  MakeFiles(30);
  for (int i = 0; i < 21; ++i) machine.Type({key::Down});  // window 5-22, bar on 22
  for (int i = 0; i < 17; ++i) machine.Type({key::Up});    // bar on 5 in the top row
  // The first step runs only when all 38 queued keys have been read, so it sees the bar in the top
  // row just before the Up that scrolls.
  OnEachWait(machine, {[&](TestMachine& m) {
                         ExpectWindow(5, 5);
                         m.Type({key::Up});
                       },
                       [&](TestMachine& m) {
                         ExpectWindow(4, 4);
                         m.Type({key::F2});
                       }});
  EXPECT_EQ(quelt::Browse(list), kBrowseDirectoryDialog);
}

TEST_F(BrowserTest, TheBarStopsAtBothEnds) {
  MakeFiles(30);
  for (int i = 0; i < 40; ++i) machine.Type({key::Down});
  Browse({});
  // 29 of the 40 Downs move the bar and the other 11 change nothing. The last full window starts
  // at 30 - 17 = 13.
  ExpectWindow(13, 30);
  for (int i = 0; i < 40; ++i) machine.Type({key::Up});
  Browse({key::Down, key::Down});  // a new call starts on entry 1 anyway
  ExpectWindow(1, 3);
}

TEST_F(BrowserTest, WithOneEntryUpAndDownKeepTheBarOnIt) {
  MakeFiles(1);
  // The two middle Ups and the Downs around them all have nowhere to go; row 7, just below the
  // single entry, must stay blank.
  Browse({key::Down, key::Up, key::Up, key::Down});
  EXPECT_EQ(list.VisibleRows, 1);
  ExpectWindow(1, 1, 1);
  EXPECT_EQ(TextAt(3, 7, 49), std::string(49, ' '));
}

// Smudges the list before a move, then looks at which rows still hold the smudge. This tells a row
// that was rewritten with the same text from one that was not touched, which a plain comparison of
// the screen cannot do.
TEST_F(BrowserTest, RewritesExactlyTheLinesTheMovesCallFor) {
  MakeFiles(18);
  for (int i = 0; i < 17; ++i) machine.Type({key::Down});  // bar on the last row
  OnEachWait(machine, {
                          [&](TestMachine& m) {
                            // 18 entries: Down on the last row rewrites no line but the bar.
                            SmudgeListRows();
                            m.Type({key::Down});
                          },
                          [&](TestMachine& m) {
                            // Rows 6-22 are window rows 1-17; only row 23, where the bar rests,
                            // may have been written.
                            for (int row = 6; row <= 22; ++row) EXPECT_TRUE(RowSmudged(row)) << row;
                            EXPECT_EQ(TextAt(4, 23, 48), list.Entry(18));
                            EXPECT_EQ(AttrAt(4, 23), 0x7F);
                            // A plain move up rewrites the bar and the line it left.
                            SmudgeListRows();
                            m.Type({key::Up});
                          },
                          [&](TestMachine& m) {
                            // The bar went from row 23 to row 22, so the 16 rows above those two
                            // must keep the smudge.
                            for (int row = 6; row <= 21; ++row) EXPECT_TRUE(RowSmudged(row)) << row;
                            EXPECT_EQ(TextAt(4, 22, 48), list.Entry(17));
                            EXPECT_EQ(AttrAt(4, 22), 0x7F);
                            EXPECT_EQ(TextAt(4, 23, 48), list.Entry(18));
                            EXPECT_EQ(AttrAt(4, 23), 0x1F);
                            // Up into the top row rewrites rows 2-18 as well.
                            for (int i = 0; i < 16; ++i) m.Type({key::Up});
                          },
                          [&](TestMachine& m) {
                            // The bar was on entry 17, so the 16 Ups end on entry 1. No Z may be
                            // left in any of the 18 rows.
                            ExpectWindow(1, 1);
                            SmudgeListRows();
                            m.Type({key::Up});
                          },
                          [&](TestMachine& m) {
                            // Up on entry 1 does not move the bar, yet every row was smudged
                            // before it and all are right again: the whole window is rewritten.
                            // Down on the last entry, tested above, rewrites the bar line alone.
                            ExpectWindow(1, 1);
                            m.Type({key::F2});
                          },
                      });
  EXPECT_EQ(quelt::Browse(list), kBrowseDirectoryDialog);
}

TEST_F(BrowserTest, DownInTheBottomRowOfAScrolledWindowRewritesTheOtherRows) {
  MakeFiles(30);
  for (int i = 0; i < 18; ++i) machine.Type({key::Down});
  OnEachWait(machine, {[&](TestMachine& m) {
                         // After 18 Downs the window is 2-19 with the bar in the bottom row.
                         // Smudging all rows first means the check for 3-20 passes only if each of
                         // them is written again.
                         SmudgeListRows();
                         m.Type({key::Down});
                       },
                       [&](TestMachine& m) {
                         ExpectWindow(3, 20);
                         m.Type({key::F2});
                       }});
  EXPECT_EQ(quelt::Browse(list), kBrowseDirectoryDialog);
}

// A list of 200 files FILE001.MOD to FILE200.MOD, for the keys that move the
// bar further than a line.
class BrowserJumpTest : public BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    for (int i = 1; i <= kMaxEntries; ++i) {
      char name[24];
      std::snprintf(name, sizeof name, "LIST/FILE%03d.MOD", i);
      disk.MakeFile(name, static_cast<size_t>(i));
    }
    ScanDirectory(list);
    ASSERT_EQ(list.Count, kMaxEntries);
  }

  // The screen once Browse has taken the keys (typed at once) and ended on F2.
  Screen ScreenAfter(const std::vector<uint16_t>& keys) {
    for (uint16_t k : keys) machine.Type({k});
    machine.Type({key::F2});
    EXPECT_EQ(quelt::Browse(list), kBrowseDirectoryDialog);
    return Snapshot();
  }
};

std::vector<uint16_t> Repeat(int count, uint16_t word) {
  return std::vector<uint16_t>(static_cast<size_t>(count), word);
}
std::vector<uint16_t> Then(std::vector<uint16_t> keys, const std::vector<uint16_t>& more) {
  keys.insert(keys.end(), more.begin(), more.end());
  return keys;
}
std::vector<uint16_t> Typing(std::string_view text) {
  std::vector<uint16_t> keys;
  for (char c : text) keys.push_back(key::Char(static_cast<uint8_t>(c)));
  return keys;
}

// The window's first entry when the bar went from entry 1 to entry e by Downs.
int FirstShownFor(int e) {
  return e > kListWindowRows ? e - kListWindowRows + 1 : 1;
}

// PgDn, PgUp, Home and End leave the screen exactly as that many Downs or Ups
// (18 for a page, to the end for Home and End) leave it, cell for cell: the
// bar moves a window, the window scrolls only as far as the bar goes.
TEST_F(BrowserJumpTest, PageKeysAndHomeAndEndMoveAsThatManyUpsOrDowns) {
  struct Case {
    const char* name;
    std::vector<uint16_t> before;
    uint16_t key;
    int steps;  // the Downs (above 0) or Ups (below 0) the key stands for
    int first, bar;
  };
  const std::vector<uint16_t> end = {key::End};
  const Case cases[] = {
      {"PgDn from the top", {}, key::PgDn, 18, 2, 19},
      {"PgDn again", {key::PgDn}, key::PgDn, 18, 20, 37},
      {"PgDn from the middle of the window", Repeat(5, key::Down), key::PgDn, 18, 7, 24},
      {"PgDn near the end stops on the last", Then(end, Repeat(3, key::Up)), key::PgDn, 18, 183,
       200},
      {"PgDn on the last entry", end, key::PgDn, 18, 183, 200},
      {"PgUp from the end", end, key::PgUp, -18, 182, 182},
      {"PgUp in a scrolled window", Repeat(20, key::Down), key::PgUp, -18, 3, 3},
      {"PgUp near the top stops on the first", Repeat(10, key::Down), key::PgUp, -18, 1, 1},
      {"PgUp on the first entry", {}, key::PgUp, -18, 1, 1},
      {"End from the top", {}, key::End, 199, 183, 200},
      {"End from the middle", Repeat(90, key::Down), key::End, 199, 183, 200},
      {"Home from the end", end, key::Home, -199, 1, 1},
      {"Home inside the first window", Repeat(3, key::Down), key::Home, -199, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Screen jumped = ScreenAfter(Then(c.before, {c.key}));
    ExpectWindow(c.first, c.bar);
    const uint16_t step = c.steps > 0 ? key::Down : key::Up;
    const Screen stepped = ScreenAfter(Then(c.before, Repeat(std::abs(c.steps), step)));
    EXPECT_TRUE(jumped == stepped) << "the screen differs from the one the single steps leave";
  }
}

TEST_F(BrowserTest, PageKeysInAListShorterThanTheWindowGoToItsEnds) {
  MakeFiles(5);
  Browse({key::PgDn});
  ExpectWindow(1, 5, 5);
  Browse({key::End, key::PgUp});
  ExpectWindow(1, 1, 5);
  Browse({key::Down, key::Home});
  ExpectWindow(1, 1, 5);
  Browse({key::End});
  ExpectWindow(1, 5, 5);
}

// A jump that stays inside the window rewrites the line the bar left and the
// bar, and no other line; one that leaves it rewrites the window once.
TEST_F(BrowserJumpTest, AJumpInsideTheWindowRewritesOnlyTheTwoLines) {
  struct Case {
    const char* name;
    std::vector<uint16_t> before;
    std::vector<uint16_t> keys;
    int left_row, bar_row;  // screen rows
  };
  const Case cases[] = {
      {"PgDn onto the last entry", Then({key::End}, Repeat(3, key::Up)), {key::PgDn}, 20, 23},
      {"Home in the first window", Repeat(3, key::Down), {key::Home}, 9, 6},
      {"End in the last window", Then({key::End}, Repeat(10, key::Up)), {key::End}, 13, 23},
      {"a name in the window", Typing("FILE00"), Typing("9"), 7, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (uint16_t k : c.before) machine.Type({k});
    OnEachWait(machine, {[&](TestMachine& m) {
                           SmudgeListRows();
                           for (uint16_t k : c.keys) m.Type({k});
                         },
                         [&](TestMachine& m) {
                           for (int row = 6; row <= 23; ++row) {
                             if (row == c.left_row || row == c.bar_row) continue;
                             EXPECT_TRUE(RowSmudged(row)) << "row " << row << " was rewritten";
                           }
                           EXPECT_FALSE(RowSmudged(c.left_row));
                           EXPECT_EQ(AttrAt(4, c.left_row), 0x1F);
                           EXPECT_EQ(AttrAt(4, c.bar_row), 0x7F);
                           m.Type({key::F2});
                         }});
    EXPECT_EQ(quelt::Browse(list), kBrowseDirectoryDialog);
  }
}

// Letters and digits typed at once: the bar goes to the first entry from the
// next one on whose name begins with them, case ignored; the screen is the one
// the Downs to that entry leave.
TEST_F(BrowserJumpTest, TypedLettersAndDigitsFindTheNameTheyBegin) {
  struct Case {
    const char* typed;
    int entry;
  };
  const Case cases[] = {
      {"FILE150", 150}, {"file150", 150},  {"FiLe15", 150}, {"FILE2", 200},
      {"F", 2},  // a new name is looked for from the entry after the bar
      {"FILE001", 1},   {"FILE150X", 150}, {"X", 1},        {"FILE1500", 150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const Screen found = ScreenAfter(Typing(c.typed));
    ExpectWindow(FirstShownFor(c.entry), c.entry);
    const Screen stepped = ScreenAfter(Repeat(c.entry - 1, key::Down));
    EXPECT_TRUE(found == stepped) << "the screen differs from the one the Downs leave";
  }
}

// Each key typed less than a second after the one before extends the name; a
// key after a pause of a second starts a new one, looked for from the entry
// after the bar.
TEST_F(BrowserJumpTest, APauseOfASecondStartsANewName) {
  struct Key {
    uint64_t after_ms;  // since the key before
    char ch;
  };
  struct Case {
    const char* name;
    std::vector<Key> keys;
    int entry;
  };
  const Case cases[] = {
      {"999 ms extends", {{0, 'F'}, {0, 'I'}, {0, 'L'}, {0, 'E'}, {0, '1'}, {999, '5'}}, 150},
      {"a second starts anew",
       {{0, 'F'}, {0, 'I'}, {0, 'L'}, {0, 'E'}, {0, '1'}, {1000, '5'}},
       100},
      {"a new F goes to the next F",
       {{0, 'F'}, {0, 'I'}, {0, 'L'}, {0, 'E'}, {0, '1'}, {1000, 'F'}},
       101},
      {"at once an F only extends",
       {{0, 'F'}, {0, 'I'}, {0, 'L'}, {0, 'E'}, {0, '1'}, {0, 'F'}},
       100},
      {"the pause is between keys, not since the first",
       {{0, 'F'}, {900, 'I'}, {900, 'L'}, {900, 'E'}, {900, '1'}, {900, '5'}, {900, '0'}},
       150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint64_t at = machine.NowMs();
    for (const Key& k : c.keys) {
      at += k.after_ms;
      machine.TypeAt(at, key::Char(static_cast<uint8_t>(k.ch)));
    }
    machine.TypeAt(at, key::F2);
    EXPECT_EQ(quelt::Browse(list), kBrowseDirectoryDialog);
    ExpectWindow(FirstShownFor(c.entry), c.entry);
  }
}

// Any other key ends the name typed: Space still tags the entry under the bar,
// and a letter after it, or after a Down, starts a new name.
TEST_F(BrowserJumpTest, OtherKeysKeepTheirMeaningAndEndTheName) {
  struct Case {
    const char* name;
    std::vector<uint16_t> keys;
    int entry;
    int tagged;  // 0: none
  };
  const Case cases[] = {
      {"Space tags", {key::Char('F'), key::Space, key::Char('F')}, 3, 2},
      {"Down", {key::Char('F'), key::Down, key::Char('F')}, 4, 0},
      {"PgDn", {key::Char('F'), key::Char('I'), key::PgDn, key::Char('F')}, 21, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TaggedCount = 0;
    for (int i = 1; i <= list.Count; ++i) SetTag(list.Entry(i), false);
    ScreenAfter(c.keys);
    ExpectWindow(FirstShownFor(c.entry), c.entry);
    for (int i = 1; i <= list.Count; ++i) EXPECT_EQ(IsTagged(list.Entry(i)), i == c.tagged) << i;
    EXPECT_EQ(TaggedCount, c.tagged == 0 ? 0 : 1);
  }
}

// Names of other shapes: a name found by its first letters, a digit, and the
// search going round from the last entry to the first.
TEST_F(BrowserTest, TypingFindsNamesOnwardsAndGoesRoundTheList) {
  for (const char* name : {"2ND.MOD", "ALPHA.MOD", "RAIN.XM", "RAMAGARD.S3M", "ROBOT.IT"})
    disk.MakeFile(std::string("LIST/") + name, 10);
  ScanDirectory(list);
  machine.TypeText("RAM");
  // Each step waits a second, so that the next key starts a new name.
  auto after_a_pause = [](TestMachine& m, uint16_t word) {
    m.AdvanceMs(1000);
    m.Type({word});
  };
  OnEachWait(machine, {[&](TestMachine& m) {
                         ExpectWindow(1, 4, 5);  // RAMAGARD.S3M
                         after_a_pause(m, key::Char('r'));
                       },
                       [&](TestMachine& m) {
                         ExpectWindow(1, 5, 5);  // ROBOT.IT, the next R
                         after_a_pause(m, key::Char('R'));
                       },
                       [&](TestMachine& m) {
                         ExpectWindow(1, 3, 5);  // round to RAIN.XM
                         after_a_pause(m, key::Char('2'));
                       },
                       [&](TestMachine& m) {
                         ExpectWindow(1, 1, 5);  // 2ND.MOD
                         after_a_pause(m, key::Char('a'));
                       },
                       [&](TestMachine& m) {
                         ExpectWindow(1, 2, 5);  // ALPHA.MOD
                         m.Type({key::F2});
                       }});
  EXPECT_EQ(quelt::Browse(list), kBrowseDirectoryDialog);
}

TEST_F(BrowserTest, SpaceTogglesTheMarkWithLiveCounts) {
  MakeFiles(30);
  machine.Type({key::Space});
  OnEachWait(machine, {[&](TestMachine& m) {
                         EXPECT_TRUE(IsTagged(list.Entry(1)));
                         EXPECT_EQ(TaggedCount, 1);
                         // The count is compared over three columns, so the blanks that clear a
                         // longer number left there are checked too.
                         EXPECT_EQ(TextAt(66, 21, 3), "1  ");
                         // Column 10 is the seventh character of the line, which starts in column
                         // 4; it holds 0xFB when the entry is tagged and a space when it is not.
                         EXPECT_EQ(CharAt(10, 6), 0xFB);  // the bar line shows the mark
                         EXPECT_EQ(AttrAt(10, 6), 0x7F);
                         m.Type({key::Down, key::Space});
                       },
                       [&](TestMachine& m) {
                         EXPECT_EQ(TextAt(66, 21, 3), "2  ");
                         EXPECT_EQ(CharAt(10, 6), 0xFB);
                         // Entry 1 keeps its mark after the bar has left it, now in the colours of
                         // an ordinary line.
                         EXPECT_EQ(AttrAt(10, 6), 0x1F);
                         EXPECT_EQ(CharAt(10, 7), 0xFB);
                         m.Type({key::Space});
                       },
                       [&](TestMachine& m) {
                         EXPECT_EQ(TextAt(66, 21, 3), "1  ");
                         EXPECT_FALSE(IsTagged(list.Entry(2)));
                         EXPECT_EQ(CharAt(10, 7), ' ');
                         m.Type({key::F2});
                       }});
  EXPECT_EQ(quelt::Browse(list), kBrowseDirectoryDialog);
  EXPECT_EQ(TaggedCount, 1);
  // The number of files on row 20 is not affected by tagging.
  EXPECT_EQ(TextAt(65, 20, 4), "30  ");
}

TEST_F(BrowserTest, AnEmptyListIgnoresTheKeysThatNeedEntries) {
  MakeFiles(0);
  const Screen before = Snapshot();
  machine.environment["COMSPEC"] = "C:\\COMMAND.COM";
  // No key moves the bar's state off its start either.
  static bool moved;
  moved = false;
  OnBrowseWait = [](const FileList&, uint8_t index, uint8_t bar_row) {
    moved = moved || index != 1 || bar_row != 1;
  };
  Browse({key::Enter, key::Space, key::Up, key::Down, key::F4, key::F5, key::F6, key::Char('x'),
          key::Char('1'), key::PgDn, key::PgUp, key::Home, key::End});
  OnBrowseWait = nullptr;
  EXPECT_FALSE(moved);
  EXPECT_TRUE(machine.children.empty());
  EXPECT_EQ(TaggedCount, 0);
  EXPECT_EQ(list.VisibleRows, 18);
  // Nothing was drawn: no list, no message, no notice.
  EXPECT_TRUE(Snapshot() == before);
  machine.Type({key::F3});
  EXPECT_EQ(quelt::Browse(list), kBrowseFileMaskDialog);
}

TEST_F(BrowserTest, OtherKeysAreReadAndIgnored) {
  MakeFiles(3);
  Browse({key::Down});
  const Screen before = Snapshot();
  // Letters that begin no name find nothing and leave the bar where it is.
  Browse({key::Down, key::Char('a'), key::Char('Q'), key::Tab, key::F9, key::Backspace, key::Left,
          key::Right, key::Ins, key::Del, key::Char('.'), key::Char('-'), key::Char('*')});
  EXPECT_TRUE(Snapshot() == before);
}

TEST_F(BrowserTest, F6WithNothingTaggedAsksForAKeyAndChangesNothing) {
  MakeFiles(3);
  machine.Type({key::F6, key::Down});  // the Down was typed ahead: it is dropped
  OnEachWait(machine, {[&](TestMachine& m) {
                         const std::string text = " No tagged files!";
                         // The text is padded to 72 columns; the 7 of [ENTER] and one blank fill
                         // the row to 80. The brackets, in columns 73 and 79, have a different
                         // colour from the word between them.
                         EXPECT_EQ(RowText(25),
                                   text + std::string(72 - text.size(), ' ') + "[ENTER]" + " ");
                         EXPECT_EQ(AttrAt(1, 25), 0x4F);
                         EXPECT_EQ(AttrAt(72, 25), 0x4F);
                         EXPECT_EQ(AttrAt(73, 25), 0x47);
                         EXPECT_EQ(AttrAt(74, 25), 0xCF);
                         EXPECT_EQ(AttrAt(78, 25), 0xCF);
                         EXPECT_EQ(AttrAt(79, 25), 0x47);
                         EXPECT_EQ(AttrAt(80, 25), 0x4F);
                         m.Type({key::Space});  // dismisses; not a tag
                       },
                       [&](TestMachine& m) {
                         EXPECT_EQ(TextAt(1, 25, 37), " Current working path is H:\\LIST\\*.* ");
                         EXPECT_EQ(AttrAt(1, 25), 0x3F);
                         // The bar is still on entry 1, which shows that the Down typed ahead was
                         // thrown away and not kept for later.
                         ExpectWindow(1, 1, 3);
                         m.Type({key::F2});
                       }});
  EXPECT_EQ(quelt::Browse(list), kBrowseDirectoryDialog);
  EXPECT_EQ(TaggedCount, 0);
  EXPECT_FALSE(IsTagged(list.Entry(1)));
}

// Over 200 matches: row 25 says how many matched and how many are shown, over
// the drawn list, until a key, which does nothing else; a later Browse of the
// same list does not say it again.
TEST_F(BrowserTest, MoreThan200MatchesAreToldOnRow25UntilAKey) {
  // MakeFiles is not used here, because it expects the list to hold as many entries as there are
  // files, and the list stops at 200.
  for (int i = 1; i <= 250; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "S%03d.MOD", i);
    disk.MakeFile(std::string("LIST/") + name, 1);
  }
  ScanDirectory(list);
  const std::string text = " 250 files match, the first 200 by name are shown (F3: mask)";
  OnEachWait(machine, {[&](TestMachine& m) {
                         EXPECT_EQ(RowText(25),
                                   text + std::string(72 - text.size(), ' ') + "[ENTER] ");
                         EXPECT_EQ(AttrAt(1, 25), 0x4F);
                         // The colour changes at the second part of the sentence: " 250 files
                         // match, " takes 18 columns, so "the first" starts in column 19.
                         EXPECT_EQ(AttrAt(19, 25), 0x4E);  // "the first 200 ..."
                         ExpectWindow(1, 1);
                         m.Type({key::Down});  // dismisses; does not move the bar
                       },
                       [&](TestMachine& m) {
                         EXPECT_EQ(TextAt(1, 25, 37), " Current working path is H:\\LIST\\*.* ");
                         ExpectWindow(1, 1);
                         m.Type({key::F2});
                       }});
  EXPECT_EQ(quelt::Browse(list), kBrowseDirectoryDialog);
  // The earlier steps are used up, so this run needs its own. Its first wait must already find the
  // path line on row 25, with no notice to dismiss.
  OnEachWait(machine, {[&](TestMachine& m) {
               EXPECT_EQ(TextAt(1, 25, 25), " Current working path is ");
               m.Type({key::F2});
             }});
  EXPECT_EQ(quelt::Browse(list), kBrowseDirectoryDialog);
  // The files left out are the last by name, S201 to S250.
  EXPECT_EQ(EntryFileName(list.Entry(200)), "S200.MOD");
}

// Rows 1-21 of two screens agree (rows 22 and 23 hold the running clock).
bool SameAboveTheClock(const Screen& a, const Screen& b) {
  // The offset of row 22, column 1 is also the number of bytes before it: 21 rows of 160 bytes,
  // 3360 in all. Rows 24 and 25 are not compared either.
  return std::memcmp(a.data(), b.data(), CellOffset(1, 22)) == 0;
}

TEST_F(BrowserTest, AMissingConfigFileIsRebuiltBehindTheDrawnListBeforeTheFirstKey) {
  MakeFiles(3);
  Browse({});
  // The reference screen comes from a run with the config file in place, so it shows what must be
  // back once the notice is gone.
  const Screen browsing = Snapshot();
  std::filesystem::remove(disk.Host("CFG/QUELT.CFG"));
  machine.Type({key::Down});  // typed before the notice: dropped
  OnEachWait(machine, {[&](TestMachine& m) {
                         EXPECT_EQ(TextAt(23, 17, 36), "Rebuilding missing QUELT.CFG file...");
                         EXPECT_EQ(TextAt(4, 6, 48), list.Entry(1));  // the list is drawn behind it
                         EXPECT_EQ(AttrAt(4, 6), 0x7F);
                         // The file is written only after the notice has been answered, so it must
                         // not exist yet.
                         EXPECT_FALSE(std::filesystem::exists(disk.Host("CFG/QUELT.CFG")));
                         m.Type({key::Space});  // the key is not passed on
                       },
                       [&](TestMachine& m) {
                         EXPECT_TRUE(SameAboveTheClock(Snapshot(), browsing));
                         m.Type({key::F2});
                       }});
  EXPECT_EQ(quelt::Browse(list), kBrowseDirectoryDialog);
  const std::string config = disk.ReadFile("CFG/QUELT.CFG");
  ASSERT_EQ(config.size(), 61u);
  // MakeFile fills files with x, so a zero here shows a newly written file. The first byte is the
  // length of the saved command line, so zero means an empty one.
  EXPECT_EQ(config[0], '\0');
  EXPECT_FALSE(IsTagged(list.Entry(1)));
  EXPECT_EQ(TaggedCount, 0);
  ExpectWindow(1, 1, 3);
}

TEST_F(BrowserTest, TheConfigFileIsCheckedAtEveryEntryAndAReadOnlyOnePasses) {
  MakeFiles(3);
  std::filesystem::permissions(disk.Host("CFG/QUELT.CFG"), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  Browse({});  // no notice: it would have dropped the F2 and waited
  // The content is still the x filling from SetUp, so the file was neither rebuilt nor rewritten.
  EXPECT_EQ(disk.ReadFile("CFG/QUELT.CFG"), std::string(61, 'x'));

  // Gone before the next entry: rebuilt then.
  std::filesystem::permissions(disk.Host("CFG/QUELT.CFG"), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  std::filesystem::remove(disk.Host("CFG/QUELT.CFG"));
  bool notice_shown = false;
  OnEachWait(machine, {[&](TestMachine& m) {
               notice_shown = TextAt(23, 17, 10) == "Rebuilding";
               // Enter answers the notice and F2, typed after the notice has dropped older keys,
               // ends the browser.
               m.Type({key::Enter, key::F2});
             }});
  EXPECT_EQ(quelt::Browse(list), kBrowseDirectoryDialog);
  EXPECT_TRUE(notice_shown);
  EXPECT_EQ(disk.ReadFile("CFG/QUELT.CFG").size(), 61u);
}

// Refuses the quit question in two ways, with Esc and by taking the second label, and expects the
// same screen after both, including the part the dialog covered.
TEST_F(BrowserTest, EscThenEscGivesTheScreenBackAndGoesOn) {
  MakeFiles(3);
  Browse({key::Down});
  const Screen before = Snapshot();
  struct Case {
    const char* name;
    std::vector<uint16_t> answer;
  };
  for (const Case& c : {Case{"Esc", {key::Esc}}, Case{"second choice", {key::Right, key::Enter}}}) {
    SCOPED_TRACE(c.name);
    // The new call starts on entry 1, so Down is needed to match the reference screen, which has
    // the bar on entry 2.
    machine.Type({key::Down, key::Esc});
    OnEachWait(machine, {[&](TestMachine& m) {
                 EXPECT_EQ(TextAt(30, 18, 12), "Quit QUELT? ");
                 for (uint16_t k : c.answer) m.Type({k});
                 // F2 is read by the browser only if the answer really closed the dialog and the
                 // browser went on.
                 m.Type({key::F2});
               }});
    EXPECT_EQ(quelt::Browse(list), kBrowseDirectoryDialog);
    EXPECT_TRUE(Snapshot() == before);  // the bar moved back onto entry 2 the same way
  }
}

TEST_F(BrowserTest, EscThenEnterQuitsWithTheDialogLeftOnTheScreen) {
  MakeFiles(3);
  machine.Type({key::Esc, key::Enter});
  EXPECT_EQ(quelt::Browse(list), kBrowseQuit);
  EXPECT_EQ(TextAt(23, 16, 16), "ESC Exit to DOS ");
  EXPECT_EQ(TextAt(30, 18, 21), "Quit QUELT?  Yes  No ");
  // "Quit QUELT? " takes columns 30-41, so the first label starts in column 42; 0x3F marks it as
  // the chosen one, which is why Enter alone quits.
  EXPECT_EQ(AttrAt(42, 18), 0x3F);
}

TEST_F(BrowserTest, F2AndF3EndTheBrowserAtOnce) {
  MakeFiles(3);
  machine.Type({key::F3});
  EXPECT_EQ(quelt::Browse(list), kBrowseFileMaskDialog);
  machine.Type({key::Down, key::F2});
  EXPECT_EQ(quelt::Browse(list), kBrowseDirectoryDialog);
}

TEST_F(BrowserTest, EnterPlaysTheHighlightedEntryFromACopy) {
  MakeFiles(5);
  machine.environment["COMSPEC"] = "C:\\BIN\\COMMAND.COM";
  machine.Type({key::Down, key::Down, key::Enter});
  OnEachWait(machine, {[&](TestMachine& m) {
               // This step runs at the first wait after the child has ended, since Enter was the
               // last key queued.
               ExpectWindow(1, 3, 5);  // back from playing, the bar is repainted where it was
               m.Type({key::F2});
             }});
  EXPECT_EQ(quelt::Browse(list), kBrowseDirectoryDialog);
  // This must be an ASSERT: the next check reads children[0], which does not exist if nothing was
  // started.
  ASSERT_EQ(machine.children.size(), 1u);
  EXPECT_NE(machine.children[0].tail.find("F03.MOD"), std::string::npos)
      << machine.children[0].tail;
}

TEST_F(BrowserTest, F4AndF5TagAndUntagEveryEntry) {
  // 20 entries are two more than the window shows, so the loops below also cover entries 19 and
  // 20, which are off the screen.
  MakeFiles(20);
  machine.Type({key::Down, key::F4});
  // F4 and F5 each put up a notice that takes a key, so each needs a step of its own for Enter
  // before the result can be checked.
  OnEachWait(machine, {[&](TestMachine& m) { m.Type({key::Enter}); },  // the notice
                       [&](TestMachine& m) {
                         EXPECT_EQ(TaggedCount, 20);
                         for (int i = 1; i <= 20; ++i) EXPECT_TRUE(IsTagged(list.Entry(i))) << i;
                         EXPECT_EQ(CharAt(10, 7), 0xFB);
                         EXPECT_EQ(AttrAt(10, 7), 0x7F);  // the bar's mark in the bar's colours
                         EXPECT_EQ(TextAt(66, 21, 3), "20 ");
                         m.Type({key::F5});
                       },
                       [&](TestMachine& m) { m.Type({key::Enter}); },
                       [&](TestMachine& m) {
                         EXPECT_EQ(TaggedCount, 0);
                         for (int i = 1; i <= 20; ++i) EXPECT_FALSE(IsTagged(list.Entry(i))) << i;
                         m.Type({key::F2});
                       }});
  EXPECT_EQ(quelt::Browse(list), kBrowseDirectoryDialog);
}

TEST_F(BrowserTest, F6DeletesTheTaggedFilesAndAsksForARebuild) {
  MakeFiles(3);
  machine.Type({key::Down, key::Space, key::F6, key::Enter});  // one tagged: asked once
  // No F2 is queued: the browser ends by itself after a deletion, and the code tells the caller
  // that the list no longer matches the directory.
  EXPECT_EQ(quelt::Browse(list), kBrowseRebuildAfterDeletion);
  EXPECT_FALSE(std::filesystem::exists(disk.Host("LIST/F02.MOD")));
  EXPECT_TRUE(std::filesystem::exists(disk.Host("LIST/F01.MOD")));
  EXPECT_TRUE(IsTagged(list.Entry(2)));  // the browser's list is not the one that was killed
}

}  // namespace
}  // namespace quelt
