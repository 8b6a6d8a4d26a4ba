#include "shell/main_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "machine/console.h"
#include "state/globals.h"
#include "status/title_line.h"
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

TEST(TitleLine, IsEightyCharactersNamingProgramVersionAndCredits) {
  const std::string title = TitleLine();
  ASSERT_EQ(title.size(), 80u);
  EXPECT_EQ(title.front(), ' ');
  EXPECT_EQ(title.back(), ' ');
  EXPECT_NE(title.find("QUELT " + std::string(kProgramVersion)), std::string::npos);
  EXPECT_NE(title.find("by the QUELT developers"), std::string::npos);
}

// Checks that the cells from (column, row) on hold text, each in attr.
void ExpectText(int column, int row, std::string_view text, uint8_t attr) {
  for (size_t i = 0; i < text.size(); ++i) {
    const int c = column + static_cast<int>(i);
    EXPECT_EQ(CharAt(c, row), static_cast<uint8_t>(text[i])) << "column " << c << " row " << row;
    EXPECT_EQ(AttrAt(c, row), attr) << "column " << c << " row " << row;
  }
}

// The frame cells of a panel as the toolkit's panel draws them: its corners and
// the plain blue cells of its outer columns.
void ExpectPanel(int x1, int y1, int x2, int y2) {
  SCOPED_TRACE(::testing::Message() << "panel " << x1 << "," << y1 << "-" << x2 << "," << y2);
  EXPECT_EQ(CharAt(x1 + 1, y1), 0xD6);
  EXPECT_EQ(AttrAt(x1 + 1, y1), 0x19);
  EXPECT_EQ(CharAt(x2 - 1, y2), 0xBD);
  EXPECT_EQ(AttrAt(x2 - 1, y2), 0x10);
  for (int row = y1; row <= y2; ++row) {
    EXPECT_EQ(CharAt(x1, row), 0xDB);
    EXPECT_EQ(AttrAt(x1, row), 0x01);
    EXPECT_EQ(CharAt(x2, row), 0xDB);
    EXPECT_EQ(AttrAt(x2, row), 0x01);
  }
}

class MainScreenTest : public ::testing::Test {
 protected:
  ScratchDisk disk;
  TestMachine machine;
};

TEST_F(MainScreenTest, DrawsEveryRegionInItsAttributes) {
  disk.Enter("MUSIC/MODS");
  FileMask = "*.MOD";
  DrawMainScreen();

  EXPECT_EQ(StartDir, "H:\\MUSIC\\MODS");
  EXPECT_EQ(WorkDir, "H:\\MUSIC\\MODS");
  EXPECT_EQ(FileMask, "*.*");

  ExpectText(1, 1, TitleLine(), 0x3F);

  ExpectPanel(1, 2, 54, 4);
  ExpectPanel(1, 5, 54, 24);
  ExpectPanel(55, 2, 80, 4);
  ExpectPanel(55, 5, 80, 18);
  ExpectPanel(55, 19, 80, 24);

  ExpectText(5, 3, "#    \xFB Filename.Ext  Size     Date      Time", 0x17);
  // The heading stands above the positions 2, 7, 9, 23, 32 and 42 of the list
  // lines, which start at column 4.
  for (auto [position, ch] :
       {std::pair{2, '#'}, {7, '\xFB'}, {9, 'F'}, {23, 'S'}, {32, 'D'}, {42, 'T'}})
    EXPECT_EQ(CharAt(4 + position - 1, 3), static_cast<uint8_t>(ch)) << position;

  ExpectText(64, 3, "Options", 0x17);

  struct Legend {
    int row;
    std::string key, text;
  };
  const Legend legend[] = {
      {6, "ESC ", "Exit to DOS"}, {7, "SPACE ", "Tag file"},   {8, "ENTER ", "Play file(s)"},
      {10, "F1 ", "Configure"},   {11, "F2 ", "Directory"},    {12, "F3 ", "File mask"},
      {13, "F4 ", "Tag all"},     {14, "F5 ", "Untag all"},    {15, "F6 ", "Kill tagged"},
      {16, "F7 ", "Drop to DOS"}, {17, "F8 ", "Program info"},
  };
  for (const Legend& line : legend) {
    ExpectText(58, line.row, line.key, 0x1E);
    ExpectText(58 + static_cast<int>(line.key.size()), line.row, line.text, 0x17);
  }
  // Row 9 of the legend panel holds nothing but the panel.
  for (int column = 57; column <= 78; ++column) EXPECT_EQ(CharAt(column, 9), 0xDB) << column;

  ExpectText(58, 20, "Total: ", 0x17);
  ExpectText(58, 21, "Tagged: ", 0x17);
  ExpectText(58, 22, "Date: ", 0x17);
  ExpectText(58, 23, "Time: ", 0x17);
  // No status values yet: the scan and the browser's clock write them.
  EXPECT_EQ(CharAt(65, 20), 0xDB);
  EXPECT_EQ(CharAt(64, 23), 0xDB);

  const std::string path = " Current working path is H:\\MUSIC\\MODS\\*.*";
  ExpectText(1, 25, path + std::string(80 - path.size(), ' '), 0x3F);
}

TEST_F(MainScreenTest, ARootStartDirectoryLosesItsBackslash) {
  DrawMainScreen();  // the scratch disk's top is the root of drive H:
  EXPECT_EQ(StartDir, "H:");
  EXPECT_EQ(WorkDir, "H:");
  EXPECT_EQ(TextAt(1, 25, 32), " Current working path is H:\\*.* ");
}

}  // namespace
}  // namespace quelt
