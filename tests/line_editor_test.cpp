// The line editor: the field as drawn, every key of the editor, both typing
// modes at a full field, a text longer than its field, and which characters are
// typed.
#include "tui/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/console.h"
#include "support/actions_fixture.h"
#include "support/test_machine.h"

namespace quelt {
namespace {

namespace key = testing::key;
using testing::CharAt;
using testing::Chars;
using testing::ExpectCell;
using testing::ExpectText;
using testing::Script;
using testing::TestMachine;

constexpr int kColumn = 23;
constexpr int kRow = 18;

// The field as the editor draws it: the text in 0x3F, then light shades in 0x3F
// up to the field's end.
void ExpectField(const std::string& text, int width, int column = kColumn) {
  ExpectText(column, kRow, text, 0x3F);
  for (int c = column + static_cast<int>(text.size()); c < column + width; ++c)
    ExpectCell(c, kRow, 0xB0, 0x3F);
}

void ExpectCursor(int column, bool insert_mode) {
  EXPECT_TRUE(CursorVisible());
  EXPECT_EQ(Cursor.column, column);
  EXPECT_EQ(Cursor.row, kRow);
  EXPECT_EQ(Cursor.start, insert_mode ? 13 : 0);
  EXPECT_EQ(Cursor.end, 14);
}

std::vector<uint16_t> Join(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(EditLine, EmptyFieldShowsLightShadesAndTheUnderlineOnItsFirstCell) {
  TestMachine machine;
  Script script(machine);
  script.Then(
      [] {
        ExpectField("", 12);
        ExpectCell(kColumn + 12, kRow, ' ', 0x07);  // nothing drawn past the field
        ExpectCursor(kColumn, true);
      },
      {key::Enter});
  std::string text;
  EditLine(text, kColumn, kRow, 12);
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(text, "");
  EXPECT_FALSE(CursorVisible());
  EXPECT_EQ(CurrentAttr, 0x3F);
}

// A key sequence on a starting text; the field and the cursor are checked at the
// next wait, and Enter then keeps the edit.
struct EditCase {
  const char* name;
  std::string start;
  int width;
  std::vector<uint16_t> keys;
  std::string field;  // the text drawn and returned
  int cursor;         // offset of the cursor from the field's first cell
  bool insert_mode = true;
};

class EditLineKeys : public ::testing::TestWithParam<EditCase> {};

TEST_P(EditLineKeys, FieldCursorAndResult) {
  const EditCase& c = GetParam();
  TestMachine machine;
  Script script(machine);
  if (!c.keys.empty()) script.Then(c.keys);
  script.Then(
      [&] {
        ExpectField(c.field, c.width);
        ExpectCursor(kColumn + c.cursor, c.insert_mode);
      },
      {key::Enter});
  std::string text = c.start;
  EditLine(text, kColumn, kRow, static_cast<uint8_t>(c.width));
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(text, c.field);
}

const std::vector<uint16_t> kNone;

INSTANTIATE_TEST_SUITE_P(
    Keys, EditLineKeys,
    ::testing::Values(
        EditCase{"StartsAfterTheText", "abc", 12, kNone, "abc", 3},
        EditCase{"HomeThenTypeInserts", "abc", 12, {key::Home, 'X'}, "Xabc", 1},
        EditCase{"EndAfterHome", "abc", 12, {key::Home, key::End}, "abc", 3},
        EditCase{"LeftAtTheFirstCellStays", "abc", 12, {key::Home, key::Left}, "abc", 0},
        EditCase{"LeftMovesBack", "abc", 12, {key::Left, key::Left}, "abc", 1},
        EditCase{"RightAtTheEndStays", "abc", 12, {key::Right}, "abc", 3},
        EditCase{"RightMovesOn", "abc", 12, {key::Home, key::Right}, "abc", 1},
        EditCase{"BackspaceAtTheFirstCellChangesNothing",
                 "abc",
                 12,
                 {key::Home, key::Backspace},
                 "abc",
                 0},
        EditCase{
            "BackspaceRemovesLeftOfTheCursor", "abcd", 12, {key::Left, key::Backspace}, "abd", 2},
        EditCase{"DelAfterTheLastCharacterChangesNothing", "abc", 12, {key::Del}, "abc", 3},
        EditCase{
            "DelRemovesUnderTheCursor", "abcd", 12, {key::Home, key::Right, key::Del}, "acd", 1},
        EditCase{"DelOnEmptyTextChangesNothing", "", 12, {key::Del}, "", 0},
        EditCase{"InsertInTheMiddlePushesTheRest",
                 "abcd",
                 12,
                 {key::Left, key::Left, 'X', 'Y'},
                 "abXYcd",
                 4},
        EditCase{"AltDEmptiesTheField", "abcdef", 12, {key::Home, key::Right, key::AltD}, "", 0},
        EditCase{"InsKeepsTextAndCursor", "abc", 12, {key::Left, key::Ins}, "abc", 2, false},
        EditCase{"InsTwiceIsInsertAgain", "abc", 12, {key::Ins, key::Ins}, "abc", 3, true},
        EditCase{"OverwriteReplaces", "abc", 12, {key::Home, key::Ins, 'X', 'Y'}, "XYc", 2, false},
        EditCase{"OverwriteAtTheEndAppends", "abc", 12, {key::Ins, 'X'}, "abcX", 4, false},
        // Overwrite mode at a full field: the cursor ends on the cell right of
        // the field, a fourth character is ignored, and after Left a character
        // replaces the last one.
        EditCase{
            "OverwriteFillsTheFieldExactly", "", 3, {key::Ins, 'a', 'b', 'c'}, "abc", 3, false},
        EditCase{"OverwriteIgnoresTypingRightOfTheField",
                 "",
                 3,
                 {key::Ins, 'a', 'b', 'c', 'd'},
                 "abc",
                 3,
                 false},
        EditCase{"OverwriteLastCellAfterLeft",
                 "",
                 3,
                 {key::Ins, 'a', 'b', 'c', 'd', key::Left, 'z'},
                 "abz",
                 3,
                 false},
        // Insert mode at a full field: nothing is typed, wherever the cursor is;
        // after one Backspace one character goes in again.
        EditCase{"InsertRefusedAtAFullField", "abc", 3, {'x', key::Home, 'y'}, "abc", 0},
        EditCase{
            "InsertAfterBackspaceAtAFullField", "abc", 3, {key::Backspace, 'x', 'y'}, "abx", 3},
        // Tab: five columns on when that stays within the text, else nowhere.
        EditCase{"TabMovesFiveColumns", "abcdefghij", 12, {key::Home, key::Tab}, "abcdefghij", 5},
        EditCase{"TabMayReachTheEndOfTheText",
                 "abcdefghij",
                 12,
                 {key::Home, key::Tab, key::Tab},
                 "abcdefghij",
                 10},
        EditCase{"TabNeverPassesTheEndOfTheText",
                 "abcdefghij",
                 12,
                 {key::Home, key::Right, key::Tab, key::Tab},
                 "abcdefghij",
                 6},
        EditCase{"TabInAShortTextStays", "abc", 12, {key::Home, key::Tab}, "abc", 0},
        // Which characters are typed.
        EditCase{
            "Character255AndControlCharactersAreIgnored", "", 12, {255, 7, 1, 3, 10, 31, 0}, "", 0},
        EditCase{"Characters127To254AreTyped",
                 "",
                 12,
                 {127, 128, 176, 200, 254, ' ', '~'},
                 "\x7F\x80\xB0\xC8\xFE ~",
                 7},
        EditCase{"UnlistedExtendedKeysAreIgnored",
                 "ab",
                 12,
                 {key::F1, key::Up, key::Down, key::PgUp, key::F10},
                 "ab",
                 2}),
    [](const ::testing::TestParamInfo<EditCase>& test) { return std::string(test.param.name); });

TEST(EditLine, EscGivesBackTheTextOfTheCallsStartEvenAfterAltD) {
  TestMachine machine;
  Script script(machine);
  script.Then({key::AltD, 'Z'}).Then([] { ExpectField("Z", 12); }, {key::Esc});
  std::string text = "*.MOD";
  EditLine(text, kColumn, kRow, 12);
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(text, "*.MOD");
  EXPECT_FALSE(CursorVisible());
  EXPECT_EQ(CurrentAttr, 0x3F);
}

TEST(EditLine, KeysTypedAheadAreTakenAndTheClockDoesNotRun) {
  TestMachine machine;
  machine.TypeText("ab");
  machine.Type({key::Enter});
  std::string text;
  EditLine(text, kColumn, kRow, 12);
  EXPECT_EQ(text, "ab");
  // The time field of the status panel (column 64, row 23) was never written.
  EXPECT_EQ(CharAt(64, 23), ' ');
}

TEST(EditLine, ModeAndCursorStartAfreshAtEveryCall) {
  TestMachine machine;
  Script script(machine);
  script.Then({key::Ins, key::Home, key::Enter})
      .Then([] { ExpectCursor(kColumn + 2, true); }, {key::Enter});
  std::string text = "ab";
  EditLine(text, kColumn, kRow, 12);
  EditLine(text, kColumn, kRow, 12);
  EXPECT_TRUE(script.Done());
}

// WorkDir holds up to 60 characters and is edited in a field of 40: the text is
// drawn whole, without shades, and typing is refused until the cursor is back in
// the field (overwrite) or the text is shorter than the field (insert).
TEST(EditLine, TextLongerThanTheField) {
  TestMachine machine;
  const std::string start = "H:\\" + std::string(50, 'A');  // 53 characters
  const int column = 19;
  Script script(machine);
  script.Then({'x'})
      .Then(
          [&] {
            ExpectText(column, kRow, start, 0x3F);
            ExpectCell(column + 53, kRow, ' ', 0x07);
            EXPECT_EQ(Cursor.column, column + 53);
          },
          {key::Ins, 'y'})
      .Then([&] { ExpectText(column, kRow, start, 0x3F); }, {key::Left, 'z'})
      .Then([&] { ExpectText(column, kRow, start, 0x3F); }, {key::Home, 'h'})
      .Then(
          [&] {
            ExpectText(column, kRow, "h:\\AAA", 0x3F);
            EXPECT_EQ(Cursor.column, column + 1);
          },
          Join({key::Ins, key::End}, std::vector<uint16_t>(14, key::Backspace)))
      .Then([&] { ExpectText(column, kRow, "h:\\" + std::string(36, 'A'), 0x3F); }, {'q'})
      .Then(
          [&] {
            ExpectText(column, kRow, "h:\\" + std::string(36, 'A') + "q", 0x3F);
            EXPECT_EQ(Cursor.column, column + 40);
          },
          {'r', key::Enter});
  std::string text = start;
  EditLine(text, static_cast<uint8_t>(column), kRow, 40);
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(text, "h:\\" + std::string(36, 'A') + "q");
}

}  // namespace
}  // namespace quelt
