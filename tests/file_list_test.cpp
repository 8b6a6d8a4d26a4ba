/*
 * Checks how a directory becomes the browser's file list: scanning, formatting, sorting, tagging
 * and the screen rows touched on the way. Most tests put files on a scratch disk, set WorkDir and
 * FileMask, call ScanDirectory and compare the list's entries and screen memory with literal text.
 * The others call NameGreater, SortEntries, FormatDisplayLine or CountTagged directly on hand-made
 * input. An entry is one fixed-width string, so number, tag mark, name, size and date are all
 * found by position. WorkDir, FileMask and TaggedCount are globals shared between tests, which is
 * why the fixture sets them before each of its tests.
 */
#include "filelist/file_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "filelist/scan_directory.h"
#include "machine/console.h"
#include "state/globals.h"
#include "support/shell_fixture.h"
#include "support/test_machine.h"

namespace quelt {
namespace {

using testing::AttrAt;
using testing::CharAt;
using testing::RowText;
using testing::ScratchDisk;
using testing::TestMachine;
using testing::TextAt;

// A display line assembled from its fields, each given at its full width.
std::string Line(std::string_view number_and_mark, std::string_view name, std::string_view size,
                 std::string_view date, std::string_view time) {
  // Positions in these comments count from 1 and string indexes from 0, so position 23, where the
  // size starts, is substr(22). The widths 1+7+12+2+9+8+2+7 add up to 48; a field passed too short
  // shifts everything after it.
  std::string line = " ";
  line += number_and_mark;  // positions 2-8
  line += name;             // 9-20
  line += "  ";             // 21-22
  line += size;             // 23-31
  line += date;             // 32-39
  line += "  ";             // 40-41
  line += time;             // 42-48
  return line;
}

// Gives each test a directory LIST, reached as H:\LIST, a machine whose screen memory can be read
// back, and a fresh list. A test that needs another mask or directory changes the global after
// SetUp.
class ScanDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    disk.Enter("LIST");
    WorkDir = "H:\\LIST";
    FileMask = "*.*";
    TaggedCount = 0;
  }
  // The defaults serve tests that look only at names or counts; tests of the size, date or time
  // columns pass their own values.
  void MakeFile(const std::string& name, size_t size = 1, int year = 2020, int month = 1,
                int day = 1, int hour = 12, int minute = 0) {
    disk.MakeFile("LIST/" + name, size, year, month, day, hour, minute);
  }
  // Fills rows 6-23 with marks so that clearing shows.
  static void PaintListRows() {
    for (int row = 6; row <= 23; ++row)
      for (int column = 1; column <= 80; ++column) {
        // A cell is two bytes, the character and then its attribute. Both are set to values that a
        // cleared cell, a blank on 0x10, does not have.
        ScreenMemory[CellOffset(column, row)] = 'X';
        ScreenMemory[CellOffset(column, row) + 1] = 0x4E;
      }
  }

  ScratchDisk disk;
  TestMachine machine;
  FileList list;
};

TEST_F(ScanDirectoryTest, FormatsEveryFieldOfTheDisplayLine) {
  // The times cover the edges of the 12-hour clock: 23:59 is 11:59P, 0:05 is 12:05A, 12:30 stays
  // 12:30P and 13:01 becomes 01:01P. The files are made out of name order, so the entry numbers
  // also show that numbering follows sorting.
  MakeFile("Q", 0, 1999, 12, 31, 23, 59);
  MakeFile("EARLY.MOD", 4711, 2005, 3, 7, 0, 5);
  MakeFile("NOON.XM", 98765, 2025, 6, 15, 12, 30);
  MakeFile("MORNING.S3M", 42, 1980, 1, 1, 1, 0);
  // A size of nine digits or more would run into the date: it is shown in K,
  // from all 64 bits of the size (10 GB, sparse).
  disk.MakeFile("LIST/HUGE.IT", 0);
  ASSERT_EQ(truncate(disk.Host("LIST/HUGE.IT").c_str(), 10'000'000'000), 0);
  // The time is set after truncate, because changing the size also changes the file's modification
  // time. 10,000,000,000 / 1024 is exactly 9765625, hence 9765625K below.
  disk.SetTime("LIST/HUGE.IT", 2019, 10, 9, 13, 1, 0);

  ScanDirectory(list);

  ASSERT_EQ(list.Count, 5);
  EXPECT_EQ(list.Entry(1), Line("1.     ", "EARLY.MOD   ", "4711     ", "03-07-05", "12:05A "));
  EXPECT_EQ(list.Entry(2), Line("2.     ", "HUGE.IT     ", "9765625K ", "10-09-19", "01:01P "));
  EXPECT_EQ(list.Entry(3), Line("3.     ", "MORNING.S3M ", "42       ", "01-01-80", "01:00A "));
  EXPECT_EQ(list.Entry(4), Line("4.     ", "NOON.XM     ", "98765    ", "06-15-25", "12:30P "));
  EXPECT_EQ(list.Entry(5), Line("5.     ", "Q           ", "0        ", "12-31-99", "11:59P "));
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(list.Entry(i).size(), 48u) << i;
}

TEST_F(ScanDirectoryTest, HostNamesThatAreNotDosNamesAreListedWithTheirOwnSizes) {
  MakeFile("lower.mod", 55, 2001, 2, 3, 4, 5);
  MakeFile("a rather long name.module", 77, 2002, 3, 4, 5, 6);
  ScanDirectory(list);
  ASSERT_EQ(list.Count, 2);
  // The alias of the long name and the capitals of the short one.
  EXPECT_NE(EntryFileName(list.Entry(1)).find('~'), std::string::npos) << list.Entry(1);
  // From index 22 on come size, date and time, so the check does not depend on how the alias is
  // spelled.
  EXPECT_EQ(list.Entry(1).substr(22), "77       03-04-02  05:06A ");
  EXPECT_EQ(EntryFileName(list.Entry(2)), "LOWER.MOD");
  EXPECT_EQ(list.Entry(2).substr(22), "55       02-03-01  04:05A ");
}

TEST_F(ScanDirectoryTest, NumbersOfTwoAndThreeDigitsKeepTheMarkAndNameInPlace) {
  // Three-digit names make name order equal numeric order, so entry i must be file i. The number
  // field is seven wide: "123." takes positions 2-5 and still leaves position 7 free for the tag
  // mark.
  for (int i = 1; i <= 123; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%03d.MOD", i);
    MakeFile(name);
  }
  ScanDirectory(list);
  ASSERT_EQ(list.Count, 123);
  EXPECT_EQ(list.Entry(7).substr(0, 20), " 7.     F007.MOD    ");
  EXPECT_EQ(list.Entry(42).substr(0, 20), " 42.    F042.MOD    ");
  EXPECT_EQ(list.Entry(123).substr(0, 20), " 123.   F123.MOD    ");
  EXPECT_EQ(EntryFileName(list.Entry(123)), "F123.MOD");
}

TEST_F(ScanDirectoryTest, SortsByUnsignedCodesWithTheShorterPrefixFirst) {
  // The dot takes part in the comparison as an ordinary character: '.' (0x2E) is below 'A' (0x41),
  // so A.MOD comes before AA, and plain A, a prefix of both, comes before either.
  for (const char* name : {"AB.MOD", "B", "A.MOD", "A", "1.MOD", "AA"}) MakeFile(name);
  ScanDirectory(list);
  std::vector<std::string> names;
  for (int i = 1; i <= list.Count; ++i) names.push_back(EntryFileName(list.Entry(i)));
  EXPECT_EQ(names, (std::vector<std::string>{"1.MOD", "A", "A.MOD", "AA", "AB.MOD", "B"}));
}

TEST(NameOrder, ComparesCodesAsUnsignedAndPrefixesFirst) {
  struct Case {
    std::string a, b;
    bool greater;
  };
  // With a signed char, 0x81 would be negative and sort before 'Z'; as unsigned it is 129 against
  // 90. Equal names give false, so the order is strict, and "a" above "Z" shows that case is not
  // folded.
  const Case cases[] = {
      {"AB.MOD", "A.MOD", true},    {"A.MOD", "AB.MOD", false}, {"A.MOD", "A", true},
      {"A", "A.MOD", false},        {"A", "A", false},          {"\x81.MOD", "Z.MOD", true},
      {"Z.MOD", "\x81.MOD", false}, {"a", "Z", true},           {"", "A", false},
  };
  for (const Case& c : cases) EXPECT_EQ(NameGreater(c.a, c.b), c.greater) << c.a << " / " << c.b;
}

TEST(SortEntries, OrdersAnyPermutationAndTouchesNoSlotBehindCount) {
  FileList list;
  const std::vector<std::string> sorted = {"A", "A.MOD", "AB", "B.XM", "\x80", "\xE1"};
  std::vector<std::string> names = sorted;
  std::reverse(names.begin(), names.end());
  // Reversing and then rotating by two gives B.XM, AB, A.MOD, A, 0xE1, 0x80, which is neither
  // ascending nor simply descending.
  std::rotate(names.begin(), names.begin() + 2, names.end());
  for (size_t i = 0; i < names.size(); ++i) list.Entries[i] = names[i];
  // '0' sorts below each of the real names, so a sort that reached one slot too far would pull
  // this entry to the front.
  list.Entries[names.size()] = "0STALE";
  list.Count = static_cast<uint8_t>(names.size());
  SortEntries(list);
  for (size_t i = 0; i < sorted.size(); ++i) EXPECT_EQ(list.Entries[i], sorted[i]) << i;
  EXPECT_EQ(list.Entries[names.size()], "0STALE");
}

TEST(FormatDisplayLine, AVanishedFileShowsNoSizeDateOrTime) {
  SearchRec other;
  other.name = "OTHER.MOD";
  other.size = 999;
  other.time = PackTime(DateTimeRec{1999, 12, 31, 23, 59, 0});
  // A complete line is formatted first, so that a size or date carried over from one call to the
  // next would show up in the line without a record.
  const ListEntry before = FormatDisplayLine(1, "OTHER.MOD", &other);
  ASSERT_EQ(before.substr(22), "999      12-31-99  11:59P ");
  const ListEntry gone = FormatDisplayLine(2, "GONE.MOD", nullptr);
  EXPECT_EQ(gone, Line("2.     ", "GONE.MOD    ", "         ", "        ", "       "));
}

// The size column (positions 23-31) keeps a blank before the date: a size of
// eight digits is shown in bytes, a longer one in the smallest unit (K, M, G,
// ..., powers of 1024 rounded up) that fits, whatever its 64 bits hold.
TEST(FormatDisplayLine, SizesThatDoNotFitTheirColumnAreShownInUnits) {
  struct Case {
    uint64_t size;
    const char* column;
  };
  // The unit letter takes one of the eight usable characters, leaving seven digits. 100,000,000 /
  // 1024 is 97656.25, rounded up to 97657K. 10,239,998,977 is one byte more than 9,999,999K;
  // rounding up gives 10000000K, which is too wide, so it moves on to 9766M. The last case is the
  // largest 64-bit value, where rounding up by adding to the size first would wrap round to a
  // small number.
  for (Case k : std::vector<Case>{{0, "0        "},
                                  {99'999'999, "99999999 "},
                                  {100'000'000, "97657K   "},
                                  {102'400'000, "100000K  "},
                                  {4'294'967'295, "4194304K "},
                                  {4'294'967'296, "4194304K "},
                                  {10'000'000'000, "9765625K "},
                                  {10'239'998'977, "9766M    "},
                                  {10'000'000'000'000, "9536744M "},
                                  {uint64_t{1} << 53, "8388608G "},
                                  {(uint64_t{1} << 63) - 1, "8388608T "},
                                  {~uint64_t{0}, "16384P   "}}) {
    SCOPED_TRACE(k.size);
    SearchRec found;
    found.name = "BIG.WAV";
    found.size = k.size;
    found.time = PackTime(DateTimeRec{2026, 12, 22, 9, 30, 0});
    const ListEntry line = FormatDisplayLine(1, "BIG.WAV", &found);
    EXPECT_EQ(line, Line("1.     ", "BIG.WAV     ", k.column, "12-22-26", "09:30A "));
  }
}

// Positions 38-39 hold the last two digits of the year, over the whole range of
// DOS file dates; the date keeps its eight characters and the spaces after it.
TEST(FormatDisplayLine, YearIsItsLastTwoDigits) {
  struct Case {
    int year;
    const char* date;
  };
  // 1980 and 2107 are the ends of the range, as a DOS date keeps the year in seven bits counted
  // from 1980. Years such as 2000 and 2009 need their leading zero to keep the column two wide.
  for (Case k : std::vector<Case>{{1980, "12-22-80"},
                                  {1999, "12-22-99"},
                                  {2000, "12-22-00"},
                                  {2009, "12-22-09"},
                                  {2010, "12-22-10"},
                                  {2020, "12-22-20"},
                                  {2026, "12-22-26"},
                                  {2107, "12-22-07"}}) {
    SCOPED_TRACE(k.year);
    SearchRec found;
    found.name = "SONG.MOD";
    found.size = 1;
    found.time = PackTime(DateTimeRec{k.year, 12, 22, 9, 30, 0});
    const ListEntry line = FormatDisplayLine(1, "SONG.MOD", &found);
    ASSERT_EQ(line.size(), kDisplayLineLength);
    EXPECT_EQ(line.substr(31, 8), k.date);       // positions 32-39
    EXPECT_EQ(line.substr(39, 9), "  09:30A ");  // positions 40-48 unmoved
  }
}

TEST_F(ScanDirectoryTest, WritesTheSortingMessageInRedWithTheCountInYellow) {
  ShowSortingMessage(200);
  EXPECT_EQ(RowText(25), " Sorting 200 files..." + std::string(59, ' '));
  for (int column = 1; column <= 80; ++column) {
    // A blank and "Sorting " fill columns 1-9, so the three digits of 200 stand in columns 10-12.
    // Both attributes have the red background; only the foreground differs, yellow (E) against
    // white (F).
    const uint8_t expected = column >= 10 && column <= 12 ? 0x4E : 0x4F;
    EXPECT_EQ(AttrAt(column, 25), expected) << column;
  }
}

// The sorting message goes to screen memory; a scan still busy after a short
// moment shows the screen once, with the message on row 25, while a quick scan
// shows nothing. Each clock read costs the given virtual time on this machine.
TEST_F(ScanDirectoryTest, ASlowScanShowsTheSortingMessageOnce) {
  struct Case {
    uint64_t step_us;  // virtual time of one step of the scan
    int shown;         // presents during the scan
  };
  for (int i = 0; i < 40; ++i) MakeFile("SONG" + std::to_string(i) + ".MOD");
  for (Case k : std::vector<Case>{{0, 0}, {1000, 0}, {10'000, 1}, {200'000, 1}}) {
    SCOPED_TRACE(k.step_us);
    std::vector<std::string> rows_shown;
    machine.presents = 0;
    // Row 25 is copied at the moment of each present, because the scan replaces the message with
    // the path line before it returns.
    machine.on_present = [&](TestMachine&) { rows_shown.push_back(RowText(25)); };
    machine.clock_read_cost_us = k.step_us;
    const uint64_t start_us = machine.NowUs();
    ScanDirectory(list);
    const uint64_t took_us = machine.NowUs() - start_us;
    machine.clock_read_cost_us = 0;
    // The callback refers to rows_shown, which ends with this round of the loop, so it must not
    // stay installed.
    machine.on_present = nullptr;

    ASSERT_EQ(list.Count, 40);
    EXPECT_EQ(machine.presents, k.shown);
    ASSERT_EQ(rows_shown.size(), static_cast<size_t>(k.shown));
    for (const std::string& row : rows_shown)
      EXPECT_EQ(row, " Sorting 40 files..." + std::string(60, ' '));
    if (k.shown == 0) {
      // Confirms that the scan really took little virtual time; without this, a slow scan that
      // failed to present would pass as a quick one.
      EXPECT_LT(took_us, 150'000u);  // it was quick
    }
    EXPECT_EQ(TextAt(1, 25, 25), " Current working path is ");  // replaced at the end
  }
}

// Over 200 matches: every match is counted and the 200 first by name are listed,
// whatever order the directory gives them in; the browser is left to tell the
// user (MatchedUntold) exactly when some were left out.
TEST_F(ScanDirectoryTest, KeepsThe200FirstByNameAndCountsEveryMatch) {
  for (int files : {200, 201, 250}) {
    SCOPED_TRACE(files);
    // Starting from an empty directory makes the creation order that of this round alone.
    std::filesystem::remove_all(disk.Host("LIST"));
    disk.Enter("LIST");
    // Made in a scrambled order, so neither creation nor hash order is name order.
    for (int i = 0; i < files; ++i) {
      char name[16];
      // 37 shares no factor with 200, 201 or 250, so i * 37 modulo files takes each value once and
      // the names run from S001 to the file count without gaps. With 200 files the first ones made
      // are S001, S038 and S075.
      std::snprintf(name, sizeof name, "S%03d.MOD", (i * 37) % files + 1);
      MakeFile(name);
    }
    MakeFile("S999.TXT");  // does not match

    FileMask = "*.MOD";
    ScanDirectory(list);
    FileMask = "*.*";

    ASSERT_EQ(list.Count, 200);
    // Count stops at 200 while Matched goes on; exactly 200 matches leave nothing out, so
    // MatchedUntold must still be false there.
    EXPECT_EQ(list.Matched, static_cast<uint32_t>(files));
    EXPECT_EQ(list.MatchedUntold, files > 200);
    for (int i = 1; i <= 200; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "S%03d.MOD", i);
      ASSERT_EQ(EntryFileName(list.Entry(i)), name) << i;
    }
    // The total on screen is the number listed, even when 250 files matched.
    EXPECT_EQ(TextAt(65, 20, 5), "200  ");
  }
}

TEST_F(ScanDirectoryTest, ClearsTheRowsUnderSeventeenEntriesOnly) {
  struct Case {
    int files;
    int first_cleared_row;  // 24: nothing cleared
  };
  // Rows 6-23 hold 18 entries, so clearing starts at row 6 + files: one file gives row 7, 17 files
  // give row 23, and from 18 on no row is left over.
  for (Case c : {Case{0, 6}, Case{1, 7}, Case{17, 23}, Case{18, 24}, Case{19, 24}}) {
    std::filesystem::remove_all(disk.Host("LIST"));
    disk.Enter("LIST");
    for (int i = 0; i < c.files; ++i) MakeFile("F" + std::to_string(100 + i));
    PaintListRows();
    ScanDirectory(list);
    ASSERT_EQ(list.Count, c.files);
    for (int row = 6; row <= 23; ++row) {
      const bool cleared = row >= c.first_cleared_row;
      SCOPED_TRACE(::testing::Message() << c.files << " files, row " << row);
      // Rows that belong to entries keep their X, since the scan itself does not draw the entries;
      // it only blanks the rows below them.
      EXPECT_EQ(TextAt(3, row, 49), std::string(49, cleared ? ' ' : 'X'));
      EXPECT_EQ(AttrAt(3, row), cleared ? 0x10 : 0x4E);
      EXPECT_EQ(AttrAt(51, row), cleared ? 0x10 : 0x4E);
      EXPECT_EQ(CharAt(2, row), 'X');  // columns 3-51 only
      EXPECT_EQ(CharAt(52, row), 'X');
    }
  }
}

TEST_F(ScanDirectoryTest, EndsWithTheCountsAndThePathLine) {
  MakeFile("ONE.MOD");
  MakeFile("TWO.MOD");
  // A value that no tag in the list accounts for shows that the scan displays TaggedCount as it
  // finds it and neither resets nor recomputes it.
  TaggedCount = 7;
  ScanDirectory(list);
  EXPECT_EQ(TaggedCount, 7);  // the caller recounts
  EXPECT_EQ(TextAt(65, 20, 3), "2  ");
  EXPECT_EQ(TextAt(66, 21, 3), "7  ");
  EXPECT_EQ(RowText(25), " Current working path is H:\\LIST\\*.*" + std::string(44, ' '));
  EXPECT_EQ(AttrAt(80, 25), 0x3F);
}

TEST_F(ScanDirectoryTest, ListsOnlyOrdinaryFilesMatchingTheMask) {
  MakeFile("SONG.MOD");
  MakeFile("SONG.XM");
  MakeFile("READ.MOD");
  // Without the owner's write permission the file counts as read-only on the DOS side, and it must
  // still be listed. The directory below matches the mask too and must be left out.
  std::filesystem::permissions(disk.Host("LIST/READ.MOD"), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  disk.MakeDir("LIST/DIR.MOD");
  FileMask = "*.MOD";
  ScanDirectory(list);
  ASSERT_EQ(list.Count, 2);
  EXPECT_EQ(EntryFileName(list.Entry(1)), "READ.MOD");
  EXPECT_EQ(EntryFileName(list.Entry(2)), "SONG.MOD");
}

TEST_F(ScanDirectoryTest, AMissingDirectoryGivesAnEmptyList) {
  MakeFile("SONG.MOD");
  WorkDir = "H:\\NOWHERE";
  // The rows are painted first because an empty result must still wipe what an earlier list left
  // on the screen.
  PaintListRows();
  ScanDirectory(list);
  EXPECT_EQ(list.Count, 0);
  EXPECT_EQ(TextAt(3, 6, 49), std::string(49, ' '));
  EXPECT_EQ(TextAt(65, 20, 3), "0  ");
}

TEST_F(ScanDirectoryTest, RebuildingClearsTagsAndKeepsTheGeometry) {
  MakeFile("A.MOD");
  MakeFile("B.MOD");
  // Arbitrary values for the fields that the scan must leave alone, so a rebuild that reset the
  // whole list would be noticed.
  list.Column = 9;
  list.TopRow = 3;
  list.VisibleRows = 2;
  list.HighlightAttr = 0x70;
  list.NormalAttr = 0x07;
  ScanDirectory(list);
  SetTag(list.Entry(1), true);
  SetTag(list.Entry(2), true);
  CountTagged(list);
  EXPECT_EQ(TaggedCount, 2);
  // A tag exists only as a character inside the entry's text, so formatting the lines anew drops
  // it. TaggedCount keeps its old value until CountTagged runs again below.
  ScanDirectory(list);
  EXPECT_FALSE(IsTagged(list.Entry(1)));
  EXPECT_FALSE(IsTagged(list.Entry(2)));
  EXPECT_EQ(list.Column, 9);
  EXPECT_EQ(list.TopRow, 3);
  EXPECT_EQ(list.VisibleRows, 2);
  EXPECT_EQ(list.HighlightAttr, 0x70);
  EXPECT_EQ(list.NormalAttr, 0x07);
  CountTagged(list);
  EXPECT_EQ(TaggedCount, 0);
}

TEST(ListEntry, TagMarkAndNameByPosition) {
  ListEntry entry = Line("12.    ", "SONG.MOD    ", "1        ", "01-01-20", "12:00P ");
  EXPECT_FALSE(IsTagged(entry));
  SetTag(entry, true);
  // Index 6 is position 7, the mark's place. The cast is needed because a plain char may be
  // signed, and 0xFB would then compare as a negative number.
  EXPECT_EQ(static_cast<uint8_t>(entry[6]), 0xFB);
  EXPECT_TRUE(IsTagged(entry));
  EXPECT_EQ(entry.size(), 48u);
  SetTag(entry, false);
  EXPECT_EQ(entry[6], ' ');
  EXPECT_EQ(EntryFileName(entry), "SONG.MOD");
  // A twelve-character name fills its field with no blank inside it to end at, so the name has to
  // be cut off by width.
  EXPECT_EQ(EntryFileName(Line("1.     ", "ABCDEFGH.XYZ", "1        ", "", "")), "ABCDEFGH.XYZ");
}

TEST(CountTagged, CountsTheMarksOfTheValidEntriesOnly) {
  FileList list;
  for (int i = 1; i <= 5; ++i) list.Entry(i) = Line("1.     ", "X           ", "", "", "");
  SetTag(list.Entry(2), true);
  SetTag(list.Entry(4), true);
  SetTag(list.Entry(5), true);  // behind Count: not counted
  list.Count = 4;
  CountTagged(list);
  // No fixture resets TaggedCount here, so this holds after other tests only because CountTagged
  // sets the total instead of adding to it.
  EXPECT_EQ(TaggedCount, 2);
}

}  // namespace
}  // namespace quelt
