// Helpers for the tests of the dialogs and the line editor: a script of screen
// checks, each followed by the keys typed once the shell waits there; cell-by-
// cell checks of markup texts, panels and shadows; and a patterned screen that
// shows whether an overlay gave back exactly what it covered.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "machine/console.h"
#include "support/test_machine.h"

namespace quelt::testing {

// Steps run one by one whenever the shell waits for a key and none is left:
// the check looks at the screen as the shell shows it, then the step's keys are
// typed. When the steps are used up the next wait throws ScriptExhausted.
class Script {
 public:
  explicit Script(TestMachine& machine) : machine_(machine) {
    machine_.on_script_exhausted = [this](TestMachine& m) {
      // A wait beyond the steps is a wait the test did not expect; a clock wait
      // would otherwise go on forever, second by virtual second.
      if (steps_.empty()) throw ScriptExhausted();
      Step step = std::move(steps_.front());
      steps_.pop_front();
      ++taken_;
      if (step.check) step.check();
      for (uint16_t word : step.keys) m.Type({word});
    };
  }
  ~Script() { machine_.on_script_exhausted = nullptr; }
  Script(const Script&) = delete;
  Script& operator=(const Script&) = delete;

  Script& Then(std::function<void()> check, std::vector<uint16_t> keys) {
    steps_.push_back(Step{std::move(check), std::move(keys)});
    return *this;
  }
  Script& Then(std::vector<uint16_t> keys) { return Then(nullptr, std::move(keys)); }
  Script& ThenText(std::string_view text) {
    std::vector<uint16_t> keys;
    for (char c : text) keys.push_back(key::Char(static_cast<uint8_t>(c)));
    return Then(nullptr, std::move(keys));
  }

  bool Done() const { return steps_.empty(); }
  int Taken() const { return taken_; }

 private:
  struct Step {
    std::function<void()> check;
    std::vector<uint16_t> keys;
  };
  TestMachine& machine_;
  std::deque<Step> steps_;
  int taken_ = 0;
};

// Keys for a text, one per character.
inline std::vector<uint16_t> Chars(std::string_view text) {
  std::vector<uint16_t> keys;
  for (char c : text) keys.push_back(key::Char(static_cast<uint8_t>(c)));
  return keys;
}

// Checks that the screen shows a markup text from (column, row): each "||XY"
// sets the attribute of the characters after it.
inline void ExpectMarkup(int column, int row, std::string_view markup) {
  uint8_t attr = 0;
  int c = column;
  for (size_t p = 0; p < markup.size(); ++p) {
    if (markup[p] == '|' && p + 3 < markup.size() && markup[p + 1] == '|') {
      attr = static_cast<uint8_t>(std::stoi(std::string(markup.substr(p + 2, 2)), nullptr, 16));
      p += 3;
      continue;
    }
    EXPECT_EQ(CharAt(c, row), static_cast<uint8_t>(markup[p]))
        << "character at (" << c << ", " << row << ") of \"" << markup << "\"";
    EXPECT_EQ(AttrAt(c, row), attr)
        << "attribute at (" << c << ", " << row << ") of \"" << markup << "\"";
    ++c;
  }
}

// Checks a plain text in one attribute from (column, row).
inline void ExpectText(int column, int row, std::string_view text, uint8_t attr) {
  for (size_t i = 0; i < text.size(); ++i) {
    const int c = column + static_cast<int>(i);
    EXPECT_EQ(CharAt(c, row), static_cast<uint8_t>(text[i]))
        << "character at (" << c << ", " << row << ") of \"" << text << "\"";
    EXPECT_EQ(AttrAt(c, row), attr) << "attribute at (" << c << ", " << row << ")";
  }
}

inline void ExpectCell(int column, int row, uint8_t ch, uint8_t attr) {
  EXPECT_EQ(CharAt(column, row), ch) << "character at (" << column << ", " << row << ")";
  EXPECT_EQ(AttrAt(column, row), attr) << "attribute at (" << column << ", " << row << ")";
}

// The corners and edges of a raised panel and the cells of its shadow.
inline void ExpectPanel(int x1, int y1, int x2, int y2) {
  ExpectCell(x1, y1, 0xDB, 0x01);
  ExpectCell(x1 + 1, y1, 0xD6, 0x19);
  ExpectCell(x1 + 2, y1, 0xC4, 0x19);
  ExpectCell(x2 - 2, y1, 0xC4, 0x19);
  ExpectCell(x2 - 1, y1, 0xDB, 0x01);
  ExpectCell(x2, y1, 0xDB, 0x01);
  for (int r = y1 + 1; r < y2; ++r) {
    ExpectCell(x1, r, 0xDB, 0x01);
    ExpectCell(x1 + 1, r, 0xBA, 0x19);
    ExpectCell(x2 - 1, r, 0xBA, 0x10);
    ExpectCell(x2, r, 0xDB, 0x01);
  }
  ExpectCell(x1, y2, 0xDB, 0x01);
  ExpectCell(x1 + 1, y2, 0xDB, 0x01);
  ExpectCell(x1 + 2, y2, 0xC4, 0x10);
  ExpectCell(x2 - 2, y2, 0xC4, 0x10);
  ExpectCell(x2 - 1, y2, 0xBD, 0x10);
  ExpectCell(x2, y2, 0xDB, 0x01);
  for (int r = y1 + 1; r <= y2; ++r) {
    ExpectCell(x2 + 1, r, 0xB1, 0x08);
    ExpectCell(x2 + 2, r, 0xB1, 0x08);
  }
  for (int c = x1 + 2; c <= x2 + 2; ++c) ExpectCell(c, y2 + 1, 0xB1, 0x08);
}

// The interior cell of a panel that no text covers: a solid blue block.
inline void ExpectBlank(int column, int row, int length) {
  for (int c = column; c < column + length; ++c) ExpectCell(c, row, 0xDB, 0x01);
}

// A screen that no dialog draws: every cell a different character/attribute
// pair, so that any cell left wrong after a restore shows.
inline void FillPattern() {
  for (int i = 0; i < kScreenColumns * kScreenRows; ++i) {
    ScreenMemory[2 * i] = static_cast<uint8_t>('A' + i % 26);
    ScreenMemory[2 * i + 1] = static_cast<uint8_t>(0x20 + i % 7);
  }
}

using ScreenBytes = std::array<uint8_t, kScreenBytes>;
inline ScreenBytes CopyScreen() {
  ScreenBytes bytes;
  std::memcpy(bytes.data(), ScreenMemory, kScreenBytes);
  return bytes;
}

// The number of cells that differ from a copy.
inline int CellsChanged(const ScreenBytes& before) {
  int changed = 0;
  for (int i = 0; i < kScreenColumns * kScreenRows; ++i)
    if (ScreenMemory[2 * i] != before[2 * i] || ScreenMemory[2 * i + 1] != before[2 * i + 1])
      ++changed;
  return changed;
}

}  // namespace quelt::testing
