#include "tui/markup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/test_machine.h"

namespace quelt {
namespace {

using testing::AttrAt;
using testing::CharAt;
using testing::TestMachine;
using testing::TextAt;

constexpr uint8_t kUnwritten = 0x00;  // no text below writes character 0

void FillUnwritten() {
  for (int i = 0; i < kScreenBytes; i += 2) {
    ScreenMemory[i] = kUnwritten;
    ScreenMemory[i + 1] = 0x00;
  }
}

// What a write showed on row 5 from column 1: characters and their attributes.
struct Shown {
  std::string chars;
  std::vector<uint8_t> attrs;
};

Shown ShownOnRow5() {
  Shown shown;
  for (int c = 1; c <= 80 && CharAt(c, 5) != kUnwritten; ++c) {
    shown.chars.push_back(static_cast<char>(CharAt(c, 5)));
    shown.attrs.push_back(AttrAt(c, 5));
  }
  return shown;
}

// Writes text at (1, 5) on a blank screen, CurrentAttr 0x07 beforehand.
Shown WriteAtRow5(std::string_view text) {
  FillUnwritten();
  MoveCursor(1, 5);
  CurrentAttr = 0x07;
  WriteMarkup(text);
  return ShownOnRow5();
}

TEST(WriteMarkup, LegendLineAtColumn58) {
  TestMachine machine;
  MoveCursor(58, 10);
  CurrentAttr = 0x07;
  WriteMarkup("||1EF1 ||17Configure");
  EXPECT_EQ(TextAt(58, 10, 12), "F1 Configure");
  for (int c = 58; c <= 60; ++c) EXPECT_EQ(AttrAt(c, 10), 0x1E) << c;
  for (int c = 61; c <= 69; ++c) EXPECT_EQ(AttrAt(c, 10), 0x17) << c;
  EXPECT_EQ(CursorColumn(), 70);
  EXPECT_EQ(CursorRow(), 10);
  EXPECT_EQ(CurrentAttr, 0x17);
}

struct MarkupCase {
  const char* name;
  std::string text;
  std::string shown;
  std::vector<uint8_t> attrs;
  uint8_t attr_after;
};

TEST(WriteMarkup, CodedTexts) {
  const std::vector<MarkupCase> cases = {
      {"one letter per code", "||1DD||1Fual", "Dual", {0x1D, 0x1F, 0x1F, 0x1F}, 0x1F},
      {"single bar between letters", "a|b", "a|b", {0x07, 0x07, 0x07}, 0x07},
      {"bar in the last position", "||1Eab|", "ab|", {0x1E, 0x1E, 0x1E}, 0x1E},
      {"two codes in a row", "||1E||17X", "||17X", {0x1E, 0x1E, 0x1E, 0x1E, 0x1E}, 0x1E},
      {"the character after a code is written even when a bar", "||4F|x", "|x", {0x4F, 0x4F}, 0x4F},
      {"lower-case digits", "||cfENTER", "ENTER", {0xCF, 0xCF, 0xCF, 0xCF, 0xCF}, 0xCF},
      {"low digit G carries into the high nibble", "||0GA", "A", {0x10}, 0x10},
      {"high digit G keeps only its low bits", "||G7A", "A", {0x07}, 0x07},
      {"colon counts as 3", "||:1A", "A", {0x31}, 0x31},
      {"space counts as 240", "||1 A", "A", {0x00}, 0x00},
      {"text before the first code keeps the caller's attribute",
       "ab||1Fc",
       "abc",
       {0x07, 0x07, 0x1F},
       0x1F},
      {"desqview notice",
       "||03\xFE ||0FDesqView Detected... ||07:(",
       "\xFE DesqView Detected... :(",
       {0x03, 0x03, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F,
        0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x07, 0x07},
       0x07},
  };
  for (const MarkupCase& k : cases) {
    SCOPED_TRACE(k.name);
    TestMachine machine;
    Shown shown = WriteAtRow5(k.text);
    EXPECT_EQ(shown.chars, k.shown);
    EXPECT_EQ(shown.attrs, k.attrs);
    EXPECT_EQ(CurrentAttr, k.attr_after);
    // No line end on the coded path: the cursor sits right after the text.
    EXPECT_EQ(CursorRow(), 5);
    EXPECT_EQ(CursorColumn(), 1 + static_cast<int>(k.shown.size()));
  }
}

TEST(WriteMarkup, TextWithoutBarsEndsTheLine) {
  TestMachine machine;
  FillUnwritten();
  MoveCursor(10, 5);
  CurrentAttr = 0x2E;
  WriteMarkup("plain");
  EXPECT_EQ(TextAt(10, 5, 5), "plain");
  EXPECT_EQ(AttrAt(14, 5), 0x2E);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 6);
  EXPECT_EQ(CurrentAttr, 0x2E);
}

// A code whose digits or following character would lie beyond the end: the rest
// is shown as it stands, or a final complete code only sets the attribute.
TEST(WriteMarkup, CodesAtTheEndOfTheTextStayInside) {
  const std::vector<MarkupCase> cases = {
      {"ends in two bars", "ab||", "ab||", {0x1E, 0x1E, 0x1E, 0x1E}, 0x1E},
      {"ends in two bars and a digit", "ab||4", "ab||4", {0x1E, 0x1E, 0x1E, 0x1E, 0x1E}, 0x1E},
      {"ends in a complete code", "ab||4F", "ab", {0x1E, 0x1E}, 0x4F},
      {"only two bars", "||", "||", {0x1E, 0x1E}, 0x1E},
  };
  for (const MarkupCase& k : cases) {
    SCOPED_TRACE(k.name);
    TestMachine machine;
    FillUnwritten();
    MoveCursor(1, 5);
    CurrentAttr = 0x1E;
    // An exact-size heap block without a terminator, so a read past the end is
    // a read outside the block.
    const std::string text = "||1E" + k.text;
    std::unique_ptr<char[]> block(new char[text.size()]);
    std::memcpy(block.get(), text.data(), text.size());
    WriteMarkup(std::string_view(block.get(), text.size()));
    Shown shown = ShownOnRow5();
    // "||1E" applies to the first character of the case's text.
    EXPECT_EQ(shown.chars, k.shown);
    EXPECT_EQ(shown.attrs, k.attrs);
    EXPECT_EQ(CurrentAttr, k.attr_after);
    EXPECT_EQ(CursorRow(), 5);
  }
}

TEST(WriteMarkup, LongTextIsCutAt255CharactersAndEnds) {
  TestMachine machine;
  FillUnwritten();
  MoveCursor(1, 1);
  std::string text = "||1F" + std::string(300, 'z');
  WriteMarkup(text);
  // 251 characters shown after the code: rows 1-3 full, 11 on row 4.
  EXPECT_EQ(CursorRow(), 4);
  EXPECT_EQ(CursorColumn(), 12);
  EXPECT_EQ(CharAt(11, 4), 'z');
  EXPECT_EQ(CharAt(12, 4), kUnwritten);
}

}  // namespace
}  // namespace quelt
