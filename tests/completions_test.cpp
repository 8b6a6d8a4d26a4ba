// The shell completions and the desktop entry that are installed with the
// programs: each shell offers every option dmp's help lists and quelt's options,
// quelt's argument completes to directories only, and the desktop entry starts
// quelt in a terminal.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/processes.h"
#include "support/pty_terminal.h"
#include "support/shell_fixture.h"

namespace quelt::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kData = fs::path(QUELT_SOURCE_DIR) / "data";

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool HaveShell(const char* shell) {
  return Shell(std::string("command -v ") + shell + " >/dev/null").status == 0;
}

// The options dmp --help lists one to a line ("-Sxxx  Sampling rate ..." gives
// -S); the line of accepted-and-ignored sound-card options is left out.
std::vector<std::string> DmpOptions() {
  const Outcome help = Shell("'" + BuiltProgram("dmp") + "' --help");
  std::vector<std::string> options;
  std::istringstream lines(help.output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string first, second;
    words >> first >> second;
    if (line.rfind("  -", 0) != 0 || second.starts_with('-')) continue;
    while (first.size() > 2 && !first.starts_with("--") && std::islower(first.back()))
      first.pop_back();
    options.push_back(first);
  }
  return options;
}

// What each shell offers for "dmp -" and "quelt -".
std::string BashOffers(const std::string& program) {
  return Shell("bash --norc -c 'source \"$0\"; COMP_WORDS=(" + program + " -); COMP_CWORD=1; _" +
               program + "; printf \"%s\\n\" \"${COMPREPLY[@]}\"' '" +
               (kData / "completions" / (program + ".bash")).string() + "'")
      .output;
}

std::string FishOffers(const std::string& program) {
  return Shell("fish --no-config -c 'source $argv[1]; complete -C \"" + program + " -\"' '" +
               (kData / "completions" / (program + ".fish")).string() + "'")
      .output;
}

// An _arguments spec of the option: the option standing alone between the
// spec's punctuation ('-S-[', '(- *)--help[', '{-h,--help}').
bool ZshSpecHas(const std::string& file, const std::string& option) {
  for (size_t at = file.find(option); at != std::string::npos; at = file.find(option, at + 1)) {
    const char before = at > 0 ? file[at - 1] : ' ';
    const char after = at + option.size() < file.size() ? file[at + option.size()] : ' ';
    if (std::string("')},{").find(before) != std::string::npos &&
        std::string("[-,}").find(after) != std::string::npos)
      return true;
  }
  return false;
}

TEST(Completions, EveryShellOffersEveryOption) {
  const std::vector<std::string> dmp = DmpOptions();
  ASSERT_GE(dmp.size(), 12u) << "dmp --help lists its options";
  struct Case {
    const char* program;
    std::vector<std::string> options;
  };
  const Case cases[] = {{"dmp", dmp}, {"quelt", {"--help", "--version", "--terminal-report"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const std::string bash = HaveShell("bash") ? BashOffers(c.program) : "";
    const std::string fish = HaveShell("fish") ? FishOffers(c.program) : "";
    const std::string zsh = ReadAll(kData / "completions" / ("_" + std::string(c.program)));
    for (const std::string& option : c.options) {
      SCOPED_TRACE(option);
      // Every offered word begins with the option; an option taking a value
      // is offered with one attached (-S44100).
      if (!bash.empty()) {
        EXPECT_NE(("\n" + bash).find("\n" + option), std::string::npos) << bash;
      }
      if (!fish.empty()) {
        EXPECT_NE(("\n" + fish).find("\n" + option), std::string::npos) << fish;
      }
      EXPECT_TRUE(ZshSpecHas(zsh, option)) << "zsh: " << option;
    }
  }
  if (HaveShell("zsh")) {
    for (const char* file : {"_dmp", "_quelt"})
      EXPECT_EQ(Shell("zsh -n '" + (kData / "completions" / file).string() + "'").status, 0)
          << file;
  }
  if (!HaveShell("bash") || !HaveShell("fish"))
    GTEST_SKIP() << "bash or fish missing: only the zsh completions were checked";
}

// Every row of the terminal's screen, one line each.
std::string ScreenText(const PtyTerminal& term) {
  std::string text;
  for (int row = 1; row <= term.Screen().Rows(); ++row) text += term.Screen().RowText(row) + "\n";
  return text;
}

// What the shell's line shows after keys typed at its prompt in a folder holding
// a folder with a blank, one with a glob character, another folder and a file.
struct Typed {
  std::string keys;                // typed after "quelt "
  std::vector<std::string> shown;  // on the screen afterwards (the line, a list)
  std::vector<std::string> not_shown;
};

// Each shell completes quelt's argument as its own cd does: to folders alone,
// each offered once, with a blank or a glob character in a name quoted (a
// backslash before it) and the name never split or expanded.
TEST(Completions, QueltsArgumentCompletesFolderNamesAsCdDoes) {
  ScratchDisk disk;
  disk.MakeDir("work/my mods");
  disk.MakeDir("work/x*");
  disk.MakeDir("work/xdir");
  disk.MakeFile("work/xfile", 1);
  disk.MakeDir("home");
  const std::string completions = (kData / "completions").string();
  struct Case {
    const char* shell;
    std::vector<std::string> argv;
    std::string setup;  // typed at the first prompt: loads the completion, then says READY-2
    std::vector<Typed> typed;
  };
  const std::vector<Typed> common = {
      {"my\t", {"quelt my\\ mods/"}, {}},
      {"my\\ m\t", {"quelt my\\ mods/"}, {}},
  };
  // A glob character typed quoted: fish (3.6) ends the word there, with no slash.
  const Typed quoted_glob = {"x\\*\t", {"quelt x\\*/"}, {}};
  const std::vector<Case> cases = {
      {"bash",
       {"bash", "--norc", "--noprofile", "-i"},
       "source '" + completions + "/quelt.bash'; echo READY-$((1+1))",
       {quoted_glob, {"x\t\t", {"x*/", "xdir/"}, {"xfile"}}}},
      {"zsh",
       {"zsh", "-f"},
       "fpath=('" + completions +
           "' $fpath); autoload -Uz compinit; compinit -u -D; "
           "echo READY-$((1+1))",
       {quoted_glob, {"x\t", {"x\\*/", "xdir/"}, {"xfile"}}}},
      {"fish",
       {"fish", "--no-config"},
       "set fish_greeting; source '" + completions + "/quelt.fish'; echo READY-(math 1+1)",
       {{"x\t", {"x*/", "xdir/"}, {"xfile"}}}},
  };
  int checked = 0;
  for (const Case& c : cases) {
    if (!HaveShell(c.shell)) continue;
    ++checked;
    std::vector<Typed> typed = common;
    typed.insert(typed.end(), c.typed.begin(), c.typed.end());
    for (const Typed& t : typed) {
      SCOPED_TRACE(std::string(c.shell) + ": quelt " + t.keys);
      PtyOptions options;
      options.program = Shell(std::string("command -v ") + c.argv[0]).output;
      while (!options.program.empty() && options.program.back() == '\n') options.program.pop_back();
      options.args.assign(c.argv.begin() + 1, c.argv.end());
      options.cwd = disk.Host("work").string();
      options.env["HOME"] = disk.Host("home").string();
      options.env["PS1"] = "READY> ";
      options.env["INPUTRC"] = "/dev/null";
      options.unset_env = {"PROMPT_COMMAND", "ZDOTDIR", "XDG_CONFIG_HOME"};
      PtyTerminal term(options);
      // A shell may drop what is typed before its first prompt.
      ASSERT_TRUE(term.WaitUntilSettled([&] { return term.Screen().CursorColumn() > 1; }));
      term.Send(c.setup + "\r");
      ASSERT_TRUE(term.WaitUntil([&] { return term.Screen().Contains("READY-2"); }))
          << term.Output();
      term.Send("quelt " + t.keys);
      std::string screen;
      const bool all_shown = term.WaitUntil([&] {
        screen = ScreenText(term);
        for (const std::string& text : t.shown)
          if (screen.find(text) == std::string::npos) return false;
        return true;
      });
      ASSERT_TRUE(all_shown) << screen;
      ASSERT_TRUE(term.WaitForQuiet());
      screen = ScreenText(term);
      for (const std::string& text : t.not_shown)
        EXPECT_EQ(screen.find(text), std::string::npos) << text << "\n" << screen;
    }
  }
  if (checked < 3) GTEST_SKIP() << "bash, zsh or fish missing: checked " << checked << " shells";
}

TEST(DesktopEntry, StartsQueltInATerminal) {
  const std::string entry = ReadAll(kData / "quelt.desktop");
  for (const char* line :
       {"[Desktop Entry]\n", "\nType=Application\n", "\nExec=quelt\n", "\nTerminal=true\n",
        "\nIcon=quelt\n", "\nCategories=AudioVideo;Audio;Player;ConsoleOnly;\n"})
    EXPECT_NE(entry.find(line), std::string::npos) << line;
}

// The icon the entry names, as the icon theme takes it: an SVG of 48 by 48 and a
// PNG of 48x48 pixels (its IHDR chunk: width and height, big-endian, at byte 16).
TEST(DesktopEntry, TheIconIsAnSvgAndA48PixelPng) {
  const std::string svg = ReadAll(kData / "icons/quelt.svg");
  EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u) << svg.substr(0, 80);
  EXPECT_NE(svg.find("viewBox=\"0 0 48 48\""), std::string::npos);
  const std::string png = ReadAll(kData / "icons/quelt-48.png");
  ASSERT_GE(png.size(), 24u);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  EXPECT_EQ(png.substr(16, 8), std::string("\0\0\0\x30\0\0\0\x30", 8));
}

}  // namespace
}  // namespace quelt::testing
