// F2 and F3: the directory and file-mask dialogs with their checks, the row-25
// errors, the rebuilds and the blanked list rows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "actions/actions.h"
#include "dos/dos.h"
#include "filelist/file_list.h"
#include "machine/console.h"
#include "state/globals.h"
#include "support/actions_fixture.h"
#include "support/scoped_env.h"
#include "support/scratch_dir.h"
#include "support/shell_fixture.h"
#include "support/test_machine.h"

namespace quelt {
namespace {

namespace fs = std::filesystem;
namespace key = testing::key;
using testing::AttrAt;
using testing::CharAt;
using testing::Chars;
using testing::ExpectBlank;
using testing::ExpectCell;
using testing::ExpectMarkup;
using testing::ExpectPanel;
using testing::ExpectText;
using testing::FillPattern;
using testing::RowText;
using testing::ScratchDisk;
using testing::Script;
using testing::TestMachine;
using testing::TextAt;

// Alt+D, then the text, then Enter: a new value in the dialog's field.
std::vector<uint16_t> Enter(std::string_view text) {
  // The field opens with the present value in it, so Alt+D has to empty it before the new text is
  // typed.
  std::vector<uint16_t> keys{key::AltD};
  for (uint16_t k : Chars(text)) keys.push_back(k);
  keys.push_back(key::Enter);
  return keys;
}

// Checks the whole of row 25, so a rest of an error message or of a longer path fails. With
// H:\MUSIC\*.* the text has 25 + 12 = 37 characters, and the blanks are expected from column 38 to
// 80.
void ExpectPathLine(const std::string& path) {
  const std::string text = " Current working path is " + path;
  ExpectText(1, 25, text, 0x3F);
  for (int c = static_cast<int>(text.size()) + 1; c <= 80; ++c) ExpectCell(c, 25, ' ', 0x3F);
}

// The fixed words and the value stand side by side in two colours. " Invalid directory " has 19
// characters, so the value H:\nope takes columns 20 to 26, blanks follow up to 72, and the prompt
// fills 73 to 79.
void ExpectErrorLine(const std::string& fixed, const std::string& value) {
  ExpectText(1, 25, fixed, 0x4F);
  ExpectText(static_cast<int>(fixed.size()) + 1, 25, value, 0x4E);
  // The expected attribute is read from the cell itself, so a blank passes in either of the two
  // message colours and fails in a third one.
  for (int c = static_cast<int>(fixed.size() + value.size()) + 1; c <= 72; ++c)
    ExpectCell(c, 25, ' ', AttrAt(c, 25) == 0x4F ? 0x4F : 0x4E);
  ExpectMarkup(73, 25, "||47[||CFENTER||47]");
  ExpectCell(80, 25, ' ', 0x4F);
}

// MUSIC holds four files and the directory SUB with one; EMPTY holds none; the
// root of H: holds ROOT.MOD. The shell lists MUSIC.
class DialogTest : public ::testing::Test {
 protected:
  // The order matters: the files must exist and WorkDir and FileMask must be set before
  // ScanDirectory fills the list. The pattern is painted beforehand so that cells a dialog writes
  // or fails to restore stand out.
  void SetUp() override {
    disk_.MakeDir("START");
    disk_.MakeDir("EMPTY");
    disk_.MakeDir("MUSIC/SUB");
    for (const char* name : {"A.MOD", "B.MOD", "C.S3M", "NOTES.TXT"})
      disk_.MakeFile(std::string("MUSIC/") + name, 100);
    disk_.MakeFile("MUSIC/SUB/X.MOD", 100);
    disk_.MakeFile("ROOT.MOD", 100);
    disk_.Enter("MUSIC");
    // StartDir is kept different from WorkDir, so a dialog that mixed up the two would end in the
    // wrong directory.
    StartDir = "H:\\START";
    WorkDir = GetCurrentDir();
    ASSERT_EQ(WorkDir, "H:\\MUSIC");
    FileMask = "*.*";
    FillPattern();
    ScanDirectory(list_);
    // One tagged entry is the trace by which the tests tell a kept list from a rebuilt one.
    // CountTagged then brings TaggedCount to 1 to match the mark.
    SetTag(list_.Entry(2), true);
    CountTagged(list_);
  }

  // The names of the list, in order.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    // Entries are numbered from 1 to Count, so an empty list gives an empty vector.
    for (int i = 1; i <= list_.Count; ++i) names.push_back(EntryFileName(list_.Entry(i)));
    return names;
  }

  // Types `typed` into F2's field: refused with `message` and the text as typed
  // on row 25, then the field of entry again, and the directory as it was.
  void ExpectRefusedWith(const std::string& typed, const std::string& message);

  TestMachine machine_;
  ScratchDisk disk_;
  FileList list_;
};

// Entry n stands on row n + 5. A list of one file therefore has its first blank row at 7, two
// files at 8, and an empty list at 6.
void ExpectListRowsBlankFrom(int row) {
  for (int r = row; r <= 23; ++r)
    for (int c = 3; c <= 51; ++c) ExpectCell(c, r, ' ', 0x10);
}

// --- ShowError ---------------------------------------------------------------------------

TEST_F(DialogTest, ShowErrorWritesItsKindOnRow25AndTakesOneNewKey) {
  // ShowError gets the kind and no text, so the expected values are WorkDir, FileMask, and the two
  // joined by a backslash, as SetUp left them.
  const std::pair<ErrorKind, std::pair<std::string, std::string>> kinds[] = {
      {ErrorKind::kInvalidDirectory, {" Invalid directory ", "H:\\MUSIC"}},
      {ErrorKind::kInvalidFileMask, {" Invalid filemask ", "*.*"}},
      {ErrorKind::kNoFiles, {" No files at ", "H:\\MUSIC\\*.*"}},
  };
  for (const auto& entry : kinds) {
    const ErrorKind kind = entry.first;
    const std::pair<std::string, std::string>& texts = entry.second;
    machine_.Type({key::Enter});  // typed before the message: dropped
    Script script(machine_);
    script.Then([&] { ExpectErrorLine(texts.first, texts.second); }, {key::F1});
    ShowError(kind);
    EXPECT_TRUE(script.Done()) << static_cast<int>(kind);
    // No key may be left over: the early Enter was dropped, and the F1 that answered the message
    // was taken. F1 also shows that the prompt accepts keys other than Enter.
    EXPECT_FALSE(KeyWaiting());
  }
}

// --- DirectoryDialog -----------------------------------------------------------------------

TEST_F(DialogTest, DirectoryPanelFieldAndRebuild) {
  // This cell lies under the panel but right of the list window, which ends at column 51. Blanking
  // the list does not touch it, so it can get its old character back only if the panel's
  // background is restored.
  const uint8_t right_of_list = CharAt(60, 17);
  Script script(machine_);
  script.Then(
      [] {
        ExpectPanel(16, 15, 64, 19);
        ExpectMarkup(19, 16, "||1EF2 ||17Directory : Enter new working directory.");
        ExpectBlank(18, 17, 45);
        ExpectBlank(18, 18, 1);
        ExpectText(19, 18, "H:\\MUSIC", 0x3F);
        // The field is 40 cells wide, columns 19 to 58. The 8 characters of H:\MUSIC take 19 to
        // 26, and the filler character shows in the rest.
        for (int c = 27; c <= 58; ++c) ExpectCell(c, 18, 0xB0, 0x3F);
        ExpectBlank(59, 18, 4);
      },
      Enter("\\music\\sub"));
  DirectoryDialog(list_);
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(WorkDir, "H:\\MUSIC\\SUB");
  EXPECT_EQ(GetCurrentDir(), "H:\\MUSIC\\SUB");
  EXPECT_EQ(Names(), std::vector<std::string>{"X.MOD"});
  EXPECT_EQ(TaggedCount, 0);
  ExpectPathLine("H:\\MUSIC\\SUB\\*.*");
  // Row 20 shows the number of files and row 21 the number tagged. The trailing blanks are part of
  // the check, because a short number has to cover the digits of a longer one.
  ExpectText(65, 20, "1  ", 0x1F);
  ExpectText(66, 21, "0  ", 0x1F);
  ExpectListRowsBlankFrom(7);
  EXPECT_EQ(CharAt(60, 17), right_of_list);  // the panel is gone
}

// A WorkDir of 54 characters in the field of 40: the field shows its end and
// nothing past column 58, so the panel's frame and shadow stay; after each key
// the field shows exactly the text that Enter then takes.
TEST_F(DialogTest, ALongDirectoryScrollsInsideTheField) {
  disk_.MakeDir("MUSIC/COLLECTN/AMIGA/TRACKERS/PROTRACK/ARCHIVE/MODS");
  disk_.MakeFile("MUSIC/COLLECTN/AMIGA/TRACKERS/OTHER/Y.MOD", 100);
  const std::string deep = "H:\\MUSIC\\COLLECTN\\AMIGA\\TRACKERS\\PROTRACK\\ARCHIVE\\MODS";
  ASSERT_EQ(deep.size(), 54u);
  ASSERT_EQ(ChangeDir(deep), kDosOk);
  WorkDir = deep;
  // Row 17 of the panel is blank inside; the frame and the shadow are the
  // same on rows 17 and 18.
  auto expect_frame_kept = [] {
    for (int c = 59; c <= 66; ++c) {
      EXPECT_EQ(CharAt(c, 18), CharAt(c, 17)) << c;
      EXPECT_EQ(AttrAt(c, 18), AttrAt(c, 17)) << c;
    }
  };
  const std::string kept = deep.substr(0, 32);  // H:\MUSIC\COLLECTN\AMIGA\TRACKERS
  Script script(machine_);
  script
      .Then(
          [&] {
            ExpectPanel(16, 15, 64, 19);
            ExpectText(19, 18, deep.substr(15), 0x3F);
            ExpectCell(58, 18, 0xB0, 0x3F);
            expect_frame_kept();
          },
          std::vector<uint16_t>(22, key::Backspace))
      .Then(
          [&] {
            ExpectText(19, 18, kept, 0x3F);
            for (int c = 19 + 32; c <= 58; ++c) ExpectCell(c, 18, 0xB0, 0x3F);
            expect_frame_kept();
          },
          Chars("\\OTHER"))
      .Then(
          [&] {
            ExpectText(19, 18, kept + "\\OTHER", 0x3F);
            expect_frame_kept();
          },
          {key::Enter});
  DirectoryDialog(list_);
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(WorkDir, kept + "\\OTHER");
  EXPECT_EQ(GetCurrentDir(), kept + "\\OTHER");
  EXPECT_EQ(Names(), std::vector<std::string>{"Y.MOD"});
}

// Texts typed into the field and the WorkDir they end with; the current
// directory always agrees with it.
struct DirectoryCase {
  const char* name;
  std::string typed;
  // Held without a closing backslash, so the root is the two characters H: and not H:\.
  std::string work_dir;
  // False where the result is the directory on entry, even if the typed text was different, as
  // with an empty text or H: alone.
  bool rebuilt;
  // The directory is accepted but holds no files, so one more message appears and needs a key of
  // its own.
  bool no_files = false;
};

class DirectoryTexts : public DialogTest, public ::testing::WithParamInterface<DirectoryCase> {};

TEST_P(DirectoryTexts, EndWithWorkDirAndTheCurrentDirectoryInAgreement) {
  const DirectoryCase& c = GetParam();
  Script script(machine_);
  script.Then(Enter(c.typed));
  // This step must follow the typed text: the message comes after the new directory has been taken
  // over, and without a key the dialog would keep waiting at it.
  if (c.no_files)
    script.Then([&] { ExpectErrorLine(" No files at ", c.work_dir + "\\*.*"); }, {key::Enter});
  DirectoryDialog(list_);
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(WorkDir, c.work_dir);
  // The two forms differ only for the root, where WorkDir is H: and GetCurrentDir gives H:\. A
  // WorkDir of two characters is therefore compared with the backslash added.
  EXPECT_EQ(GetCurrentDir(), c.work_dir.size() == 2 ? c.work_dir + "\\" : c.work_dir);
  ExpectPathLine(c.work_dir + "\\*.*");
  // A list that was not rebuilt keeps its marks; a rebuilt one has none.
  if (c.rebuilt) {
    for (int i = 1; i <= list_.Count; ++i) EXPECT_FALSE(IsTagged(list_.Entry(i)));
    EXPECT_EQ(TaggedCount, 0);
  } else {
    // The count alone would prove little, since scanning MUSIC again also finds four files. The
    // mark on the second entry is what a new scan would lose.
    EXPECT_EQ(list_.Count, 4);
    EXPECT_TRUE(IsTagged(list_.Entry(2)));
    EXPECT_EQ(TaggedCount, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DirectoryTexts,
    ::testing::Values(
        DirectoryCase{"Absolute", "H:\\MUSIC\\SUB", "H:\\MUSIC\\SUB", true},
        DirectoryCase{"LeadingBackslashTakesTheDrive", "\\MUSIC\\SUB", "H:\\MUSIC\\SUB", true},
        DirectoryCase{"SmallLetters", "h:\\music\\sub", "H:\\MUSIC\\SUB", true},
        DirectoryCase{"ForwardSlashesBetweenNames", "h:/music/sub", "H:\\MUSIC\\SUB", true},
        DirectoryCase{"Unchanged", "H:\\MUSIC", "H:\\MUSIC", false},
        DirectoryCase{"RelativeBecomesFull", "SUB", "H:\\MUSIC\\SUB", true},
        DirectoryCase{"ParentRelative", "..\\MUSIC\\SUB", "H:\\MUSIC\\SUB", true},
        DirectoryCase{"EmptyIsTheCurrentDirectory", "", "H:\\MUSIC", false},
        DirectoryCase{"DriveAloneIsItsCurrentDirectory", "H:", "H:\\MUSIC", false},
        DirectoryCase{"RootKeepsDriveAndColon", "H:\\", "H:", true},
        DirectoryCase{"TrailingBackslashIsDropped", "H:\\MUSIC\\SUB\\", "H:\\MUSIC\\SUB", true},
        DirectoryCase{"SameWithATrailingBackslash", "H:\\MUSIC\\", "H:\\MUSIC", false},
        DirectoryCase{"EmptyDirectoryIsAccepted", "H:\\EMPTY", "H:\\EMPTY", true, true}),
    [](const ::testing::TestParamInfo<DirectoryCase>& test) {
      return std::string(test.param.name);
    });

TEST_F(DialogTest, RootIsListedWithASingleBackslash) {
  Script script(machine_);
  script.Then(Enter("h:\\"));
  DirectoryDialog(list_);
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(WorkDir, "H:");
  // The directories in the root are not listed, only its one file.
  EXPECT_EQ(Names(), std::vector<std::string>{"ROOT.MOD"});
  ExpectPathLine("H:\\*.*");
}

TEST_F(DialogTest, DirectoryWithoutFilesEmptiesTheListWindow) {
  Script script(machine_);
  script.Then(Enter("..\\EMPTY"))
      .Then([] { ExpectErrorLine(" No files at ", "H:\\EMPTY\\*.*"); }, {key::Enter});
  DirectoryDialog(list_);
  EXPECT_TRUE(script.Done());
  // Having no files is no refusal: the list really becomes empty and its old rows are blanked from
  // the first one, row 6.
  EXPECT_EQ(list_.Count, 0);
  ExpectListRowsBlankFrom(6);
  ExpectText(65, 20, "0  ", 0x1F);
  ExpectText(66, 21, "0  ", 0x1F);
}

// A directory that cannot be made current: the refused text on row 25 in the
// form after the drive was put in front, in the case typed; then the value on
// entry is back in the field for another try.
TEST_F(DialogTest, InvalidDirectoryIsReportedAndTriedAgain) {
  // Only \nope gets the drive put in front, as the other texts already name one. The second case
  // is an existing file, which cannot be entered as a directory.
  const std::pair<std::string, std::string> cases[] = {
      {"\\nope", "H:\\nope"},
      {"H:\\MUSIC\\A.MOD", "H:\\MUSIC\\A.MOD"},
      {"Q:\\", "Q:\\"},
      {"Q:", "Q:"},
  };
  for (const auto& entry : cases) {
    const std::string& typed = entry.first;
    const std::string& shown = entry.second;
    Script script(machine_);
    // Three rounds of keys: the refused text, the answer to the message, and an Enter that accepts
    // the restored value. That last value equals the directory on entry, so the dialog ends
    // without another message.
    script.Then(Enter(typed))
        .Then(
            [&] {
              ExpectErrorLine(" Invalid directory ", shown);
              // The panel stays open behind the message, since the dialog is going to ask again.
              ExpectPanel(16, 15, 64, 19);
            },
            {key::Enter})
        .Then(
            [] {
              ExpectPathLine("H:\\MUSIC\\*.*");
              ExpectText(19, 18, "H:\\MUSIC", 0x3F);
              ExpectCell(27, 18, 0xB0, 0x3F);
            },
            {key::Enter});
    DirectoryDialog(list_);
    EXPECT_TRUE(script.Done()) << typed;
    EXPECT_EQ(WorkDir, "H:\\MUSIC");
    EXPECT_EQ(GetCurrentDir(), "H:\\MUSIC");
    // The list is shared by all the cases of this loop, so the mark has to survive every refusal
    // and the retry after it.
    EXPECT_TRUE(IsTagged(list_.Entry(2)));
  }
}

// The listed directory removed since it was listed: Esc always ends the dialog,
// also after a refused try (whose next try can only start with the same text).
// Row 25 says that the directory cannot be returned to; the list is empty.
TEST_F(DialogTest, EscLeavesWhenTheListedDirectoryIsGone) {
  const std::vector<std::vector<uint16_t>> ways = {
      {key::Esc},
      {key::Enter, key::Enter, key::Esc},
      {key::AltD, key::Esc},
  };
  for (const std::vector<uint16_t>& keys : ways) {
    SCOPED_TRACE(keys.size());
    disk_.MakeDir("MUSIC");
    ASSERT_EQ(ChangeDir("H:\\MUSIC"), kDosOk);
    WorkDir = "H:\\MUSIC";
    ScanDirectory(list_);
    SetTag(list_.Entry(2), true);
    CountTagged(list_);
    fs::remove_all(disk_.Host("MUSIC"));
    Script script(machine_);
    for (const uint16_t k : keys) {
      if (k == key::Esc) break;
      script.Then({k});
    }
    script.Then({key::Esc})
        .Then(
            [] {
              ExpectErrorLine(" Cannot return to ", "H:\\MUSIC");
              ExpectPanel(16, 15, 64, 19);
            },
            {key::Enter});
    DirectoryDialog(list_);
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(WorkDir, "H:\\MUSIC");
    EXPECT_EQ(list_.Count, 0);
    EXPECT_EQ(TaggedCount, 0);
    ExpectPathLine("H:\\MUSIC\\*.*");
    ExpectText(65, 20, "0  ", 0x1F);
    ExpectText(66, 21, "0  ", 0x1F);
    ExpectListRowsBlankFrom(6);
  }
}

// The full path of a directory named relatively must fit WorkDir's 60
// characters; a longer one is refused.
TEST_F(DialogTest, RelativeDirectoryWithATooLongPathIsRefused) {
  const std::string deep = "MUSIC/AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE";
  // The directory is really created, so the refusal can only come from the length of its path.
  // WorkDir has 8 + 5 * 9 = 53 characters, and \FFFFFFFF would make it 62, over the limit of 60.
  disk_.MakeDir(deep + "/FFFFFFFF");
  ASSERT_EQ(ChangeDir("H:\\MUSIC\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE"), kDosOk);
  WorkDir = GetCurrentDir();
  ASSERT_EQ(WorkDir.size(), 53u);
  Script script(machine_);
  // The message shows the relative text as typed, not the full path that was too long.
  script.Then(Enter("FFFFFFFF"))
      .Then([] { ExpectErrorLine(" Invalid directory ", "FFFFFFFF"); }, {key::Enter})
      .Then({key::Enter})
      .Then({key::Enter});  // no files there
  const std::string entry = WorkDir;
  DirectoryDialog(list_);
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(WorkDir, entry);
  // WorkDir alone is not enough here: the target exists and can be entered, so the current
  // directory must also be back where it was.
  EXPECT_EQ(GetCurrentDir(), entry);
}

// A " No files at " line too long for row 25 is cut before column 73, so the
// ENTER prompt stays whole and the screen does not scroll.
// The path is cut with "..." at its end, so that the row never names a shorter
// directory as if it were the whole one.
TEST_F(DialogTest, LongNoFilesLineIsCutBeforeThePrompt) {
  const std::string host = "EMPTY/AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE";
  disk_.MakeDir(host);
  ASSERT_EQ(ChangeDir("H:\\EMPTY\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE"), kDosOk);
  WorkDir = GetCurrentDir();
  const std::string row24 = RowText(24);
  const std::string full = WorkDir + "\\ABCDEFGH.XYZ";
  ASSERT_GT(full.size(), 59u);
  Script script(machine_);
  script.Then(Enter("ABCDEFGH.XYZ"))
      .Then(
          [&] {
            ExpectText(1, 25, " No files at ", 0x4F);
            ExpectText(14, 25, full.substr(0, 56) + "...", 0x4E);
            ExpectMarkup(73, 25, "||47[||CFENTER||47]");
            ExpectCell(80, 25, ' ', 0x4F);
            EXPECT_EQ(RowText(24), row24);
          },
          {key::Enter});
  FileMaskDialog(list_);
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(FileMask, "ABCDEFGH.XYZ");
}

// --- Linux paths in the directory field -----------------------------------------------------

// The field as the dialog shows it again for another try: the value on entry.
void ExpectFieldOfEntry() {
  ExpectText(19, 18, "H:\\MUSIC", 0x3F);
  for (int c = 27; c <= 58; ++c) ExpectCell(c, 18, 0xB0, 0x3F);
}

void DialogTest::ExpectRefusedWith(const std::string& typed, const std::string& message) {
  Script script(machine_);
  script.Then(Enter(typed))
      .Then([&] { ExpectErrorLine(message, typed); }, {key::Enter})
      .Then(
          [] {
            ExpectPathLine("H:\\MUSIC\\*.*");
            ExpectFieldOfEntry();
          },
          {key::Enter});
  DirectoryDialog(list_);
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(WorkDir, "H:\\MUSIC");
  EXPECT_EQ(GetCurrentDir(), "H:\\MUSIC");
}

// A text that starts with '/', or is '~' or starts with "~/", is a Linux path
// ('~' the home directory of HOME): it is taken as the DOS path of its
// directory, in the names the list shows, and listed.
TEST_F(DialogTest, LinuxPathsAreTakenAsTheirDosPaths) {
  disk_.MakeDir("long name/Deep");
  disk_.MakeFile("long name/Deep/Tune.mod", 100);
  const fs::path outside = testing::MakeScratchDir("t");  // not under home: on C:
  ASSERT_FALSE(outside.empty());
  std::ofstream(outside / "song.s3m") << "x";
  const std::optional<std::string> outside_dos = DosPathOf(outside.string());
  ASSERT_TRUE(outside_dos && outside_dos->starts_with("C:\\")) << outside;
  const testing::ScopedEnv home("HOME", disk_.Root().string());
  const struct {
    std::string typed;
    std::string work_dir;
    std::vector<std::string> names;
  } cases[] = {
      {"~/MUSIC/SUB", "H:\\MUSIC\\SUB", {"X.MOD"}},
      {"~/long name/Deep/", "H:\\LONGNA~1\\DEEP", {"TUNE.MOD"}},
      {"~/MUSIC/SUB/../../long name/./Deep", "H:\\LONGNA~1\\DEEP", {"TUNE.MOD"}},
      {"~", "H:", {"ROOT.MOD"}},
      {"~/", "H:", {"ROOT.MOD"}},
      {outside.string(), *outside_dos, {"SONG.S3M"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    ASSERT_LE(c.typed.size(), 40u) << "the field takes 40 characters";
    Script script(machine_);
    script.Then(Enter(c.typed));
    DirectoryDialog(list_);
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(WorkDir, c.work_dir);
    EXPECT_EQ(GetCurrentDir(), c.work_dir.size() == 2 ? c.work_dir + "\\" : c.work_dir);
    EXPECT_EQ(Names(), c.names);
    ExpectPathLine(c.work_dir + "\\*.*");
  }
  fs::remove_all(outside);
}

// A DOS name that begins with '~' is a DOS name, and a Linux path names host
// files by their own names and case.
TEST_F(DialogTest, OnlyTheLinuxFormsAreLinuxPaths) {
  disk_.MakeFile("MUSIC/~TMP/Y.MOD", 100);
  const testing::ScopedEnv home("HOME", disk_.Root().string());
  Script script(machine_);
  script.Then(Enter("~tmp"));
  DirectoryDialog(list_);
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(WorkDir, "H:\\MUSIC\\~TMP");
  EXPECT_EQ(Names(), std::vector<std::string>{"Y.MOD"});
}

// A Linux path that names no directory is an invalid directory, shown as
// typed; the field holds the value on entry again.
TEST_F(DialogTest, ALinuxPathOfNoDirectoryIsAnInvalidDirectory) {
  const testing::ScopedEnv home("HOME", disk_.Root().string());
  for (const std::string typed : {"~/nope", "~/music", "~/MUSIC/A.MOD", "/nonexistent/x"}) {
    SCOPED_TRACE(typed);
    ExpectRefusedWith(typed, " Invalid directory ");
    EXPECT_TRUE(IsTagged(list_.Entry(2)));
  }
  // Without a home directory '~' names none.
  const testing::ScopedEnv no_home("HOME", std::nullopt);
  Script script(machine_);
  script.Then(Enter("~/MUSIC"))
      .Then([] { ExpectErrorLine(" Invalid directory ", "~/MUSIC"); }, {key::Enter})
      .Then({key::Enter});
  DirectoryDialog(list_);
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(WorkDir, "H:\\MUSIC");
}

// Nineteen folders named "ä" (one character typed, an alias of four on the
// DOS side): a Linux path of 39 characters whose DOS path has more than 60.
std::string DeepHostPath(int levels) {
  std::string path;
  for (int i = 0; i < levels; ++i) path += (i ? "/" : "") + std::string("\xC3\xA4");
  return path;
}
std::string DeepTypedPath(int levels) {
  std::string typed = "~";
  for (int i = 0; i < levels; ++i) typed += "/\x84";  // ä in code page 437
  return typed;
}

// A directory whose DOS path does not fit WorkDir is refused with a message
// that says so, never cut to another directory.
TEST_F(DialogTest, ALinuxPathWhoseDosPathIsTooLongIsRefusedAndSaysSo) {
  disk_.MakeFile(DeepHostPath(19) + "/deep.mod", 100);
  const testing::ScopedEnv home("HOME", disk_.Root().string());
  const std::string typed = DeepTypedPath(19);
  ASSERT_EQ(typed.size(), 39u);
  const std::optional<std::string> dos = DosPathOf(disk_.Host(DeepHostPath(19)).string());
  ASSERT_TRUE(dos);
  ASSERT_GT(dos->size(), 60u);
  ExpectRefusedWith(typed, " DOS path over 60 characters: ");
  EXPECT_EQ(list_.Count, 4);
}

// A deep directory inside the folder of a program that has a drive of its own
// is named on that drive, where its path fits.
TEST_F(DialogTest, ALinuxPathIntoAProgramsDriveIsNamedOnThatDrive) {
  const std::string folder = DeepHostPath(18);
  disk_.MakeFile(folder + "/prog", 10);
  disk_.MakeFile(folder + "/s/deep.mod", 100);
  ASSERT_EQ(ProgramDosPath(disk_.Host(folder + "/prog").string(), 60), "Q:\\PROG");
  const testing::ScopedEnv home("HOME", disk_.Root().string());
  Script script(machine_);
  script.Then(Enter(DeepTypedPath(18) + "/s"));
  DirectoryDialog(list_);
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(WorkDir, "Q:\\S");
  EXPECT_EQ(GetCurrentDir(), "Q:\\S");
  EXPECT_EQ(Names(), std::vector<std::string>{"DEEP.MOD"});
}

// --- Tab in the directory field ------------------------------------------------------------

// The directory field showing text, then light shades to column 58.
void ExpectDirectoryField(const std::string& text) {
  ExpectText(19, 18, text, 0x3F);
  for (int c = 19 + static_cast<int>(text.size()); c <= 58; ++c) ExpectCell(c, 18, 0xB0, 0x3F);
  ExpectBlank(59, 18, 4);
}

// Alt+D and the text, then each step's keys and the field they leave.
struct TabStep {
  std::vector<uint16_t> keys;
  std::string field;
};

// H:\ holds EMPTY, MODS, MUSIC and START (and a hidden .MUSE and the file
// ROOT.MOD, which are no candidates); MUSIC holds SUB and four files.
class DirectoryTab : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    disk_.MakeFile("MODS/M.MOD", 100);
    disk_.MakeDir(".MUSE");
    disk_.MakeFile("MUZAK.MOD", 100);
  }
  // The field after each step; last ends the edit (Esc: the value on entry stays).
  void Run(const std::string& typed, const std::vector<TabStep>& steps,
           uint16_t last = key::Enter) {
    Script script(machine_);
    std::vector<uint16_t> keys{key::AltD};
    for (uint16_t k : Chars(typed)) keys.push_back(k);
    // Each step's field is checked at the wait after its keys, before the next
    // step's keys are typed.
    std::function<void()> check;
    for (const TabStep& step : steps) {
      keys.insert(keys.end(), step.keys.begin(), step.keys.end());
      script.Then(check, keys);
      keys.clear();
      check = [&step] { ExpectDirectoryField(step.field); };
    }
    script.Then(check, {last});
    DirectoryDialog(list_);
    EXPECT_TRUE(script.Done());
  }
};

TEST_F(DirectoryTab, AUniqueMatchIsCompletedWithItsBackslash) {
  Run("H:\\MO", {{{key::Tab}, "H:\\MODS\\"}});
  EXPECT_EQ(WorkDir, "H:\\MODS");
  EXPECT_EQ(Names(), std::vector<std::string>{"M.MOD"});
  ExpectPathLine("H:\\MODS\\*.*");
}

TEST_F(DirectoryTab, CompletionCases) {
  const struct {
    const char* name;
    std::string typed;
    std::vector<TabStep> steps;
  } cases[] = {
      // Several: what they share, then each Tab the next, round again.
      {"Cycles",
       "H:\\M",
       {{{key::Tab}, "H:\\M"},
        {{key::Tab}, "H:\\MODS\\"},
        {{key::Tab}, "H:\\MUSIC\\"},
        {{key::Tab}, "H:\\MODS\\"}}},
      {"SmallLetters", "h:\\mu", {{{key::Tab}, "h:\\MUSIC\\"}}},
      {"InsideTheCompletedDirectory", "H:\\MUS", {{{key::Tab, key::Tab}, "H:\\MUSIC\\SUB\\"}}},
      {"RelativeToTheListedDirectory", "s", {{{key::Tab}, "SUB\\"}}},
      {"OnTheCurrentDrive", "\\e", {{{key::Tab}, "\\EMPTY\\"}}},
      {"AfterADriveAloneInItsCurrentDirectory", "H:S", {{{key::Tab}, "H:SUB\\"}}},
      {"FilesAreNone", "\\ROOT", {{{key::Tab}, "\\ROOT"}}},
      {"HiddenDirectoriesAreNone", "\\.MU", {{{key::Tab}, "\\.MU"}}},
      {"AnotherKeyEndsTheCycling",
       "H:\\M",
       {{{key::Tab, key::Tab, key::Backspace, key::Tab}, "H:\\MODS\\"}}},
      {"LinuxPathsAreNotCompleted", "~/MU", {{{key::Tab}, "~/MU"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Run(c.typed, c.steps, key::Esc);
    EXPECT_EQ(WorkDir, "H:\\MUSIC");
  }
}

// Tab completes in no other field: the mask field keeps its text.
TEST_F(DialogTest, TabCompletesNothingInTheMaskField) {
  Script script(machine_);
  script.Then({key::AltD, 'S', key::Tab})
      .Then(
          [] {
            ExpectText(23, 18, "S", 0x3F);
            for (int c = 24; c <= 34; ++c) ExpectCell(c, 18, 0xB0, 0x3F);
          },
          {key::Enter})
      .Then({key::Enter});  // no files
  FileMaskDialog(list_);
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(FileMask, "S");
}

// --- FileMaskDialog ------------------------------------------------------------------------

TEST_F(DialogTest, FileMaskPanelFieldAndRebuild) {
  Script script(machine_);
  script.Then(
      [] {
        ExpectPanel(20, 15, 60, 19);
        ExpectMarkup(23, 16, "||1EF3 ||17File mask : Enter new file mask.");
        ExpectBlank(22, 18, 1);
        ExpectText(23, 18, "*.*", 0x3F);
        // The field has 12 cells, columns 23 to 34, enough for a name of 8, the dot and 3 more.
        // The mask *.* takes the first three.
        for (int c = 26; c <= 34; ++c) ExpectCell(c, 18, 0xB0, 0x3F);
        ExpectBlank(35, 18, 23);
      },
      Enter("*.mod"));
  FileMaskDialog(list_);
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(FileMask, "*.MOD");
  EXPECT_EQ(Names(), (std::vector<std::string>{"A.MOD", "B.MOD"}));
  EXPECT_EQ(TaggedCount, 0);
  ExpectPathLine("H:\\MUSIC\\*.MOD");
  ExpectText(65, 20, "2  ", 0x1F);
  ExpectText(66, 21, "0  ", 0x1F);
  ExpectListRowsBlankFrom(8);
}

struct MaskCase {
  const char* name;
  std::string typed;
  // The value FileMask ends with, which is also the form shown in the message and on the path
  // line.
  std::string mask;
  bool no_files;
};

class MaskTexts : public DialogTest, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(MaskTexts, AreNormalised) {
  const MaskCase& c = GetParam();
  Script script(machine_);
  script.Then(Enter(c.typed));
  if (c.no_files)
    script.Then([&] { ExpectErrorLine(" No files at ", "H:\\MUSIC\\" + c.mask); }, {key::Enter});
  FileMaskDialog(list_);
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(FileMask, c.mask);
  ExpectPathLine("H:\\MUSIC\\" + c.mask);
  if (c.no_files) ExpectListRowsBlankFrom(6);
}

// At most three characters are kept after the first dot: in n*.t.x.t the rest is t.x.t, cut to
// t.x. Without a dot the count runs from the start of the text, so ABCDE becomes ABC. The mask
// *.*XY needs a rule of its own, because *XY is only three characters and would otherwise stay.
INSTANTIATE_TEST_SUITE_P(
    Masks, MaskTexts,
    ::testing::Values(MaskCase{"FourAfterTheDotKeepThree", "*.MODX", "*.MOD", false},
                      MaskCase{"FiveWithoutADotKeepThree", "ABCDE", "ABC", true},
                      MaskCase{"TwoWithoutADotStayWhole", "AB", "AB", true},
                      MaskCase{"StarDotStarWithMoreIsStarDotStar", "*.*XY", "*.*", false},
                      MaskCase{"CutAtTheFirstDot", "n*.t.x.t", "N*.T.X", true},
                      MaskCase{"SmallLettersComeBackInCapitals", "notes.t?t", "NOTES.T?T", false},
                      MaskCase{"Unchanged", "*.*", "*.*", false}),
    [](const ::testing::TestParamInfo<MaskCase>& test) { return std::string(test.param.name); });

TEST_F(DialogTest, UnchangedMaskKeepsTheListAndItsMarks) {
  Script script(machine_);
  // Enter alone hands back the mask the field opened with, so there is no reason to scan again.
  script.Then({key::Enter});
  FileMaskDialog(list_);
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(list_.Count, 4);
  EXPECT_TRUE(IsTagged(list_.Entry(2)));
  EXPECT_EQ(TaggedCount, 1);
}

// Each of the 14 refused characters: the mask is reported once, in the case
// typed, and the field of the next try holds the mask of the dialog's start.
TEST_F(DialogTest, RefusedCharactersAreReportedOnceAndTheMaskComesBack) {
  // Set to something other than SetUp's *.*, so that a field falling back to the default would be
  // noticed. The list is not scanned again for it.
  FileMask = "*.MOD";
  for (char refused : std::string(" \"+,/:;<=>[\\]|")) {
    // For the plus sign this gives a+.+b+, with the refused character on both sides of the dot and
    // three times in all, yet one message is expected.
    const std::string typed = std::string("a") + refused + "." + refused + "b" + refused;
    const std::string& shown = typed;  // three characters after the dot: kept whole
    Script script(machine_);
    script.Then(Enter(typed))
        .Then([&] { ExpectErrorLine(" Invalid filemask ", shown); }, {key::Enter})
        .Then(
            [] {
              // The path line has to replace the error before the second try, and it shows the old
              // mask, not the refused one.
              ExpectPathLine("H:\\MUSIC\\*.MOD");
              ExpectText(23, 18, "*.MOD", 0x3F);
            },
            {key::Enter});
    FileMaskDialog(list_);
    EXPECT_TRUE(script.Done()) << "character " << static_cast<int>(refused);
    EXPECT_EQ(FileMask, "*.MOD");
  }
}

}  // namespace
}  // namespace quelt
