// QUELT.CFG: its path, the record's encoding, reading PlayerOptions from real
// files, and RebuildConfig's notice and the file it creates.
#include "actions/config_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "actions/actions.h"
#include "dos/dos.h"
#include "state/globals.h"
#include "support/shell_fixture.h"
#include "support/test_machine.h"

namespace quelt {
namespace {

namespace fs = std::filesystem;
using testing::AttrAt;
using testing::CharAt;
using testing::TestMachine;
using testing::TextAt;

// The values are given as ints and narrowed one by one, so zeros and bytes above 127 go in as they
// are.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// A record of 61 bytes: the length byte, then text, then filler up to 61.
std::string Record(int length_byte, const std::string& text, char filler = '\0') {
  // The length byte is taken as given and not derived from the text, so a caller can build a
  // record whose length is a lie, such as 200 in front of sixty characters.
  std::string out(1, static_cast<char>(length_byte));
  out += text;
  // resize cuts as well as pads: a text over 60 characters loses its end here. A visible filler
  // such as 'z' would show up in the decoded options if the length byte were ignored.
  out.resize(kConfigRecordSize, filler);
  return out;
}

// A fresh host directory that is drive H: ("H:\"), with START below it made the
// current directory and the program's folder (QUELT_HOME), the way the shell
// starts in it.
class ConfigFixture : public ::testing::Test {
 protected:
  // Enter has to come first, because both globals are taken from the current directory it sets.
  // Tests that need another folder overwrite ConfigDir afterwards.
  void SetUp() override {
    disk_.Enter("START");
    StartDir = ConfigDir = GetCurrentDir();
  }

  void WriteFile(const fs::path& path, const std::string& content) {
    // Binary mode keeps control bytes unchanged, and trunc stops a shorter case from inheriting
    // the tail of the case before it.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
  }
  // A file that cannot be opened gives an empty string, the same as an empty file, so an expected
  // content must be non-empty to prove that the file exists.
  std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path Cfg() const { return start_ / "QUELT.CFG"; }

  // disk_ must stay declared above root_ and start_: members are initialized in declaration order,
  // and both paths are asked of it.
  testing::ScratchDisk disk_;
  const fs::path root_ = disk_.Root(), start_ = disk_.Host("START");
};

TEST(ConfigPath, JoinsConfigDirWithoutDoublingTheSeparator) {
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\MUSIC\\MODS", "C:\\MUSIC\\MODS\\QUELT.CFG"},
      {"C:\\", "C:\\QUELT.CFG"},
      {"C:", "C:\\QUELT.CFG"},
  };
  for (const auto& [dir, path] : cases) {
    ConfigDir = dir;
    EXPECT_EQ(ConfigPath(), path) << dir;
  }
}

TEST(ConfigRecord, EncodesLengthTextAndZerosAndDecodesBack) {
  uint8_t record[kConfigRecordSize];
  // The 0xAA fill proves that the encoder writes the zeros itself. The text is 9 characters long
  // and takes bytes 1 to 9, so the zeros are checked from byte 10.
  std::memset(record, 0xAA, sizeof record);
  EncodeConfigRecord("-S44100 \xFB", record);
  EXPECT_EQ(record[0], 9);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(record + 1), 9), "-S44100 \xFB");
  for (size_t i = 10; i < kConfigRecordSize; ++i) EXPECT_EQ(record[i], 0) << i;
  EXPECT_EQ(DecodeConfigRecord(record, kConfigRecordSize), "-S44100 \xFB");

  // A text longer than the record can hold keeps its first 60 characters.
  EncodeConfigRecord(std::string(70, 'X'), record);
  // Of the 70 characters the last ten are dropped, and the length byte counts what was kept, not
  // what was passed.
  EXPECT_EQ(record[0], 60);
  EXPECT_EQ(DecodeConfigRecord(record, kConfigRecordSize), std::string(60, 'X'));
}

TEST(ConfigRecord, DecodesNoMoreThanTheRecordHoldsNorMoreThanSixty) {
  std::string full = Record(255, std::string(60, 'A'));  // length byte outside the format
  auto bytes = reinterpret_cast<const uint8_t*>(full.data());
  EXPECT_EQ(DecodeConfigRecord(bytes, 61), std::string(60, 'A'));
  // The size counts the length byte too: 4 bytes leave three characters, and 1 byte leaves none.
  // With size 0 there is not even a length byte to read, so a null pointer is accepted.
  EXPECT_EQ(DecodeConfigRecord(bytes, 4), "AAA");  // only 4 bytes arrived
  EXPECT_EQ(DecodeConfigRecord(bytes, 1), "");
  EXPECT_EQ(DecodeConfigRecord(bytes, 0), "");
  EXPECT_EQ(DecodeConfigRecord(nullptr, 0), "");
}

// Texts with a zero inside are built with an explicit count, since a plain literal would end at
// that zero and the case would test nothing.
TEST(ConfigRecord, OptionsEndAtTheFirstControlCharacter) {
  struct Case {
    std::string text;
    std::string options;
  } cases[] = {
      {std::string("-L\0-V50", 7), "-L"},
      {std::string("\0-L", 3), ""},
      {"-L\r\n-V", "-L"},
      {"-L\t-V", "-L"},
      {"-L \x7F-V", "-L "},
      {"-L \xFB\x80", "-L \xFB\x80"},  // code page 437 characters stay
  };
  for (const Case& c : cases) {
    // The length byte covers the whole text, so the control character alone can end the options:
    // "-L\r\n-V" is stored with length 6 and still decodes to "-L".
    std::string full = Record(static_cast<uint8_t>(c.text.size()), c.text);
    EXPECT_EQ(DecodeConfigRecord(reinterpret_cast<const uint8_t*>(full.data()), full.size()),
              c.options);
  }
}

TEST_F(ConfigFixture, ReadsPlayerOptionsFromRecordOne) {
  struct Case {
    const char* what;
    std::string content;
    bool read;
    std::string options;
  };
  // The last two cases mark the border between read and not read: a lone length byte counts as a
  // successful read of an empty text, while a file of no bytes is a failure.
  const Case cases[] = {
      {"a record as the shell writes it", Record(10, "-S44100 -L", 'z'), true, "-S44100 -L"},
      {"an empty record", Record(0, "", 'z'), true, ""},
      {"characters of code page 437", Record(3, "\x80\xFB\xFF"), true, "\x80\xFB\xFF"},
      {"a file longer than one record", Record(5, "ABCDE", 'q') + Bytes({12}) + "SECOND RECORD",
       true, "ABCDE"},
      {"sixty characters with more behind the record", Record(60, std::string(60, 'M')) + "TAIL",
       true, std::string(60, 'M')},
      {"a length byte above 60", Record(200, std::string(60, 'B')) + "CCCCCCCC", true,
       std::string(60, 'B')},
      {"a file shorter than its length byte says", Bytes({10}) + "-S22", true, "-S22"},
      {"a file holding the length byte alone", Bytes({7}), true, ""},
      {"an empty file", "", false, ""},
  };
  for (const Case& c : cases) {
    WriteFile(Cfg(), c.content);
    // The old value must be replaced even when the read fails, as the empty file shows.
    std::string options = "stale";
    EXPECT_EQ(ReadPlayerOptions(options), c.read) << c.what;
    EXPECT_EQ(options, c.options) << c.what;
    EXPECT_EQ(ReadFile(Cfg()), c.content) << c.what << ": reading changed the file";
  }
}

TEST_F(ConfigFixture, ReadOnlyFileStillGivesTheOptions) {
  WriteFile(Cfg(), Record(7, "-Q -A40"));
  // Without write permission, opening the file for reading and writing would be refused to an
  // ordinary user, so reading the options must not depend on it.
  ASSERT_EQ(chmod(Cfg().c_str(), 0444), 0);
  std::string options;
  EXPECT_TRUE(ReadPlayerOptions(options));
  EXPECT_EQ(options, "-Q -A40");
}

TEST_F(ConfigFixture, MissingFileGivesNoOptions) {
  std::string options = "stale";
  EXPECT_FALSE(ReadPlayerOptions(options));
  EXPECT_EQ(options, "");
}

TEST_F(ConfigFixture, ReadsFromConfigDirNotTheCurrentDirectory) {
  fs::create_directory(root_ / "WORK");
  WriteFile(Cfg(), Record(2, "-M"));
  WriteFile(root_ / "WORK" / "QUELT.CFG", Record(2, "-X"));
  // Both the host's current directory and the DOS one move to WORK, where a second QUELT.CFG holds
  // different options. A result of "-X" would mean that the path followed either of them.
  fs::current_path(root_ / "WORK");
  ASSERT_EQ(ChangeDir("H:\\WORK"), kDosOk);
  std::string options;
  EXPECT_TRUE(ReadPlayerOptions(options));
  EXPECT_EQ(options, "-M");
}

TEST_F(ConfigFixture, ReadsFromARootConfigDir) {
  WriteFile(root_ / "QUELT.CFG", Record(2, "-R"));
  for (const char* root : {"H:\\", "H:"}) {
    ConfigDir = root;
    std::string options;
    EXPECT_TRUE(ReadPlayerOptions(options)) << root;
    EXPECT_EQ(options, "-R") << root;
  }
}

// --- RebuildConfig ---------------------------------------------------------------

// Fills the screen with a pattern no panel draws, so that a restore can be told
// from a redraw.
std::array<uint8_t, kScreenBytes> PaintPattern() {
  // Character and attribute alternate in memory. Letters repeat after 26 cells and attributes
  // after 7; cell 27, for example, gets 'B' with 0x26.
  for (int i = 0; i < kScreenBytes; i += 2) {
    ScreenMemory[i] = static_cast<uint8_t>('A' + (i / 2) % 26);
    ScreenMemory[i + 1] = static_cast<uint8_t>(0x20 + (i / 2) % 7);
  }
  std::array<uint8_t, kScreenBytes> copy;
  std::memcpy(copy.data(), ScreenMemory, kScreenBytes);
  return copy;
}

void ExpectCell(int column, int row, uint8_t ch, uint8_t attr) {
  EXPECT_EQ(CharAt(column, row), ch) << "character at (" << column << ", " << row << ")";
  EXPECT_EQ(AttrAt(column, row), attr) << "attribute at (" << column << ", " << row << ")";
}

void ExpectText(int column, int row, const std::string& text, uint8_t attr) {
  EXPECT_EQ(TextAt(column, row, static_cast<int>(text.size())), text)
      << "at (" << column << ", " << row << ")";
  for (int i = 0; i < static_cast<int>(text.size()); ++i)
    EXPECT_EQ(AttrAt(column + i, row), attr)
        << "attribute at (" << column + i << ", " << row << ")";
}

TEST_F(ConfigFixture, RebuildShowsTheNoticeAndCreatesTheFileAfterTheKey) {
  TestMachine machine;
  const auto before = PaintPattern();
  machine.Type({testing::key::Enter});  // typed ahead: must not answer the notice
  int waits = 0;
  // The callback runs when a key is awaited and none is left. If the Enter typed ahead answered
  // the notice, it would not run and waits would stay 0.
  machine.on_script_exhausted = [&](TestMachine& m) {
    if (++waits > 1) throw testing::ScriptExhausted();  // only the notice waits
    EXPECT_FALSE(fs::exists(Cfg())) << "the file is created only after the key";
    // The panel (19,15)-(61,20): its corners and frame lines.
    ExpectCell(19, 15, 0xDB, 0x01);
    // The frame has attribute 0x19 along the top and left and 0x10 along the right and bottom; the
    // top right and bottom left corners are 0xDB blocks.
    ExpectCell(20, 15, 0xD6, 0x19);
    ExpectCell(21, 15, 0xC4, 0x19);
    ExpectCell(59, 15, 0xC4, 0x19);
    ExpectCell(60, 15, 0xDB, 0x01);
    ExpectCell(61, 15, 0xDB, 0x01);
    ExpectCell(20, 18, 0xBA, 0x19);
    ExpectCell(60, 18, 0xBA, 0x10);
    ExpectCell(20, 20, 0xDB, 0x01);
    ExpectCell(21, 20, 0xC4, 0x10);
    ExpectCell(60, 20, 0xBD, 0x10);
    ExpectCell(22, 16, 0xDB, 0x01);
    // Its shadow: columns 62-63 of rows 16-20 and row 21 from column 21 to 63.
    for (int row = 16; row <= 20; ++row) {
      ExpectCell(62, row, 0xB1, 0x08);
      ExpectCell(63, row, 0xB1, 0x08);
    }
    for (int column = 21; column <= 63; ++column) ExpectCell(column, 21, 0xB1, 0x08);
    // These cells lie just above, left of and right of the shadow and must still show the pattern.
    EXPECT_EQ(CharAt(62, 15), before[CellOffset(62, 15)]);
    EXPECT_EQ(CharAt(20, 21), before[CellOffset(20, 21)]);
    EXPECT_EQ(CharAt(64, 16), before[CellOffset(64, 16)]);
    // The two lines of the notice.
    ExpectText(22, 17, std::string(1, '\xDB'), 0x01);
    // The pieces adjoin: 19 characters from column 23 reach 42, ten more reach 52, and seven more
    // end before the block at 59.
    ExpectText(23, 17, "Rebuilding missing ", 0x17);
    ExpectText(42, 17, "QUELT.CFG ", 0x1F);
    ExpectText(52, 17, "file...", 0x17);
    ExpectCell(59, 17, 0xDB, 0x01);
    ExpectText(24, 19, std::string(12, ' ') + "[", 0x17);
    ExpectText(37, 19, "Any Key", 0x1E);
    ExpectText(44, 19, "]", 0x17);
    ExpectCell(45, 19, 0xDB, 0x01);
    m.Type({testing::key::Char('x')});
  };
  RebuildConfig();

  EXPECT_EQ(waits, 1);
  EXPECT_FALSE(KeyWaiting()) << "the key is not passed on";
  // A zero length byte followed by zeros is a valid record that decodes to an empty text.
  EXPECT_EQ(ReadFile(Cfg()), std::string(kConfigRecordSize, '\0'));
  EXPECT_EQ(std::memcmp(ScreenMemory, before.data(), kScreenBytes), 0) << "screen not restored";
}

TEST_F(ConfigFixture, RebuildThatCannotCreateTheFileTellsTheUserAndCarriesOn) {
  TestMachine machine;
  ConfigDir = "H:\\GONE";  // no such directory: the file cannot be created
  const auto before = PaintPattern();
  std::vector<std::string> rows_25;
  machine.on_script_exhausted = [&](TestMachine& m) {
    // The row is stored before the checks, so the vector's size is the number of the current wait:
    // 1 for the notice, 2 for the error message.
    rows_25.push_back(TextAt(1, 25, 80));
    if (rows_25.size() == 2) {
      // The message has 25 characters and 47 blanks fill it to column 72, just before the bracket
      // at 73.
      ExpectText(1, 25, " Cannot create QUELT.CFG!" + std::string(47, ' '), 0x4F);
      ExpectText(73, 25, "[", 0x47);
      ExpectText(74, 25, "ENTER", 0xCF);
      ExpectText(79, 25, "]", 0x47);
    }
    if (rows_25.size() > 2) throw testing::ScriptExhausted();
    m.Type({testing::key::Enter});
  };
  RebuildConfig();

  ASSERT_EQ(rows_25.size(), 2u) << "one wait for the notice, one for the message";
  // The failed creation must not make the missing directory as a side effect.
  EXPECT_FALSE(fs::exists(root_ / "GONE"));
  EXPECT_EQ(std::memcmp(ScreenMemory, before.data(), kScreenBytes), 0) << "screen not restored";
}

}  // namespace
}  // namespace quelt
