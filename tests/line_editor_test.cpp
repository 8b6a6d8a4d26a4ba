// The line editor: the field as drawn, every key of the editor, both typing
// modes at a full field, a text longer than its field, and which characters are
// typed.
#include "tui/line_editor.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>
#include <utility>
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
  EXPECT_TRUE(EditLine(text, kColumn, kRow, static_cast<uint8_t>(c.width)));  // Enter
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

// Tab with a completer: a small tree of directories, whose names the completer
// offers for the last element (after the last backslash) of the text before
// the cursor, in either case.
Completions TreeCompletions(std::string_view before) {
  const std::pair<std::string_view, std::vector<std::string>> tree[] = {
      {"H:\\", {"MODS\\", "MUSE\\", "MUSIC\\"}},
      {"H:\\MUSE\\", {"OLD\\"}},
  };
  Completions found;
  const size_t cut = before.rfind('\\');
  found.element = cut == std::string_view::npos ? 0 : cut + 1;
  std::string element(before.substr(found.element));
  for (char& c : element) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const auto& [dir, names] : tree)
    if (dir == before.substr(0, found.element))
      for (const std::string& name : names)
        if (name.starts_with(element)) found.candidates.push_back(name);
  return found;
}

struct CompletionCase {
  const char* name;
  std::string start;
  std::vector<uint16_t> keys;
  std::string field;  // the text drawn and returned
  int cursor;         // offset of the cursor from the field's first cell
  size_t capacity = 60;
  int width = 20;
};

class EditLineCompletion : public ::testing::TestWithParam<CompletionCase> {};

TEST_P(EditLineCompletion, FieldCursorAndResult) {
  const CompletionCase& c = GetParam();
  TestMachine machine;
  Script script(machine);
  script.Then(c.keys).Then(
      [&] {
        ExpectField(c.field.substr(c.field.size() > static_cast<size_t>(c.width)
                                       ? c.field.size() - static_cast<size_t>(c.width) + 1
                                       : 0),
                    c.width);
        ExpectCell(kColumn + c.width, kRow, ' ', 0x07);
        ExpectCursor(kColumn + c.cursor, true);
      },
      {key::Enter});
  const Completer completer{TreeCompletions, c.capacity};
  std::string text = c.start;
  EXPECT_TRUE(EditLine(text, kColumn, kRow, static_cast<uint8_t>(c.width), &completer));
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(text, c.field);
}

INSTANTIATE_TEST_SUITE_P(
    Tab, EditLineCompletion,
    ::testing::Values(
        CompletionCase{"AUniqueMatchIsPutInWhole", "H:\\MO", {key::Tab}, "H:\\MODS\\", 8},
        CompletionCase{
            "ThenTabGoesOnInsideIt", "H:\\MUSE", {key::Tab, key::Tab}, "H:\\MUSE\\OLD\\", 12},
        CompletionCase{"SeveralGiveWhatTheyShare", "H:\\MU", {key::Tab}, "H:\\MUS", 6},
        CompletionCase{"TheElementTakesTheCandidatesCase", "H:\\mo", {key::Tab}, "H:\\MODS\\", 8},
        CompletionCase{"ASecondTabPutsInTheFirst", "H:\\MU", {key::Tab, key::Tab}, "H:\\MUSE\\", 8},
        CompletionCase{
            "EachTabTheNext", "H:\\MU", {key::Tab, key::Tab, key::Tab}, "H:\\MUSIC\\", 9},
        CompletionCase{
            "AndRoundAgain", "H:\\MU", {key::Tab, key::Tab, key::Tab, key::Tab}, "H:\\MUSE\\", 8},
        CompletionCase{"AnEmptyElementCyclesThroughAll",
                       "H:\\",
                       {key::Tab, key::Tab, key::Tab, key::Tab},
                       "H:\\MUSIC\\",
                       9},
        // Another key ends the cycling: the next Tab completes the text as it
        // stands, inside the directory put in last.
        CompletionCase{"AnotherKeyEndsTheCycling",
                       "H:\\MU",
                       {key::Tab, key::Tab, key::Right, key::Tab},
                       "H:\\MUSE\\OLD\\",
                       12},
        CompletionCase{"NoMatchChangesNothing", "H:\\X", {key::Tab, key::Tab}, "H:\\X", 4},
        // With a completer Tab never moves the cursor on by itself.
        CompletionCase{
            "NoMatchKeepsTheCursor", "H:\\ABCDEFGH", {key::Home, key::Tab}, "H:\\ABCDEFGH", 0},
        CompletionCase{
            "TheTextAfterTheCursorStays", "H:\\MOX", {key::Left, key::Tab}, "H:\\MODS\\X", 8},
        CompletionCase{
            "ACompletionThatWouldPassTheCapacityIsNotMade", "H:\\MO", {key::Tab}, "H:\\MO", 5, 7},
        CompletionCase{"CandidatesThatWouldPassTheCapacityAreLeftOut",
                       "H:\\MU",
                       {key::Tab, key::Tab, key::Tab},
                       "H:\\MUSE\\",
                       8,
                       8},
        // Longer than the field: the field scrolls to keep the cursor inside it.
        CompletionCase{
            "ACompletionMayGrowPastTheField", "H:\\MO", {key::Tab}, "H:\\MODS\\", 5, 60, 6}),
    [](const ::testing::TestParamInfo<CompletionCase>& test) {
      return std::string(test.param.name);
    });

TEST(EditLine, EscGivesBackTheTextOfTheCallsStartEvenAfterAltD) {
  TestMachine machine;
  Script script(machine);
  script.Then({key::AltD, 'Z'}).Then([] { ExpectField("Z", 12); }, {key::Esc});
  std::string text = "*.MOD";
  EXPECT_FALSE(EditLine(text, kColumn, kRow, 12));  // Esc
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

// WorkDir holds up to 60 characters and is edited in a field of 40. The field
// shows 40 cells of the text, scrolled sideways so that the cursor always
// stands inside it, and nothing past its last cell: after every key the field
// shows what Enter would take at that place. Typing never makes the text
// longer: insert mode is refused until the text is shorter than the field,
// overwrite mode replaces the text's own characters.
TEST(EditLine, TextLongerThanTheFieldScrollsSideways) {
  TestMachine machine;
  const std::string start = "H:\\" + std::string(40, 'A') + "\\0123456789";  // 54 characters
  const int column = 19;
  const int width = 40;
  // The field from the text's character first on, the cursor at text position
  // at, and the cell right of the field untouched.
  auto expect = [&](const std::string& text, int first, int at) {
    const std::string shown = text.substr(static_cast<size_t>(first), width);
    ExpectField(shown, width, column);
    ExpectCell(column + width, kRow, ' ', 0x07);
    EXPECT_EQ(Cursor.column, column + at - first);
    EXPECT_GE(Cursor.column, column);
    EXPECT_LT(Cursor.column, column + width);
  };
  std::string edited = start;
  Script script(machine);
  // At the start the cursor stands after the last character, in the field's
  // last cell, which shows a shade; the first 15 characters are left of it.
  script.Then([&] { expect(start, 15, 54); }, {'x'})
      .Then([&] { expect(start, 15, 54); }, {key::Home})
      .Then([&] { expect(start, 0, 0); }, {key::End, key::Left, key::Left})
      .Then([&] { expect(start, 15, 52); }, {key::Ins, 'y', 'z'})
      .Then(
          [&] {
            edited = "H:\\" + std::string(40, 'A') + "\\01234567yz";
            expect(edited, 15, 54);
          },
          {key::Ins, key::Backspace, key::Backspace, key::Backspace})
      // Backspace at the end: the text moves right into the field, one
      // character a key.
      .Then([&] { expect(edited.substr(0, 51), 12, 51); },
            std::vector<uint16_t>(11, key::Backspace))
      // 40 characters: the text fits the field again and is shown whole, the
      // cursor just right of the full field as for any text that fits.
      .Then(
          [&] {
            ExpectField(start.substr(0, 40), width, column);
            EXPECT_EQ(Cursor.column, column + width);
          },
          {key::Left, key::Left, 'q'})
      .Then([&] { expect(start.substr(0, 40), 0, 38); }, {key::Backspace, 'B'})
      .Then([&] { ExpectField("H:\\" + std::string(34, 'A') + "BAA", width, column); },
            {key::Enter});
  std::string text = start;
  EditLine(text, static_cast<uint8_t>(column), kRow, static_cast<uint8_t>(width));
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(text, "H:\\" + std::string(34, 'A') + "BAA");
}

// Walking the cursor through a long text: whatever the keys, the cursor stays
// inside the field, on the character at its place, and every cell of the field
// shows the character at its own place.
TEST(EditLine, TheCursorOfALongTextNeverLeavesTheField) {
  TestMachine machine;
  std::string start;
  for (int i = 0; i < 60; ++i) start += static_cast<char>('A' + i % 26);
  const int length = static_cast<int>(start.size());
  const int width = 12;
  const std::vector<uint16_t> walk = {key::Home, key::Tab,  key::Tab,   key::Tab,  key::Right,
                                      key::Tab,  key::Left, key::End,   key::Left, key::Left,
                                      key::Home, key::Tab,  key::Right, key::End,  key::Home};
  int position = length;  // where each key puts the cursor in the text
  Script script(machine);
  auto check = [&] {
    ASSERT_GE(Cursor.column, kColumn);
    ASSERT_LT(Cursor.column, kColumn + width);
    const int first = position - (Cursor.column - kColumn);
    for (int c = 0; c < width; ++c) {
      const int at = first + c;
      const uint8_t expected = at < length ? static_cast<uint8_t>(start[at]) : 0xB0;
      EXPECT_EQ(CharAt(kColumn + c, kRow), expected) << "cell " << c << ", cursor at " << position;
    }
  };
  for (const uint16_t k : walk) {
    script.Then(
        [&, k] {
          check();
          if (k == key::Home) position = 0;
          if (k == key::End) position = length;
          if (k == key::Left && position > 0) --position;
          if (k == key::Right && position < length) ++position;
          if (k == key::Tab && position + 5 <= length) position += 5;
        },
        {k});
  }
  script.Then(check, {key::Enter});
  std::string text = start;
  EditLine(text, kColumn, kRow, static_cast<uint8_t>(width));
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(text, start);
}

}  // namespace
}  // namespace quelt
