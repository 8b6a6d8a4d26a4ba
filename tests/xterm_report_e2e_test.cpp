// quelt --terminal-report on a real terminal: xterm on a private X server. What
// the report says xterm answered (its modes, cursor style and palette) is what
// terminal_probe, run in the same xterm just before, was told by xterm itself.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "support/processes.h"
#include "support/pty_terminal.h"
#include "support/shell_fixture.h"
#include "support/xterm_harness.h"

namespace quelt {
namespace {

namespace fs = std::filesystem;
using testing::BuiltProgram;
using testing::ShellQuoted;
using testing::XScreen;
using testing::XtermOptions;

// The palette entries terminal_probe wrote ("colour N rgb:..."), as xterm sent them.
std::map<int, std::string> ProbePaletteSpecs(const std::string& probe_text) {
  std::map<int, std::string> specs;
  std::istringstream lines(probe_text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string kind, spec;
    int colour = -1;
    if (words >> kind >> colour >> spec && kind == "colour") specs[colour] = spec;
  }
  return specs;
}

bool Has(const std::string& report, const std::string& line) {
  return report.find(line + "\n") != std::string::npos;
}

TEST(XtermReport, NamesWhatXtermAnswered) {
  testing::ScratchDisk disk;
  disk.MakeDir("EMPTY");
  const fs::path probe = disk.Host("probe.txt"), report = disk.Host("report.txt"),
                 report16 = disk.Host("report16.txt"), done = disk.Host("done.txt");
  const auto read = [&disk](const fs::path& file) { return disk.ReadFile(file.filename()); };
  const std::string quelt = ShellQuoted(BuiltProgram("quelt"));
  XtermOptions options;
  options.term = "xterm";
  options.cwd = disk.Host("EMPTY").string();
  options.env["HOME"] = disk.Root().string();
  options.unset_env = {"COLORTERM", "NO_COLOR", "QUELT_COLORS", "QUELT_TRACE"};
  // A colour set by a program first (as a colour scheme does), so the palette
  // reported is xterm's of the moment, not a built-in one; then the probe asks
  // about the margins' mode alone, and the report runs twice, the second time
  // with 16 colours, whose palette QUELT sets.
  options.command = {"/bin/sh", "-c",
                     "printf '\\033]4;5;rgb:12/34/56\\033\\\\'; " +
                         ShellQuoted(BuiltProgram("terminal_probe")) + " " +
                         ShellQuoted(probe.string()) + " 69; " + quelt + " --terminal-report >" +
                         ShellQuoted(report.string()) + "; s1=$?; QUELT_COLORS=16 " + quelt +
                         " --terminal-report >" + ShellQuoted(report16.string()) +
                         "; echo $s1 $? >" + ShellQuoted(done.string()) + "; exec sleep 600"};
  START_OR_SKIP(xterm, options);
  ASSERT_TRUE(xterm->WaitForScreen([&](const XScreen&) { return fs::exists(done); }))
      << "the reports did not end";
  EXPECT_EQ(read(done), "0 0\n");
  const std::optional<testing::ProbeAnswers> answers = testing::ReadProbeAnswers(probe);
  ASSERT_TRUE(answers);
  const std::string text = read(report), text16 = read(report16);
  SCOPED_TRACE(text);

  EXPECT_TRUE(Has(text, "TERM: xterm"));
  EXPECT_TRUE(Has(text, "size: 80x25"));
  EXPECT_TRUE(Has(text, "colours: truecolor")) << "xterm keeps a direct colour";
  EXPECT_TRUE(Has(text, "alternate screen: yes"));
  EXPECT_TRUE(Has(text, "device attributes: answered"));
  EXPECT_TRUE(std::regex_search(text, std::regex("\nanswer: \\\\x1B\\[\\?[0-9;]+c\n")))
      << "xterm's device attributes";
  // The margins' mode as xterm answered the probe.
  ASSERT_EQ(answers->modes.count(69), 1u);
  const int margins = answers->modes.at(69);
  EXPECT_TRUE(Has(text, "answer: \\x1B[?69;" + std::to_string(margins) + "$y"));
  EXPECT_TRUE(Has(
      text, margins == 1 || margins == 2 ? "margins: left and right (DECLRMM)" : "margins: none"));
  // The cursor style as xterm answered the probe.
  ASSERT_GE(answers->cursor_style, 0);
  const std::string style = std::to_string(answers->cursor_style);
  EXPECT_NE(text.find("\ncursor style: " + style + " ("), std::string::npos);
  EXPECT_TRUE(Has(text, "answer: \\x1BP1$r" + style + " q\\x1B\\\\"));
  // Every palette entry as xterm sent it to the probe, the one set first too.
  const std::map<int, std::string> specs = ProbePaletteSpecs(read(probe));
  ASSERT_EQ(specs.size(), 16u);
  EXPECT_EQ(specs.at(5), "rgb:1212/3434/5656");
  for (const auto& [colour, spec] : specs)
    EXPECT_TRUE(Has(text, "palette colour " + std::to_string(colour) + ": " + spec)) << colour;

  SCOPED_TRACE(text16);
  EXPECT_TRUE(Has(text16, "QUELT_COLORS: 16"));
  EXPECT_TRUE(Has(text16, "colours: 16"));
  EXPECT_TRUE(Has(text16, "palette: settable (OSC 4), the VGA's colours are loaded"));
  EXPECT_TRUE(Has(text16, "palette colour 5: rgb:1212/3434/5656"));
}

}  // namespace
}  // namespace quelt
