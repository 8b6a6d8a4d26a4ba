/*
 * Checks the edges of the text console and of the keyboard ring: wrapping in the last cell of the
 * screen, clearing part of a row, and filling and draining the ring several times. The console
 * tests build a TestMachine first, and its fresh screen is what the cells are compared with.
 */
#include "machine/console.h"

#include <gtest/gtest.h>

#include "machine/keyboard_buffer.h"
#include "support/test_machine.h"

namespace quelt {
namespace {

using testing::AttrAt;
using testing::CharAt;
using testing::RowText;
using testing::TestMachine;

TEST(Console, WritesWrapAtColumn80AndScrollAtRow25) {
  TestMachine machine;
  CurrentAttr = 0x1F;
  MoveCursor(79, 25);
  WriteText("ab");
  // "a" at 79, "b" at 80, then the wrap scrolled the screen: they are on row 24 now.
  EXPECT_EQ(CharAt(79, 24), 'a');
  EXPECT_EQ(CharAt(80, 24), 'b');
  EXPECT_EQ(AttrAt(80, 24), 0x1F);
  EXPECT_EQ(CursorRow(), 25);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(RowText(25), std::string(80, ' '));
  EXPECT_EQ(AttrAt(1, 25), 0x1F);  // the new row is blank in CurrentAttr
}

TEST(Console, ClearToLineEndKeepsTheCursor) {
  TestMachine machine;
  CurrentAttr = 0x4F;
  MoveCursor(70, 3);
  ClearToLineEnd();
  // 0x07 is the attribute the cells had before, so column 69 and row 4 show that nothing outside
  // the range was touched.
  EXPECT_EQ(AttrAt(69, 3), 0x07);
  EXPECT_EQ(AttrAt(70, 3), 0x4F);
  EXPECT_EQ(AttrAt(80, 3), 0x4F);
  EXPECT_EQ(AttrAt(1, 4), 0x07);
  EXPECT_EQ(CursorColumn(), 70);
}

TEST(KeyboardBuffer, HoldsFifteenKeysInOrderAndWraps) {
  KeyboardBuffer ring;
  // Later rounds start where the previous one left both ends, not at the ring's first state.
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 15; ++i) EXPECT_TRUE(ring.Push(static_cast<uint16_t>(i + 1)));
    EXPECT_FALSE(ring.Push(99));
    EXPECT_EQ(ring.Size(), 15);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(ring.Pop(), i + 1);
    EXPECT_TRUE(ring.Empty());
    EXPECT_EQ(ring.Head(), ring.Tail());
  }
}

}  // namespace
}  // namespace quelt
