// F4, F5 and F6: tag all and untag all with their notices, and the deletion of
// the tagged files with its questions and its error line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "actions/actions.h"
#include "dos/dos.h"
#include "filelist/file_list.h"
#include "filelist/scan_directory.h"
#include "machine/console.h"
#include "state/globals.h"
#include "support/actions_fixture.h"
#include "support/replaced_files.h"
#include "support/shell_fixture.h"
#include "support/test_machine.h"

namespace quelt {
namespace {

namespace fs = std::filesystem;
namespace key = testing::key;
using testing::AttrAt;
using testing::CellsChanged;
using testing::CharAt;
using testing::CopyScreen;
using testing::ExpectBlank;
using testing::ExpectCell;
using testing::ExpectMarkup;
using testing::ExpectPanel;
using testing::ExpectText;
using testing::FillPattern;
using testing::ScratchDisk;
using testing::Script;
using testing::TestMachine;

// A list of the given names, untagged, shown in its window the way the browser
// shows it: the window rows in NormalAttr and the bar row in HighlightAttr.
FileList MakeList(const std::vector<std::string>& names, int bar_row = 1) {
  FileList list;
  list.Count = static_cast<uint8_t>(names.size());
  for (int i = 1; i <= list.Count; ++i)
    list.Entry(i) = FormatDisplayLine(i, names[static_cast<size_t>(i - 1)], nullptr);
  // The window shows at most 18 rows, so 25 names give 18 drawn rows and leave entries 19 to 25 in
  // the list alone. The tests of the part below the window rest on this.
  list.VisibleRows = static_cast<uint8_t>(std::min<int>(list.Count, 18));
  for (int r = 1; r <= list.VisibleRows; ++r) {
    MoveCursor(list.Column, list.TopRow + r - 1);
    CurrentAttr = r == bar_row ? list.HighlightAttr : list.NormalAttr;
    WriteText(list.Entry(r));
  }
  return list;
}

// Yields SONG1.MOD, SONG2.MOD and so on, counting from 1 as the list's entries do, so entry i is
// SONGi.MOD. A count of 0 gives an empty vector.
std::vector<std::string> Names(int count) {
  std::vector<std::string> names;
  for (int i = 1; i <= count; ++i) names.push_back("SONG" + std::to_string(i) + ".MOD");
  return names;
}

// --- TagAll and UntagAll ---------------------------------------------------------------

TEST(TagAll, MarksEveryEntryRedrawsTheMarkCellsAndShowsTheNotice) {
  TestMachine machine;
  FillPattern();
  TaggedCount = 0;
  FileList list = MakeList(Names(3), 2);
  // Copied after the pattern and the list are drawn, so that the later count of changed cells
  // covers what TagAll leaves behind and not the drawing of the list itself.
  const auto before = CopyScreen();
  machine.Type({key::Char('x')});  // typed ahead: the notice does not take it
  // The script has to be set up before TagAll is called, because the notice waits for a key inside
  // that call and the check must run while the notice is still on the screen.
  Script script(machine);
  script.Then(
      [] {
        ExpectPanel(17, 15, 63, 19);
        ExpectMarkup(20, 16, "||1EF4 ||17Tag all : All files have been tagged.");
        ExpectMarkup(20, 18, "||17                [||1EAny Key||17]");
        EXPECT_EQ(CharAt(36, 18), '[');
        EXPECT_EQ(CharAt(44, 18), ']');
        ExpectBlank(19, 17, 43);
        // The marks are drawn before the notice comes up.
        ExpectCell(10, 6, 0xFB, 0x1F);
        ExpectCell(10, 7, 0xFB, 0x7F);
        ExpectCell(10, 8, 0xFB, 0x1F);
      },
      {key::Enter});
  // The second argument is the bar's row in the window. The mark in that row has to keep the bar's
  // attribute 0x7F, while the other rows get 0x1F: with row 2 the bar's mark is at screen row 7.
  TagAll(list, 2);
  EXPECT_TRUE(script.Done());
  for (int i = 1; i <= 3; ++i) EXPECT_TRUE(IsTagged(list.Entry(i))) << i;
  EXPECT_EQ(TaggedCount, 3);
  // Only the three mark cells and the two counts changed.
  ExpectCell(10, 6, 0xFB, 0x1F);
  ExpectCell(10, 7, 0xFB, 0x7F);
  ExpectCell(10, 8, 0xFB, 0x1F);
  ExpectText(65, 20, "3  ", 0x1F);
  ExpectText(66, 21, "3  ", 0x1F);
  // Three mark cells and two counts of three cells each ("3" and two blanks) make 9. Any cell of
  // the notice that was not given back would raise the number.
  EXPECT_EQ(CellsChanged(before), 3 + 6);
}

TEST(TagAll, TagsEntriesBelowTheWindowToo) {
  TestMachine machine;
  FileList list = MakeList(Names(25), 18);
  Script script(machine);
  // This notice is closed with F1, the other two with Enter and Esc, so between them the tests
  // cover different kinds of key for "Any Key".
  script.Then({key::F1});
  TagAll(list, 18);
  EXPECT_TRUE(script.Done());
  for (int i = 1; i <= 25; ++i) EXPECT_TRUE(IsTagged(list.Entry(i))) << i;
  EXPECT_EQ(TaggedCount, 25);
  for (int row = 6; row <= 22; ++row) ExpectCell(10, row, 0xFB, 0x1F);
  ExpectCell(10, 23, 0xFB, 0x7F);
  ExpectCell(10, 24, ' ', 0x07);  // nothing below the window
  // The number is followed by two blanks, which wipe digits left from a longer number. Row 20 has
  // the number of files and row 21 the number tagged; they differ in the UntagAll test, which
  // expects 25 and 0.
  ExpectText(65, 20, "25  ", 0x1F);
  ExpectText(66, 21, "25  ", 0x1F);
}

TEST(UntagAll, ClearsEveryMarkAndShowsTheNotice) {
  TestMachine machine;
  FillPattern();
  FileList list = MakeList(Names(25), 1);
  for (int i = 1; i <= 25; ++i) SetTag(list.Entry(i), true);
  TaggedCount = 25;
  // SetTag changes the entry's text and not the screen, and the list was drawn before the tags
  // were set. The marks are therefore put into the 18 window rows by hand, character byte only, so
  // that UntagAll has something to clear and the attributes stay as drawn.
  for (int row = 6; row <= 23; ++row) ScreenMemory[CellOffset(10, row)] = 0xFB;
  Script script(machine);
  script.Then(
      [] {
        ExpectPanel(15, 15, 65, 19);
        ExpectMarkup(18, 16, "||1EF5 ||17Untag all : All files have been untagged.");
        ExpectMarkup(18, 18, "||17                  [||1EAny Key||17]");
        EXPECT_EQ(CharAt(36, 18), '[');
        EXPECT_EQ(CharAt(44, 18), ']');
      },
      {key::Esc});
  UntagAll(list, 1);
  EXPECT_TRUE(script.Done());
  for (int i = 1; i <= 25; ++i) EXPECT_FALSE(IsTagged(list.Entry(i))) << i;
  EXPECT_EQ(TaggedCount, 0);
  ExpectCell(10, 6, ' ', 0x7F);
  for (int row = 7; row <= 23; ++row) ExpectCell(10, row, ' ', 0x1F);
  ExpectText(65, 20, "25  ", 0x1F);
  ExpectText(66, 21, "0  ", 0x1F);
}

// --- KillTagged ---------------------------------------------------------------------------

class KillTaggedTest : public ::testing::Test {
 protected:
  // The current directory and WorkDir must both be MUSIC when a test begins, since the listed
  // names carry no path. The globals are assigned anew for each test, so nothing left by an
  // earlier one counts.
  void SetUp() override {
    disk_.MakeDir("START");
    disk_.Enter("MUSIC");
    StartDir = "H:\\START";
    WorkDir = GetCurrentDir();
    ASSERT_EQ(WorkDir, "H:\\MUSIC");
    FileMask = "*.*";
  }

  // The files of MUSIC, listed, with the given entries tagged.
  FileList ListOf(const std::vector<std::string>& names, const std::vector<int>& tagged) {
    // The files are real ones of 10 bytes on the scratch disk. The numbers in tagged are 1-based
    // entries, not indices into names.
    for (const std::string& name : names) disk_.MakeFile("MUSIC/" + name, 10);
    FileList list = MakeList(names);
    for (int i : tagged) SetTag(list.Entry(i), true);
    // Brings TaggedCount into line with the marks just set. A single tagged file gets its own
    // question at once, while several get "Confirm each file?" first, so the scripts depend on how
    // many are tagged.
    CountTagged(list);
    return list;
  }
  // Looks at the host's file system directly, so the answer does not pass through the DOS calls
  // that the deletion itself uses.
  bool Exists(const std::string& name) const { return fs::exists(disk_.Host("MUSIC/" + name)); }

  TestMachine machine_;
  ScratchDisk disk_;
};

// The per-file question: the panel's rows blanked, the name centred on column
// 40 of row 16, "Kill file?" and the selector on row 18.
void ExpectKillFileQuestion(const std::string& name) {
  ExpectPanel(20, 15, 60, 19);
  // Integer division decides where names of odd length go: B.MOD has 5 characters, 40 - 2 = 38, so
  // it fills columns 38 to 42. A 12-character name starts at 40 - 6 = 34 and ends at 45.
  const int at = 40 - static_cast<int>(name.size()) / 2;
  for (int c = 23; c <= 56; ++c) {
    if (c >= at && c < at + static_cast<int>(name.size())) continue;
    ExpectCell(c, 16, ' ', 0x10);
  }
  ExpectText(at, 16, name, 0x1E);
  // The pieces of row 18 join without a gap from column 23 to 56: 7 blanks, 10 characters of
  // question, 1 blank, 5 for Yes, 4 for No and 7 blanks. Yes carries the selected attribute 0x3F,
  // so Enter alone deletes.
  ExpectText(23, 18, "       ", 0x10);
  ExpectText(30, 18, "Kill file?", 0x1F);
  ExpectText(40, 18, " ", 0x10);
  ExpectText(41, 18, " Yes ", 0x3F);
  ExpectText(46, 18, " No ", 0x1F);
  ExpectText(50, 18, "       ", 0x10);
}

TEST_F(KillTaggedTest, OneTaggedFileIsAskedAboutAtOnce) {
  FileList list = ListOf({"A.MOD", "B.MOD", "C.MOD"}, {2});
  FillPattern();
  const auto before = CopyScreen();
  Script script(machine_);
  script.Then([] { ExpectKillFileQuestion("B.MOD"); }, {key::Enter});
  EXPECT_TRUE(KillTagged(list));
  EXPECT_TRUE(script.Done());
  EXPECT_TRUE(Exists("A.MOD"));
  EXPECT_FALSE(Exists("B.MOD"));
  EXPECT_TRUE(Exists("C.MOD"));
  // The pattern was laid over the whole screen before the copy, so zero changes means that the
  // panel put back what it had covered.
  EXPECT_EQ(CellsChanged(before), 0);
  EXPECT_TRUE(IsTagged(list.Entry(2)));  // the caller's list is not touched
}

TEST_F(KillTaggedTest, TwelveCharacterNameIsWrittenFromColumn34) {
  FileList list = ListOf({"ABCDEFGH.MOD"}, {1});
  Script script(machine_);
  script.Then(
      [] {
        ExpectKillFileQuestion("ABCDEFGH.MOD");
        EXPECT_EQ(CharAt(34, 16), 'A');
      },
      {key::Right, key::Enter});
  // The result tells whether at least one file was deleted. Here the single question was answered
  // with No, so it is false.
  EXPECT_FALSE(KillTagged(list));
  EXPECT_TRUE(script.Done());
  EXPECT_TRUE(Exists("ABCDEFGH.MOD"));
}

TEST_F(KillTaggedTest, ConfirmEachFileAsksPerFileAndNoOrEscSkipsOnlyThatFile) {
  FileList list = ListOf({"A.MOD", "B.MOD", "C.MOD", "D.MOD", "E.MOD"}, {1, 2, 4, 5});
  Script script(machine_);
  script
      .Then(
          [] {
            ExpectPanel(20, 15, 60, 19);
            ExpectMarkup(23, 16, "||1EF6 ||17Kill tagged : Kill tagged files");
            ExpectText(26, 18, "Confirm each file?", 0x1F);
            ExpectText(45, 18, " Yes ", 0x3F);
            ExpectText(50, 18, " No ", 0x1F);
            ExpectBlank(54, 18, 5);
          },
          {key::Enter})
      .Then([] { ExpectKillFileQuestion("A.MOD"); }, {key::Enter})
      .Then([] { ExpectKillFileQuestion("B.MOD"); }, {key::Right, key::Enter})
      .Then([] { ExpectKillFileQuestion("D.MOD"); }, {key::Esc})
      .Then([] { ExpectKillFileQuestion("E.MOD"); }, {key::Left, key::Right, key::Enter});
  // A goes by Enter, B stays by No, D stays by Esc. For E, Left moves from Yes round to No and
  // Right moves back to Yes, so it goes. C was never tagged and gets no question. Two deletions
  // make the result true.
  EXPECT_TRUE(KillTagged(list));
  EXPECT_TRUE(script.Done());
  EXPECT_FALSE(Exists("A.MOD"));
  EXPECT_TRUE(Exists("B.MOD"));
  EXPECT_TRUE(Exists("C.MOD"));
  EXPECT_TRUE(Exists("D.MOD"));
  EXPECT_FALSE(Exists("E.MOD"));
}

class KillWithoutConfirmation : public KillTaggedTest,
                                public ::testing::WithParamInterface<std::vector<uint16_t>> {};

TEST_P(KillWithoutConfirmation, DeletesEveryTaggedFileWithoutAnotherQuestion) {
  FileList list = ListOf({"A.MOD", "B.MOD", "C.MOD"}, {1, 3});
  Script script(machine_);
  // Right and Left both lead from Yes to No, as the selector has two choices and wraps round. No
  // means "do not ask for each file", not "do not delete", so the script has no further step.
  script.Then(GetParam());
  EXPECT_TRUE(KillTagged(list));
  EXPECT_TRUE(script.Done());
  EXPECT_FALSE(Exists("A.MOD"));
  EXPECT_TRUE(Exists("B.MOD"));
  EXPECT_FALSE(Exists("C.MOD"));
}

INSTANTIATE_TEST_SUITE_P(No, KillWithoutConfirmation,
                         ::testing::Values(std::vector<uint16_t>{key::Right, key::Enter},
                                           std::vector<uint16_t>{key::Left, key::Enter}));

// Esc to "Confirm each file?" backs out: nothing is deleted and the screen is
// given back.
TEST_F(KillTaggedTest, EscToConfirmEachFileDeletesNothing) {
  FileList list = ListOf({"A.MOD", "B.MOD", "C.MOD"}, {1, 3});
  FillPattern();
  const auto before = CopyScreen();
  Script script(machine_);
  // Esc differs from No at this question: No would delete both tagged files without asking again.
  script.Then({key::Esc});
  EXPECT_FALSE(KillTagged(list));
  EXPECT_TRUE(script.Done());
  EXPECT_TRUE(Exists("A.MOD"));
  EXPECT_TRUE(Exists("B.MOD"));
  EXPECT_TRUE(Exists("C.MOD"));
  EXPECT_EQ(CellsChanged(before), 0);
}

void ExpectCannotDelete() {
  // The line fills all 80 columns: the message takes 1 to 20, blanks 21 to 72, the bracketed key
  // name 73 to 79, and one blank 80. Although ENTER is named, the read-only test closes the report
  // with another key.
  ExpectText(1, 25, " Cannot delete file!", 0x4F);
  for (int c = 21; c <= 72; ++c) ExpectCell(c, 25, ' ', 0x4F);
  ExpectMarkup(73, 25, "||47[||CFENTER||47]");
  ExpectCell(80, 25, ' ', 0x4F);
  ExpectPanel(20, 15, 60, 19);  // the panel stays during the report
}

TEST_F(KillTaggedTest, ReadOnlyFileIsReportedAndTheWalkGoesOn) {
  FileList list = ListOf({"A.MOD", "B.MOD", "C.MOD"}, {1, 2, 3});
  // Taking away the write permission makes the file read-only. POSIX would still let it be
  // unlinked, since that depends on the directory, so the refusal has to come from the DOS layer's
  // own rule.
  fs::permissions(disk_.Host("MUSIC/B.MOD"), fs::perms::owner_read | fs::perms::group_read);
  FillPattern();
  const auto before = CopyScreen();
  Script script(machine_);
  script.Then({key::Right, key::Enter}).Then(ExpectCannotDelete, {key::Char('x')});
  // A and C are deleted and B is refused between them. One success is enough for a true result,
  // whatever failed on the way.
  EXPECT_TRUE(KillTagged(list));
  EXPECT_TRUE(script.Done());
  EXPECT_FALSE(Exists("A.MOD"));
  EXPECT_TRUE(Exists("B.MOD"));
  EXPECT_FALSE(Exists("C.MOD"));
  EXPECT_EQ(CellsChanged(before), 0);  // the panel and the error line are gone
}

TEST_F(KillTaggedTest, WhenEveryDeletionFailsNothingCountsAsDeleted) {
  FileList list = ListOf({"A.MOD", "B.MOD"}, {1, 2});
  // The files vanish after they were listed and tagged, so each deletion finds nothing. Each
  // failure brings its own report, hence two report steps for two files.
  fs::remove(disk_.Host("MUSIC/A.MOD"));
  fs::remove(disk_.Host("MUSIC/B.MOD"));
  Script script(machine_);
  script.Then({key::Right, key::Enter})
      .Then(ExpectCannotDelete, {key::Enter})
      .Then(ExpectCannotDelete, {key::Enter});
  EXPECT_FALSE(KillTagged(list));
  EXPECT_TRUE(script.Done());
}

// The listed names stand for files of WorkDir: when the shell is not there, a
// file of the same name elsewhere must not go.
TEST_F(KillTaggedTest, NothingIsDeletedOutsideWorkDir) {
  FileList list = ListOf({"A.MOD"}, {1});
  disk_.MakeFile("START/A.MOD", 10);
  // The shell moves to a directory that holds another A.MOD, while WorkDir still names MUSIC. The
  // deletion must fail with a report: neither the file in START nor the one in MUSIC may go.
  ASSERT_EQ(ChangeDir("H:\\START"), kDosOk);
  Script script(machine_);
  script.Then({key::Enter}).Then(ExpectCannotDelete, {key::Enter});
  EXPECT_FALSE(KillTagged(list));
  EXPECT_TRUE(script.Done());
  EXPECT_TRUE(fs::exists(disk_.Host("START/A.MOD")));
  EXPECT_TRUE(Exists("A.MOD"));
}

// Names that are not 8.3 names are listed by their aliases; the deletion takes
// exactly the host file that the tagged alias stood for.
TEST_F(KillTaggedTest, AnAliasDeletesExactlyTheFileItStoodFor) {
  // The two long names begin alike, so their aliases have to be told apart for the right file to
  // be deleted.
  disk_.MakeFile("MUSIC/Long Name One.mod", 10);
  disk_.MakeFile("MUSIC/Long Name Two.mod", 10);
  disk_.MakeFile("MUSIC/longname.mod", 10);
  FileList list;
  ScanDirectory(list);
  ASSERT_EQ(list.Count, 3);
  SetTag(list.Entry(2), true);
  CountTagged(list);
  const std::string alias = EntryFileName(list.Entry(2));
  // The host path is looked up before the deletion, while the alias still has a file to stand for.
  // The test needs no knowledge of which of the three files came second in the list.
  const std::optional<std::string> host = HostPathOf(alias);
  ASSERT_TRUE(host.has_value());
  Script script(machine_);
  script.Then({key::Enter});
  EXPECT_TRUE(KillTagged(list));
  EXPECT_FALSE(fs::exists(*host));
  int left = 0;
  for (const auto& entry : fs::directory_iterator(disk_.Host("MUSIC"))) {
    EXPECT_NE(entry.path(), fs::path(*host));
    ++left;
  }
  EXPECT_EQ(left, 2);
}

// A tagged name that has come to stand for another file (or for none) deletes
// nothing: the deletion acts only on the very file that was listed.
TEST_F(KillTaggedTest, ANameThatNowStandsForAnotherFileDeletesNothing) {
  for (const testing::ReplacedFileCase& c : testing::ReplacedFileCases()) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty MUSIC, without leftovers of the case before. Removing a
    // directory that does not exist is no error. As the current directory itself was removed, it
    // has to be entered again before WorkDir is taken.
    fs::remove_all(disk_.Host("MUSIC"));
    fs::remove_all(disk_.Host("MOVED"));
    disk_.Enter("MUSIC");
    WorkDir = GetCurrentDir();
    for (const std::string& name : c.files) {
      // Each file contains its own name, so files that change places differ in content as well.
      // The temporary stream is closed at the end of the statement, before the directory is
      // scanned.
      std::ofstream(disk_.Host("MUSIC/" + name)) << name;
    }
    FileList list;
    ScanDirectory(list);
    ASSERT_EQ(list.Count, c.files.size());
    const std::optional<std::string> tagged_dos =
        DosPathOf(disk_.Host("MUSIC/" + c.tagged).string());
    ASSERT_TRUE(tagged_dos.has_value());
    // Keeps what follows the last backslash: H:\MUSIC\A.MOD becomes A.MOD, the form in which
    // EntryFileName gives the listed names.
    const std::string tagged_name = tagged_dos->substr(tagged_dos->rfind('\\') + 1);
    for (int i = 1; i <= list.Count; ++i)
      if (EntryFileName(list.Entry(i)) == tagged_name) SetTag(list.Entry(i), true);
    CountTagged(list);
    // Proves that the wanted name was found in the list, and that the script's first Enter will
    // meet the single-file question.
    ASSERT_EQ(TaggedCount, 1);

    // The replacement comes after the scan, so the list still describes the earlier files. The
    // snapshot comes after the replacement, so the comparison at the end shows what KillTagged did
    // and not what the case changed.
    c.replace(disk_.Host("MUSIC"));
    const auto files = testing::FilesBelow(disk_.Root());
    Script script(machine_);
    script.Then({key::Enter}).Then(ExpectCannotDelete, {key::Enter});
    EXPECT_FALSE(KillTagged(list));
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(testing::FilesBelow(disk_.Root()), files);
  }
}

}  // namespace
}  // namespace quelt
