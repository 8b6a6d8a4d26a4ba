// The message line: the text in 0x4F and the value in 0x4E before the ENTER
// prompt at column 73; what does not fit ends in "...", so that no name is
// shown shortened as if it were whole.
#include "actions/message_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/globals.h"
#include "support/actions_fixture.h"
#include "support/test_machine.h"

namespace quelt {
namespace {

using testing::AttrAt;
using testing::ExpectMarkup;
using testing::TestMachine;
using testing::TextAt;

TEST(ShortenedText, KeepsWhatFitsAndMarksWhatIsCut) {
  struct Case {
    std::string text;
    size_t width;
    std::string shown;
  };
  for (const Case& k : std::vector<Case>{{"ABCDEF", 6, "ABCDEF"},
                                         {"ABCDEFG", 6, "ABC..."},
                                         {"", 0, ""},
                                         {"ABCD", 4, "ABCD"},
                                         {"ABCDE", 4, "A..."},
                                         {"ABCDE", 3, "..."},
                                         {"ABCDE", 2, ".."},
                                         {"ABCDE", 0, ""}}) {
    SCOPED_TRACE(k.text + " in " + std::to_string(k.width));
    EXPECT_EQ(ShortenedText(k.text, k.width), k.shown);
  }
}

// text and value as written, what row 25 then shows in columns 1-72 (blanks
// after it), and the column where the value's yellow begins.
struct MessageCase {
  const char* what;
  bool report;  // WriteReportLine: one blank stays before the prompt
  std::string text;
  std::string value;
  std::string shown;
  size_t value_from;  // 0-based index in shown
};

TEST(WriteMessageLine, CutsTextAndValueWithAMarkBeforeThePrompt) {
  const std::string label = " Invalid directory ";  // 19 characters
  const std::string path53 = "H:\\" + std::string(45, 'A') + "\\MODS";
  const std::string path54 = path53 + "X";
  const std::vector<MessageCase> cases = {
      {"fits", false, label, "H:\\MODS", label + "H:\\MODS", 19},
      {"fills the row exactly", false, label, path53, label + path53, 19},
      {"one too many", false, label, path54, label + path53.substr(0, 50) + "...", 19},
      {"a report keeps a blank", true, label, path53, label + path53.substr(0, 49) + "...", 19},
      {"a report that fits", true, label, path53.substr(0, 52), label + path53.substr(0, 52), 19},
      {"text alone too long", false, std::string(80, 'T'), "V", std::string(69, 'T') + "...", 72},
      {"text fills the row", false, std::string(72, 'T'), "VALUE", std::string(72, 'T'), 72},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.what);
    TestMachine machine;
    if (c.report) {
      WriteReportLine(c.text, c.value);
    } else {
      WriteMessageLine(c.text, c.value);
    }
    ASSERT_LE(c.shown.size(), 72u);
    EXPECT_EQ(TextAt(1, 25, 72), c.shown + std::string(72 - c.shown.size(), ' '));
    for (size_t i = 0; i < c.shown.size(); ++i)
      EXPECT_EQ(AttrAt(static_cast<int>(i) + 1, 25), i < c.value_from ? 0x4F : 0x4E) << i;
    ExpectMarkup(73, 25, "||47[||CFENTER||47]");
  }
}

}  // namespace
}  // namespace quelt
