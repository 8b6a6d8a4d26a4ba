#include "tui/keyboard.h"

#include <gtest/gtest.h>

#include <vector>

#include "machine/machine.h"
#include "support/test_machine.h"

namespace quelt {
namespace {

using testing::ScriptExhausted;
using testing::TestMachine;
using testing::TextAt;
namespace key = testing::key;

TEST(GetKey, GivesOneKeyCodePerKeyPress) {
  struct Case {
    uint16_t word;
    KeyCode code;
  };
  const std::vector<Case> cases = {
      {key::F1, keycode::F1},   {key::Space, 32},    {key::AltD, -32},    {key::Enter, 13},
      {key::Esc, 27},           {key::Backspace, 8}, {key::Tab, 9},       {key::Up, keycode::Up},
      {key::Del, keycode::Del}, {key::F9, -67},      {key::CtrlBreak, 3}, {key::Char(0xE1), 0xE1},
      {0x2308 /* Ctrl+H */, 8}, {0x0000 | 'q', 'q'},
  };
  TestMachine machine;
  for (const Case& k : cases) machine.Type({k.word});
  for (const Case& k : cases) EXPECT_EQ(GetKey(), k.code) << std::hex << k.word;
  // Each call took a whole key press: nothing is owed afterwards.
  EXPECT_FALSE(KeyWaiting());
}

TEST(GetKey, WaitsForAKeyTypedLaterWithoutSpinning) {
  TestMachine machine;
  machine.TypeAt(1500, key::F2);
  EXPECT_EQ(GetKey(), keycode::F2);
  EXPECT_EQ(machine.NowMs(), 1500u);
  EXPECT_LE(machine.key_waits, 2);
}

TEST(FlushKeys, ReturnsAtOnceWhenNothingWaits) {
  TestMachine machine;
  machine.TypeAt(100, key::Enter);
  FlushKeys();  // must not block: the script machine would throw or advance
  EXPECT_EQ(machine.NowMs(), 0u);
  EXPECT_EQ(machine.key_waits, 0);
  EXPECT_EQ(GetKey(), 13);  // a key typed after the call stays
}

TEST(FlushKeys, DiscardsThreeKeysIncludingAnExtendedOne) {
  TestMachine machine;
  machine.Type({key::Char('a'), key::F5, key::Char('b')});
  FlushKeys();
  EXPECT_FALSE(KeyWaiting());
  EXPECT_EQ(machine.key_waits, 0);
  machine.Type({key::Char('c')});
  EXPECT_EQ(GetKey(), 'c');
}

TEST(FlushKeys, DiscardsKeysThatDidNotFitTheRing) {
  TestMachine machine;
  machine.TypeText("this line has more than fifteen keys");
  FlushKeys();
  EXPECT_FALSE(KeyWaiting());
  machine.Type({key::Esc});
  EXPECT_EQ(GetKey(), 27);
}

TEST(FlushKeys, DropsTheScanCodeOwedByAHalfReadKey) {
  TestMachine machine;
  machine.Type({key::F3});
  EXPECT_EQ(ReadKeyByte(), 0);
  FlushKeys();
  EXPECT_FALSE(KeyWaiting());
}

TEST(WaitAnyKey, IgnoresKeysTypedBeforeTheCall) {
  TestMachine machine;
  machine.Type({key::Enter, key::F1});
  machine.TypeAt(2000, key::Char('x'));
  machine.TypeAt(3000, key::Char('y'));
  WaitAnyKey();
  EXPECT_EQ(machine.NowMs(), 2000u);
  EXPECT_EQ(GetKey(), 'y');
}

TEST(WaitAnyKey, ThrowsWhenOnlyTypedAheadKeysExist) {
  TestMachine machine;
  machine.Type({key::Enter});
  EXPECT_THROW(WaitAnyKey(), ScriptExhausted);
}

TEST(GetKeyWithClock, KeyAlreadyWaitingTouchesNothing) {
  TestMachine machine;
  MoveCursor(12, 3);
  CurrentAttr = 0x5A;
  machine.Type({key::Down});
  EXPECT_EQ(GetKeyWithClock(), keycode::Down);
  EXPECT_EQ(CursorColumn(), 12);
  EXPECT_EQ(CursorRow(), 3);
  EXPECT_EQ(CurrentAttr, 0x5A);
  EXPECT_EQ(TextAt(64, 23, 8), std::string(8, ' '));  // no time was drawn
  EXPECT_EQ(TextAt(64, 22, 8), std::string(8, ' '));
}

TEST(GetKeyWithClock, ClockRunsWhileWaitingOnTheSecond) {
  TestMachine machine;
  machine.SetWallClock(1999, 12, 31, 23, 59, 58);
  // Each wait without a key ends just after the next second of the clock.
  machine.TypeAt(2500, key::Char('k'));
  int waits_before = machine.key_waits;
  EXPECT_EQ(GetKeyWithClock(), 'k');
  EXPECT_EQ(machine.NowMs(), 2500u);
  // The clock was drawn once per second: 23:59:58, 23:59:59, then 00:00:00 of
  // the new year, and the date followed it.
  EXPECT_EQ(TextAt(64, 23, 8), "00:00:00");
  EXPECT_EQ(TextAt(64, 22, 9), "01/01/00 ");
  EXPECT_EQ(machine.key_waits - waits_before, 3);
  EXPECT_EQ(CursorRow(), 22);  // left where ShowDate left it
  EXPECT_EQ(CursorColumn(), 73);
  EXPECT_EQ(CurrentAttr, 0x1F);
}

}  // namespace
}  // namespace quelt
