// Files whose host names hold control characters, escape sequences, invalid
// UTF-8, shell syntax, 255 bytes, or differ from another only in case, listed by
// QUELT in a pseudo-terminal: the list shows DOS names, no byte of a name reaches
// the terminal as a control, and playing and deleting act on exactly the listed
// file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "support/control_fault.h"
#include "support/pty_terminal.h"
#include "support/quelt_e2e.h"
#include "support/shell_fixture.h"

namespace quelt {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// Every name carries a marker in small letters: a DOS name is in capitals, so a
// marker can reach the terminal only as the raw host name.
const std::vector<std::string> kHostileNames = {
    "esc\x1b[2Jqqclear.mod",               // a control sequence: clear the screen
    "\x1b]0;qqtitle\x07.mod",              // an OSC ended by BEL: set the title
    "cr\rqqreturn\nqqlinefeed.mod",        // carriage return and line feed
    "del\x7f\xc2\x9bqqcsi.mod",            // DEL and U+009B, a C1 introducer
    "bad\xff\xfeqqutf\xe2\x82.mod",        // invalid and cut UTF-8
    ";touch x",                            // shell syntax that would make a file x
    "$(touch x).mod",                      //
    "`touch x`.mod",                       //
    "a|touch x&.mod",                      //
    "it's \"qqquoted\".mod",               // quotes
    "$(id)",                               // valid DOS names that are shell syntax
    "`id`.mod",                            //
    "%HOME%.mod",                          // an environment reference to a DOS shell
    "-x.mod",                              // an option to the player
    std::string(245, 'q') + "qqlong.mod",  // 255 bytes, the longest a name can be
    "twin.mod",                            // two names that differ only in case
    "TWIN.MOD",                            //
};

const std::string kMainScreen = "Current working path is H:\\START\\*.*";
const std::string kMusicScreen = "Current working path is H:\\MUSIC\\*.*";

bool IsDosName(const std::string& name) {
  if (name.empty() || name.size() > 12) return false;
  const size_t dot = name.find('.');
  const size_t base = dot == std::string::npos ? name.size() : dot;
  if (base == 0 || base > 8) return false;
  if (dot != std::string::npos && (name.size() - dot - 1 == 0 || name.size() - dot - 1 > 3))
    return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (i == dot) continue;
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
          std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos))
      return false;
  }
  return true;
}

class HostileNamesEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    disk_.MakeDir("START");
    WriteHostFile(disk_.Host("START/QUELT.CFG"), ConfigRecord(""));
    fs::create_symlink(BuiltProgram("record_dmp"), disk_.Host("START/DMP"));
    for (const std::string& name : kHostileNames) {
      ASSERT_LE(name.size(), 255u);
      disk_.MakeFile("MUSIC/" + name, 10 + name.size());
    }
    // The DOS view of this process gives the same names as QUELT's: aliases do
    // not depend on the order of the directory.
    SearchRec rec;
    for (FindFirst("H:\\MUSIC\\*.*", kAttrArchive, rec); rec.result == kDosOk; FindNext(rec)) {
      std::optional<std::string> host = HostPathOf("H:\\MUSIC\\" + rec.name);
      ASSERT_TRUE(host) << rec.name;
      host_of_[rec.name] = *host;
    }
    ASSERT_EQ(host_of_.size(), kHostileNames.size());

    PtyOptions options = QueltOptions(disk_, "START");
    options.unset_env = {"COMSPEC"};  // QUELT runs its own quelt-command
    options.env["RECORD_DMP_LOG"] = disk_.Host("dmp.log").string();
    term_ = std::make_unique<PtyTerminal>(options);
    ASSERT_TRUE(PassSplash(*term_, kMainScreen));
    // The browser draws the entries once it reads keys.
    ASSERT_TRUE(term_->WaitUntil([&] { return RowOfEntry(*term_, "QUELT.CFG") > 0; }));
    term_->Send(kKeyF2);
    ASSERT_TRUE(term_->WaitForText("Directory : Enter new working directory."));
    term_->Send(kKeyAltD);
    term_->Send("H:\\MUSIC\r");
    ASSERT_TRUE(term_->WaitForText(kMusicScreen));
    ASSERT_TRUE(term_->WaitForText("Total: " + std::to_string(kHostileNames.size())));
    ASSERT_TRUE(term_->WaitUntil([&] { return Listed().size() == kHostileNames.size(); }));
  }

  void TearDown() override {
    if (!term_ || term_->Exited()) return;
    ExpectNoControlFromNames();
    term_->Send(kKeyEsc);
    ASSERT_TRUE(term_->WaitForText("Quit QUELT?"));
    term_->Send(kKeyEnter);
    ASSERT_TRUE(term_->WaitForExit());
    ExpectTerminalGivenBack(*term_);
    for (const char* place : {"x", "START/x", "MUSIC/x"})
      EXPECT_FALSE(fs::exists(disk_.Host(place))) << "shell syntax in a name was run: " << place;
  }

  // The names the list shows, top to bottom.
  std::vector<std::string> Listed() const {
    std::vector<std::string> names;
    for (int row = 6; row <= 23; ++row) {
      const std::string line = term_->Screen().RowText(row);
      if (line.substr(3, 6).find('.') == std::string::npos) break;  // no entry number
      std::string name = line.substr(11, 12);
      name.erase(name.find_last_not_of(' ') + 1);
      names.push_back(name);
    }
    return names;
  }

  void ExpectNoControlFromNames() {
    const std::string& out = term_->Output();
    EXPECT_EQ(ControlFault(out, /*line_ends=*/player_prints_), "");
    // The player's messages quote the names, their controls made visible.
    if (player_prints_) return;
    for (const char* marker : {"qqclear", "qqtitle", "qqreturn", "qqlinefeed", "qqcsi", "qqutf",
                               "qqquoted", "qqlong", "touch x"})
      EXPECT_EQ(out.find(marker), std::string::npos)
          << "a raw name reached the terminal: " << marker;
  }

  void MoveBarTo(const std::string& name) {
    const int row = RowOfEntry(*term_, name);
    ASSERT_GT(row, 0) << name;
    for (int i = bar_row_; i < row; ++i) term_->Send(kKeyDown);
    bar_row_ = row;
    ASSERT_TRUE(
        term_->WaitUntil([&] { return term_->Screen().BgAt(12, row) == DefaultTextColour(7); }));
  }

  // Puts the real player in the stand-in's place; it prints a line for each of
  // these files, none of which is a module.
  void UseRealPlayer() {
    fs::remove(disk_.Host("START/DMP"));
    fs::create_symlink(BuiltProgram("dmp"), disk_.Host("START/DMP"));
    player_prints_ = true;
  }

  // Tags every file, plays them, and lets each countdown continue at once.
  void PlayAll(const std::vector<std::string>& listed) {
    term_->Send(kKeyF4);
    ASSERT_TRUE(term_->WaitForText("Tag all : All files have been tagged."));
    term_->Send("x");
    ASSERT_TRUE(term_->WaitForText("Tagged: " + std::to_string(listed.size())));
    term_->Send(kKeyEnter);
    for (const std::string& name : listed) {
      // The name stands after "Filename: " on row 3, followed by the panel's fill.
      ASSERT_TRUE(term_->WaitUntil([&] {
        const std::string row = term_->Screen().RowText(3);
        const size_t end = 3 + 10 + name.size();
        return row.substr(3, end - 3) == "Filename: " + name &&
               (row[end] == ' ' || static_cast<uint8_t>(row[end]) == 0xDB);
      })) << "no countdown for "
          << name << "; row 3: " << term_->Screen().RowText(3);
      term_->Send("c");
      // The real player cannot play these files: each failure is told on row 25
      // and waits for a key.
      if (player_prints_) {
        ASSERT_TRUE(term_->WaitUntil([&] {
          return term_->Screen().RowText(25).rfind(" Play failed (1): dmp: ", 0) == 0;
        })) << "no failure told for "
            << name << "; row 25: " << term_->Screen().RowText(25);
        term_->Send("x");
      }
    }
    ASSERT_TRUE(term_->WaitForText(kMusicScreen));
  }

  ScratchDisk disk_;
  bool player_prints_ = false;
  std::map<std::string, std::string> host_of_;  // DOS name -> host path
  std::unique_ptr<PtyTerminal> term_;
  int bar_row_ = 6;
};

TEST_F(HostileNamesEndToEnd, ListedAsDosNames) {
  std::vector<std::string> expected;
  for (const auto& [name, host] : host_of_) expected.push_back(name);
  std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return uint8_t(x) < uint8_t(y); });
  });
  EXPECT_EQ(Listed(), expected);
  for (const std::string& name : Listed()) EXPECT_TRUE(IsDosName(name)) << name;
  // Valid DOS names stand as they are, whatever a shell would make of them.
  for (const char* natural : {"$(ID)", "`ID`.MOD", "%HOME%.MOD", "-X.MOD", "TWIN.MOD"})
    EXPECT_GT(RowOfEntry(*term_, natural), 0) << natural;
}

TEST_F(HostileNamesEndToEnd, PlayingGivesThePlayerExactlyTheListedFiles) {
  const std::vector<std::string> listed = Listed();
  ASSERT_NO_FATAL_FAILURE(PlayAll(listed));
  ASSERT_TRUE(
      term_->WaitUntil([&] { return ReadDmpRuns(disk_.Host("dmp.log")).size() == listed.size(); }));

  const std::vector<DmpRun> runs = ReadDmpRuns(disk_.Host("dmp.log"));
  ASSERT_EQ(runs.size(), listed.size());
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(listed[i]);
    ASSERT_EQ(runs[i].args.size(), 2u) << "the options (-L) and one file";
    EXPECT_EQ(runs[i].args[0], "-L");
    const fs::path got = fs::path(runs[i].args[1]).is_absolute()
                             ? fs::path(runs[i].args[1])
                             : fs::path(runs[i].cwd) / runs[i].args[1];
    const fs::path want = host_of_.at(listed[i]);
    std::error_code ec;
    EXPECT_TRUE(fs::equivalent(got, want, ec))
        << Hex(got.string()) << " for " << Hex(want.string());
    EXPECT_EQ(got.filename(), want.filename()) << "the host name itself, byte for byte";
  }
}

TEST_F(HostileNamesEndToEnd, DeletingRemovesExactlyTheListedFiles) {
  // TWIN.MOD is one of the twins; the other keeps its alias. $(ID) is tagged but
  // answered No.
  const std::string twin = "TWIN.MOD";
  const std::string escape = DosPathOf(disk_.Host("MUSIC/" + kHostileNames[0]).string())
                                 .value_or("?")
                                 .substr(std::string("H:\\MUSIC\\").size());
  const std::string kept = "$(ID)";
  std::vector<std::string> tagged = {twin, escape, kept};
  std::sort(tagged.begin(), tagged.end(), [&](const std::string& a, const std::string& b) {
    return RowOfEntry(*term_, a) < RowOfEntry(*term_, b);
  });
  for (const std::string& name : tagged) {
    ASSERT_NO_FATAL_FAILURE(MoveBarTo(name));
    term_->Send(" ");
    ASSERT_TRUE(term_->WaitUntil([&] { return term_->Screen().Cp437At(10, bar_row_) == 0xFB; }));
  }
  ASSERT_TRUE(term_->WaitForText("Tagged: 3"));
  const std::string other_host =
      fs::path(host_of_.at(twin)).filename() == "twin.mod" ? "TWIN.MOD" : "twin.mod";
  std::string other_twin;
  for (const auto& [name, host] : host_of_)
    if (fs::path(host).filename() == other_host) other_twin = name;
  ASSERT_NE(other_twin, "");
  ASSERT_NE(other_twin, twin);

  term_->Send(kKeyF6);
  ASSERT_TRUE(term_->WaitForText("Confirm each file?"));
  term_->Send(kKeyEnter);  // Yes: each file is asked for
  for (const std::string& name : tagged) {
    ASSERT_TRUE(term_->WaitUntil([&] {
      return term_->Screen().Contains("Kill file?") &&
             term_->Screen().RowText(16).find(" " + name + " ") != std::string::npos;
    })) << "not asked for "
        << name << ": " << term_->Screen().RowText(16);
    if (name == kept) term_->Send(kKeyRight);
    term_->Send(kKeyEnter);
    ASSERT_TRUE(term_->WaitUntil(
        [&] { return term_->Screen().RowText(16).find(" " + name + " ") == std::string::npos; }));
  }
  ASSERT_TRUE(term_->WaitForText("Total: " + std::to_string(kHostileNames.size() - 2)));
  ASSERT_TRUE(term_->WaitForText("Tagged: 0"));

  for (const auto& [name, host] : host_of_) {
    const bool deleted = name == twin || name == escape;
    EXPECT_EQ(fs::exists(fs::symlink_status(host)), !deleted) << name << " " << Hex(host);
  }
  // The list after the rebuild: the other twin under the name it had.
  EXPECT_GT(RowOfEntry(*term_, other_twin), 0);
  EXPECT_GT(RowOfEntry(*term_, kept), 0);
  EXPECT_EQ(RowOfEntry(*term_, twin), 0);
  EXPECT_EQ(RowOfEntry(*term_, escape), 0);
}

// The player's own line for a file it cannot play quotes the file's name: every
// control in it reaches the terminal as visible text (the check of TearDown).
TEST_F(HostileNamesEndToEnd, ThePlayersMessagesShowControlsInNamesAsText) {
  UseRealPlayer();
  const std::vector<std::string> listed = Listed();
  ASSERT_NO_FATAL_FAILURE(PlayAll(listed));
  const std::string& out = term_->Output();
  ASSERT_TRUE(term_->WaitUntil([&] {
    size_t lines = 0;
    // The player's own line ends at a line end; row 25, which shows the same
    // cause, goes on with the prompt's colours.
    for (size_t at = out.find("is not a module file"); at != std::string::npos;
         at = out.find("is not a module file", at + 1))
      if (out.find('\n', at) < out.find('\x1b', at)) ++lines;
    return lines == listed.size();
  })) << "a line from the player for each file";
  for (const char* shown :
       {"esc\\x1B[2Jqqclear.mod", "\\x1B]0;qqtitle\\x07.mod", "cr\\x0Dqqreturn\\x0Aqqlinefeed.mod",
        "del\\x7F\\xC2\\x9Bqqcsi.mod", "bad\\xFF\\xFEqqutf\\xE2\\x82.mod"})
    EXPECT_NE(out.find(shown), std::string::npos) << "not shown as text: " << shown;
}

}  // namespace
}  // namespace quelt
