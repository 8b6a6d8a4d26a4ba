// F1: the configure dialog's panel and help, the edit of PlayerOptions, the
// comparison, the save in capitals with its message and clock-only wait, and the
// files it cannot read or write.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "actions/actions.h"
#include "actions/config_file.h"
#include "dos/dos.h"
#include "machine/console.h"
#include "state/globals.h"
#include "support/actions_fixture.h"
#include "support/shell_fixture.h"
#include "support/test_machine.h"

namespace quelt {
namespace {

namespace fs = std::filesystem;
namespace key = testing::key;
using testing::CellsChanged;
using testing::CharAt;
using testing::Chars;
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
using testing::TextAt;

// A record of 61 bytes: the length byte, the text, then filler.
std::string Record(int length_byte, const std::string& text, char filler = '\0') {
  std::string out(1, static_cast<char>(length_byte));
  out += text;
  out.resize(kConfigRecordSize, filler);
  return out;
}

std::vector<uint16_t> Keys(std::vector<uint16_t> head, std::string_view text,
                           std::vector<uint16_t> tail) {
  std::vector<uint16_t> keys = std::move(head);
  for (uint16_t k : Chars(text)) keys.push_back(k);
  keys.insert(keys.end(), tail.begin(), tail.end());
  return keys;
}

class ConfigureDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    disk_.Enter("START");
    StartDir = GetCurrentDir();
    WorkDir = ConfigDir = StartDir;
    ASSERT_EQ(StartDir, "H:\\START");
    FillPattern();
  }
  void WriteConfig(const std::string& bytes) {
    std::ofstream out(disk_.Host("START/QUELT.CFG"), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::string Config() const { return disk_.ReadFile("START/QUELT.CFG"); }

  TestMachine machine_;
  ScratchDisk disk_;
};

void ExpectSavedMessage() {
  ExpectText(1, 25, " Config file saved ", 0x4E);
  ExpectText(20, 25, "SUCCESSFULLY", 0x4F);
  ExpectText(32, 25, ".", 0x4E);
  for (int c = 33; c <= 72; ++c) ExpectCell(c, 25, ' ', 0x4E);
  ExpectMarkup(73, 25, "||47[||CFENTER||47]");
  ExpectCell(80, 25, ' ', 0x4E);
}

TEST_F(ConfigureDialogTest, PanelHelpAndField) {
  WriteConfig(Record(10, "-S44100 -L"));
  const auto before = CopyScreen();
  Script script(machine_);
  script.Then(
      [] {
        ExpectPanel(5, 3, 73, 21);
        ExpectMarkup(8, 4, "||1EF1 ||17Configure : Enter new command line to execute DMP with.");
        const char* help[] = {
            "||1D-S||1Fxxx ||17: ||1FSampling rate              ||1D-Z||1Fxx   ||17: ||1FScreen "
            "size (25/50)",
            "||1D-8    ||17: ||1FForce 8-bit mode           ||1D-GT    ||17: ||1FDon't use GUS "
            "timer",
            "||1D-P||1Fxxx ||17: ||1FUse port (42 = PC speaker) ||1D-M     ||17: ||1FMono (PAS, "
            "SB16)",
            "||1D-I||1Fx   ||17: ||1FUse interrupt              ||1D-Q     ||17: ||1FQuality mode",
            "||1D-D||1Fx   ||17: ||1FUse DMA channel            ||1D-T||1Fxxxx ||17: ||1FBuffer "
            "size",
            "||1D-L    ||17: ||1FNo looping                 ||1D-X     ||17: ||1FQuiet screen "
            "mode",
            "||1D-A||1Fxx  ||17: ||1FAmplify by (norm = 31)     ||1D-N||1Fxx   ||17: ||1FDefault "
            "panning",
            "||1D-C||1Fx   ||17: ||1FUse sound device           ||1D-G     ||17: ||1FNon-DMA "
            "download",
            "||1F 1=SB, 2=SB Pro, 3=PAS+, 4=PAS16, 5=SB16",
            "||1F 6=DAC, 7=Aria, 8=WSS/AudioTrix Pro",
            "||1F 9=GUS, 10=PC Speaker, 11,12=Stereo DAC",
            "||1D-E    ||17: ||1FDisable extended tempos    ||1D-F||1Fxx   ||17: ||1FDigital "
            "effect",
            "||1D-B    ||17: ||1FDisable EMS usage",
        };
        for (int i = 0; i < 13; ++i) ExpectMarkup(8, 6 + i, help[i]);
        ExpectBlank(7, 5, 65);
        ExpectBlank(7, 19, 65);
        ExpectBlank(7, 20, 2);
        ExpectText(9, 20, "-S44100 -L", 0x3F);
        for (int c = 19; c <= 68; ++c) ExpectCell(c, 20, 0xB0, 0x3F);
        ExpectBlank(69, 20, 3);
        EXPECT_EQ(Cursor.column, 19);
        EXPECT_EQ(Cursor.row, 20);
      },
      {key::Esc});
  ConfigureDialog();
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(CellsChanged(before), 0);
}

// Esc, Enter without editing, or the stored text typed again: the file is closed
// untouched (small letters put there by other means, the bytes behind the text
// and a second record all stay) and no message appears.
class ConfigureUnchanged : public ConfigureDialogTest,
                           public ::testing::WithParamInterface<std::vector<uint16_t>> {};

TEST_P(ConfigureUnchanged, LeavesTheFileAsItWas) {
  const std::string stored = Record(5, "-s22 ", 'q') + "SECOND RECORD";
  WriteConfig(stored);
  const auto before = CopyScreen();
  Script script(machine_);
  script.Then(GetParam());
  ConfigureDialog();
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(Config(), stored);
  EXPECT_EQ(CellsChanged(before), 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, ConfigureUnchanged,
                         ::testing::Values(std::vector<uint16_t>{key::Esc},
                                           std::vector<uint16_t>{key::Enter},
                                           Keys({key::AltD}, "xyz", {key::Esc}),
                                           Keys({key::AltD}, "-s22 ", {key::Enter})));

struct SaveCase {
  const char* name;
  std::string stored;  // the file before F1
  std::vector<uint16_t> keys;
  std::string saved;  // PlayerOptions afterwards
};

class ConfigureSaves : public ConfigureDialogTest,
                       public ::testing::WithParamInterface<SaveCase> {};

TEST_P(ConfigureSaves, WritesOneRecordInCapitalsAndSaysSo) {
  const SaveCase& c = GetParam();
  WriteConfig(c.stored);
  const auto before = CopyScreen();
  Script script(machine_);
  script.Then(c.keys).Then(
      [] {
        ExpectSavedMessage();
        EXPECT_FALSE(CursorVisible());
      },
      {key::F1});
  ConfigureDialog();
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(Config(), Record(static_cast<int>(c.saved.size()), c.saved));
  EXPECT_EQ(CellsChanged(before), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, ConfigureSaves,
    ::testing::Values(
        SaveCase{"SmallLettersAreStoredInCapitals", Record(0, ""),
                 Keys({}, "-s44100 -l", {key::Enter}), "-S44100 -L"},
        SaveCase{"CaseOnlyChangeCounts", Record(2, "-L"), Keys({key::AltD}, "-l", {key::Enter}),
                 "-L"},
        SaveCase{"OnlyAToZAreUpperCased", Record(0, ""), Keys({}, "-c1 \x81\xE0{z}", {key::Enter}),
                 "-C1 \x81\xE0{Z}"},
        SaveCase{"EmptiedFieldSavesAnEmptyText", Record(3, "-GT"), {key::AltD, key::Enter}, ""},
        SaveCase{"ALongerFileIsCutToOneRecord", Record(3, "-GT", 'q') + "MORE BYTES",
                 Keys({}, " -x", {key::Enter}), "-GT -X"},
        SaveCase{"SixtyCharacters", Record(0, ""), Keys({}, std::string(61, 'a'), {key::Enter}),
                 std::string(60, 'A')}),
    [](const ::testing::TestParamInfo<SaveCase>& test) { return std::string(test.param.name); });

TEST_F(ConfigureDialogTest, NextF1ShowsTheSavedCapitals) {
  WriteConfig(Record(0, ""));
  Script script(machine_);
  script.Then(Keys({}, "-m", {key::Enter}))
      .Then({key::Enter})
      .Then([] { ExpectText(9, 20, "-M", 0x3F); }, {key::Esc});
  ConfigureDialog();
  ConfigureDialog();
  EXPECT_TRUE(script.Done());
}

// The saved message waits without spinning: the time in the status panel runs
// second by second, the date (under the dialog's shadow) is left alone, and keys
// typed before the message do not answer it.
TEST_F(ConfigureDialogTest, SavedMessageWaitRunsTheTimeOnly) {
  WriteConfig(Record(0, ""));
  machine_.SetWallClock(2026, 12, 22, 10, 0, 0);
  int waits = 0;
  machine_.on_script_exhausted = [&](TestMachine& m) {
    ++waits;
    if (waits == 1) {
      // In the field: the options, Enter, and two keys typed ahead of the message.
      m.TypeText("-q");
      m.Type({key::Enter, key::Char('x'), key::Char('y')});
    } else if (waits == 2) {
      ExpectSavedMessage();
      ExpectText(64, 23, "10:00:00", 0x1F);
    } else if (waits == 4) {
      ExpectText(64, 23, "10:00:02", 0x1F);
      ExpectCell(64, 22, 0xB1, 0x08);  // the shadow, not the date
      m.Type({key::Enter});
    }
  };
  ConfigureDialog();
  machine_.on_script_exhausted = nullptr;
  EXPECT_EQ(waits, 4);
  EXPECT_EQ(Config(), Record(2, "-Q"));
}

// A save that fails never says SUCCESSFULLY: row 25 tells that the file could
// not be saved and the old file stays as it was.
TEST_F(ConfigureDialogTest, FailedSaveIsReportedAndKeepsTheOldFile) {
  const std::string stored = Record(4, "-GT ", 'q');
  WriteConfig(stored);
  fs::permissions(disk_.Host("START/QUELT.CFG"), fs::perms::owner_read);
  const auto before = CopyScreen();
  Script script(machine_);
  script.Then(Keys({key::AltD}, "-m", {key::Enter}))
      .Then(
          [] {
            ExpectText(1, 25, " Config file could not be saved!", 0x4F);
            for (int c = 33; c <= 72; ++c) ExpectCell(c, 25, ' ', 0x4F);
            ExpectMarkup(73, 25, "||47[||CFENTER||47]");
            EXPECT_EQ(TextAt(1, 25, 80).find("SUCCESSFULLY"), std::string::npos);
          },
          {key::Enter});
  ConfigureDialog();
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(Config(), stored);
  EXPECT_EQ(CellsChanged(before), 0);
}

// A QUELT.CFG that is a link is read through it, and the save replaces the link
// with the new file: the file it pointed at keeps what it held.
TEST_F(ConfigureDialogTest, SavingOverALinkReplacesTheLinkNotItsTarget) {
  const std::string victim = "the victim's own text, not a record\n";
  {
    std::ofstream out(disk_.Host("victim.txt"), std::ios::binary);
    out << std::string(1, '\x03') << "-X2" << victim.substr(4);
  }
  const std::string victim_before = disk_.ReadFile("victim.txt");
  fs::create_symlink("../victim.txt", disk_.Host("START/QUELT.CFG"));
  Script script(machine_);
  script.Then([] { ExpectText(9, 20, "-X2", 0x3F); }, Keys({key::AltD}, "-m", {key::Enter}))
      .Then(ExpectSavedMessage, {key::Enter});
  ConfigureDialog();
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(disk_.ReadFile("victim.txt"), victim_before);
  EXPECT_FALSE(fs::is_symlink(disk_.Host("START/QUELT.CFG")));
  EXPECT_EQ(Config(), Record(2, "-M"));
}

// A read-only file cannot be opened for reading and writing; its options still
// show in the field.
TEST_F(ConfigureDialogTest, ReadOnlyFileStillShowsItsOptions) {
  WriteConfig(Record(3, "-X2"));
  fs::permissions(disk_.Host("START/QUELT.CFG"), fs::perms::owner_read);
  Script script(machine_);
  script.Then([] { ExpectText(9, 20, "-X2", 0x3F); }, {key::Enter});
  ConfigureDialog();
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(Config(), Record(3, "-X2"));
}

// What the field starts with for files that do not hold a whole record: never
// more than the file holds, never more than 60 characters.
struct ReadCase {
  const char* name;
  std::string content;
  std::string field;
};

class ConfigureReads : public ConfigureDialogTest,
                       public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ConfigureReads, FieldStartsWithWhatCanBeRead) {
  WriteConfig(GetParam().content);
  const std::string field = GetParam().field;
  Script edit(machine_);
  edit.Then(
      [&] {
        ExpectText(9, 20, field, 0x3F);
        if (field.size() < 60) ExpectCell(9 + static_cast<int>(field.size()), 20, 0xB0, 0x3F);
        EXPECT_EQ(TextAt(1, 25, 80).find("could not"), std::string::npos);
      },
      {key::Esc});
  ConfigureDialog();
  EXPECT_TRUE(edit.Done());
}

INSTANTIATE_TEST_SUITE_P(
    Files, ConfigureReads,
    ::testing::Values(ReadCase{"ShorterThanItsLengthByte", std::string("\x0A-S22", 5), "-S22"},
                      ReadCase{"LengthByteAbove60", Record(200, std::string(60, 'B')) + "CCCC",
                               std::string(60, 'B')},
                      ReadCase{"LengthByteAlone", std::string("\x07", 1), ""}),
    [](const ::testing::TestParamInfo<ReadCase>& test) { return std::string(test.param.name); });

// No file, or nothing in it: row 25 says so, then the dialog goes on with an
// empty field, from which a new file can be saved.
TEST_F(ConfigureDialogTest, UnreadableFileIsReportedAndTheDialogGoesOn) {
  const auto before = CopyScreen();
  Script script(machine_);
  script
      .Then(
          [] {
            ExpectText(1, 25, " Config file could not be read!", 0x4F);
            ExpectMarkup(73, 25, "||47[||CFENTER||47]");
          },
          {key::Enter})
      .Then(
          [] {
            ExpectPanel(5, 3, 73, 21);
            ExpectCell(9, 20, 0xB0, 0x3F);
            EXPECT_EQ(CharAt(1, 25), 'A' + (24 * 80) % 26);  // row 25 is back
          },
          Keys({}, "-l", {key::Enter}))
      .Then(ExpectSavedMessage, {key::Enter});
  ConfigureDialog();
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(Config(), Record(2, "-L"));
  EXPECT_EQ(CellsChanged(before), 0);

  WriteConfig("");
  Script again(machine_);
  again.Then([] { ExpectText(1, 25, " Config file could not be read!", 0x4F); }, {key::Enter})
      .Then({key::Esc});
  ConfigureDialog();
  EXPECT_TRUE(again.Done());
  EXPECT_EQ(Config(), "");
}

}  // namespace
}  // namespace quelt
