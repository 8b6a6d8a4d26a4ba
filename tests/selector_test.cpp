/*
 * Asks the two-label question with a scripted keyboard, then checks the answer and the cells
 * drawn. Keys are queued on a TestMachine before the call, or typed by its on_script_exhausted
 * handler when the question waits with none left. AskYesNo gets nothing but the spec, so the
 * machine must exist before the call. The answer is 1 for the first label, 2 for the second and 3
 * for Esc.
 */
#include "tui/selector.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/test_machine.h"

namespace quelt {
namespace {

using testing::AttrAt;
using testing::ScriptExhausted;
using testing::TestMachine;
using testing::TextAt;
namespace key = testing::key;

const SelectorSpec kYesNo{" Yes ", " No ", 45, 18};

// Which label is highlighted on the screen: 1, 2, or 0 when neither looks chosen.
int Highlighted(const SelectorSpec& spec) {
  const int first = spec.column;
  // The second label starts right after the first: 45 + 5 = 50 for kYesNo. The uncut size is used,
  // so this fits first labels of at most ten characters.
  const int second = spec.column + static_cast<int>(spec.first_label.size());
  if (AttrAt(first, spec.row) == 0x3F && AttrAt(second, spec.row) == 0x1F) return 1;
  if (AttrAt(first, spec.row) == 0x1F && AttrAt(second, spec.row) == 0x3F) return 2;
  return 0;
}

TEST(AskYesNo, AnswersByKeys) {
  struct Case {
    const char* name;
    std::vector<uint16_t> keys;
    int16_t result;
  };
  const std::vector<Case> cases = {
      {"Enter at once", {key::Enter}, 1},
      {"Right then Enter", {key::Right, key::Enter}, 2},
      {"Right twice wraps to the first", {key::Right, key::Right, key::Enter}, 1},
      {"Left then Enter", {key::Left, key::Enter}, 2},
      {"Left twice wraps to the first", {key::Left, key::Left, key::Enter}, 1},
      {"Left and Right cancel", {key::Left, key::Right, key::Enter}, 1},
      {"Esc on the first label", {key::Esc}, 3},
      {"Esc on the second label", {key::Right, key::Esc}, 3},
      {"ignored keys",
       {key::Char('Y'), key::Char('y'), key::Char('N'), key::Space, key::Up, key::Down, key::Tab,
        key::Enter},
       1},
      {"ignored keys keep the second label", {key::Right, key::Char('n'), key::Up, key::Enter}, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // A fresh machine for each case, so that none starts with keys left by the one before.
    TestMachine machine;
    for (uint16_t w : k.keys) machine.Type({w});
    EXPECT_EQ(AskYesNo(kYesNo), k.result);
    EXPECT_FALSE(KeyWaiting());  // exactly the scripted keys were read
  }
}

TEST(AskYesNo, DrawsLabelsSideBySideWithTheChosenOneHighlighted) {
  TestMachine machine;
  CurrentAttr = 0x07;
  // Look at the screen each time the selector waits for its next key.
  std::vector<int> seen;
  machine.on_script_exhausted = [&](TestMachine& m) {
    seen.push_back(Highlighted(kYesNo));
    if (seen.size() == 1)
      m.Type({key::Right});
    else if (seen.size() == 2)
      m.Type({key::Left});
    else if (seen.size() == 3)
      m.Type({key::Char('q')});
    else
      m.Type({key::Esc});
  };
  EXPECT_EQ(AskYesNo(kYesNo), 3);
  // The first label at the start, the second after Right, the first after Left, and still the
  // first after the ignored q.
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 1, 1}));
  EXPECT_EQ(TextAt(45, 18, 9), " Yes  No ");
  for (int c = 45; c <= 49; ++c) EXPECT_EQ(AttrAt(c, 18), 0x3F) << c;
  for (int c = 50; c <= 53; ++c) EXPECT_EQ(AttrAt(c, 18), 0x1F) << c;
  EXPECT_EQ(AttrAt(44, 18), 0x07);
  EXPECT_EQ(AttrAt(54, 18), 0x07);
}

TEST(AskYesNo, KeyTypedAheadAnswersAtOnceWithoutTheClock) {
  TestMachine machine;
  machine.Type({key::Enter});
  EXPECT_EQ(AskYesNo(SelectorSpec{" Yes ", " No ", 42, 18}), 1);
  // Enter was queued before the call, so the clock's cells stay blank too.
  EXPECT_EQ(machine.key_waits, 0);
  EXPECT_EQ(TextAt(64, 23, 8), std::string(8, ' '));
}

TEST(AskYesNo, ClockRunsWhileItWaits) {
  TestMachine machine;
  machine.SetWallClock(2026, 5, 6, 7, 8, 9);
  // 3.2 seconds after 07:08:09 the last full second is 07:08:12.
  machine.TypeAt(3200, key::Enter);
  EXPECT_EQ(AskYesNo(kYesNo), 1);
  EXPECT_EQ(TextAt(64, 23, 8), "07:08:12");
  EXPECT_EQ(TextAt(64, 22, 8), "05/06/26");
}

TEST(AskYesNo, LabelsAreCutToTenCharacters) {
  TestMachine machine;
  machine.Type({key::Enter});
  EXPECT_EQ(AskYesNo(SelectorSpec{"ABCDEFGHIJKL", "0123456789XY", 10, 5}), 1);
  // Each label loses two of its 12 characters: they fill columns 10 to 19 and 20 to 29, and 30 and
  // 31 stay blank.
  EXPECT_EQ(TextAt(10, 5, 22), "ABCDEFGHIJ0123456789  ");
}

TEST(AskYesNo, MovingTheHighlightDoesNotAnswer) {
  TestMachine machine;
  // The clock wait never runs out on its own; end the run when keys run out.
  machine.on_script_exhausted = [](TestMachine&) { throw ScriptExhausted(); };
  machine.Type({key::Right, key::Left, key::Right});
  // A move that answered would make the call return; the exception shows that a fourth key was
  // asked for.
  EXPECT_THROW(AskYesNo(kYesNo), ScriptExhausted);
}

}  // namespace
}  // namespace quelt
