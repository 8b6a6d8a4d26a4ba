// The player given several files, in a pseudo-terminal read back through
// libvterm, its sound going to SDL's disk driver: the files play in their order
// (or shuffled, each once), n and p move among them, the title line counts
// them, and a file that cannot be played is reported and passed over.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "songwriter/module_writer.h"
#include "support/player_test_support.h"
#include "support/pty_terminal.h"

namespace quelt::player {
namespace {

using namespace std::chrono_literals;
using songwriter::ShortTestSong;
using songwriter::WriteMod;
using songwriter::WriteS3m;
using songwriter::WriteXm;
using testing::DmpPath;
using testing::RunProcess;
using testing::ScratchDir;

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class PlayerPlaylistE2e : public ::testing::Test {
 protected:
  // Three modules of three formats; `rows` rows of 3 ticks (16 rows: 0.96 s).
  std::vector<std::string> WriteThree(int rows) {
    return {dir_.Write("ONE.MOD", WriteMod(ShortTestSong(rows, 3))),
            dir_.Write("TWO.XM", WriteXm(ShortTestSong(rows, 3))),
            dir_.Write("THREE.S3M", WriteS3m(ShortTestSong(rows, 3)))};
  }
  std::map<std::string, std::string> DiskAudio() const {
    return {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", dir_.Path("device.raw")}};
  }
  std::unique_ptr<quelt::testing::PtyTerminal> Start(const std::vector<std::string>& args) {
    quelt::testing::PtyOptions options;
    options.program = DmpPath();
    options.args = args;
    options.env = DiskAudio();
    return std::make_unique<quelt::testing::PtyTerminal>(options);
  }
  // The file the screen names, and the title line's count ("file 2/3").
  static std::string Shown(const quelt::testing::PtyTerminal& t) {
    const std::string row = t.Screen().RowText(3);
    const size_t at = row.find("File     : ");
    if (at == std::string::npos) return "";
    const std::string name = row.substr(at + 11);
    return name.substr(0, name.find(' '));
  }
  static bool TitleHas(const quelt::testing::PtyTerminal& t, const std::string& text) {
    return t.Screen().RowText(1).find(text) != std::string::npos;
  }
  static bool Showing(quelt::testing::PtyTerminal& t, const std::string& count,
                      const std::string& file) {
    return t.WaitUntil([&] { return TitleHas(t, count) && Shown(t) == file; });
  }
  static int ExitStatus(const quelt::testing::PtyTerminal& t) {
    return WIFEXITED(t.WaitStatus()) ? WEXITSTATUS(t.WaitStatus()) : -1;
  }

  ScratchDir dir_;
};

// n and p go to the next and the previous file, the title line telling which
// of the three plays; p on the first starts it again, n on the last ends the
// player as the end of the list does.
TEST_F(PlayerPlaylistE2e, NextAndPreviousMoveAmongTheFilesAndTheTitleCountsThem) {
  // Looping songs of 3.84 s: only the keys move on.
  auto t = Start(WriteThree(64));
  ASSERT_TRUE(Showing(*t, "file 1/3  Looping", "ONE.MOD")) << t->Screen().RowText(1);
  EXPECT_TRUE(t->WaitUntil([&] {
    return t->Screen().RowText(25).find("NP File") != std::string::npos;
  })) << "the legend names the file keys: "
      << t->Screen().RowText(25);
  struct Step {
    const char* key;
    const char* count;
    const char* file;
  };
  for (const Step& step : {Step{"n", "file 2/3", "TWO.XM"}, Step{"N", "file 3/3", "THREE.S3M"},
                           Step{"p", "file 2/3", "TWO.XM"}, Step{"P", "file 1/3", "ONE.MOD"}}) {
    t->Send(step.key);
    ASSERT_TRUE(Showing(*t, step.count, step.file)) << step.key << ": " << t->Screen().RowText(1);
  }
  // p on the first file: it starts again, from 00:00.
  ASSERT_TRUE(t->WaitForText("Time     : 00:02"));
  t->Send("p");
  ASSERT_TRUE(t->WaitForText("Time     : 00:00")) << t->Screen().RowText(6);
  EXPECT_TRUE(Showing(*t, "file 1/3", "ONE.MOD"));
  // Keys typed together: each takes the file the one before went to.
  t->Send("nn");
  ASSERT_TRUE(Showing(*t, "file 3/3", "THREE.S3M"));
  EXPECT_FALSE(t->Exited());
  t->Send("n");
  ASSERT_TRUE(t->WaitForExit());
  EXPECT_EQ(ExitStatus(*t), 0);
  EXPECT_TRUE(t->TermiosRestored());
}

// With -L the files play one after the other to the end of the list. One that
// cannot be played is passed over and told once the terminal is given back (or
// at once, before the screen, when it is the first), and the status says so.
TEST_F(PlayerPlaylistE2e, FileThatCannotBePlayedIsToldAndPassedOver) {
  const std::vector<std::string> songs = WriteThree(16);
  const std::string missing = dir_.Path("MISSING.MOD");
  struct Case {
    std::vector<std::string> files;
    std::vector<std::string> shown;  // the title's count and the file, in turn
    bool told_before_screen;
  };
  const Case cases[] = {
      {{songs[0], missing, songs[2]}, {"file 1/3", "ONE.MOD", "file 3/3", "THREE.S3M"}, false},
      {{missing, songs[1]}, {"file 2/2", "TWO.XM"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.files[0]);
    std::vector<std::string> args = {"-L"};
    args.insert(args.end(), c.files.begin(), c.files.end());
    auto t = Start(args);
    for (size_t i = 0; i < c.shown.size(); i += 2)
      ASSERT_TRUE(Showing(*t, c.shown[i], c.shown[i + 1])) << c.shown[i + 1];
    EXPECT_FALSE(TitleHas(*t, "file 2/3"));
    ASSERT_TRUE(t->WaitForExit(20s));
    EXPECT_EQ(ExitStatus(*t), 1);
    // The report stands on the user's screen, one line, never drawn over.
    EXPECT_TRUE(t->Screen().Contains("dmp: ")) << t->Output();
    EXPECT_TRUE(t->Screen().Contains("MISSING.MOD")) << t->Output();
    const std::string& out = t->Output();
    EXPECT_EQ(Occurrences(out, "dmp: "), 1u) << out;
    if (c.told_before_screen) {
      EXPECT_LT(out.find("dmp: "), out.find("\x1b[?1049h")) << out;
    } else {
      EXPECT_GT(out.find("dmp: "), out.rfind("\x1b[?1049l")) << out;
    }
    EXPECT_TRUE(t->TermiosRestored());
  }
}

// Without a terminal, the report of each file comes at once, one line, and
// every other file plays.
TEST_F(PlayerPlaylistE2e, WithoutTheScreenEachFileThatCannotPlayIsOneLine) {
  const std::vector<std::string> songs = WriteThree(16);
  auto run = RunProcess(
      {DmpPath(), "-L", "-X", songs[0], dir_.Path("GONE.MOD"), songs[1], dir_.Path("NOTAMOD.MOD")},
      DiskAudio());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
  EXPECT_EQ(Occurrences(run.err, "dmp: "), 2u) << run.err;
  EXPECT_NE(run.err.find("GONE.MOD"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("NOTAMOD.MOD"), std::string::npos) << run.err;
}

// --shuffle plays every file once, in an order of its own, and then ends.
TEST_F(PlayerPlaylistE2e, ShufflePlaysEveryFileOnce) {
  const std::vector<std::string> songs = WriteThree(16);
  auto t = Start({"-L", "--shuffle", songs[0], songs[1], songs[2]});
  std::vector<std::string> played;
  ASSERT_TRUE(t->WaitUntil(
      [&] {
        const std::string file = Shown(*t);
        if (!file.empty() && (played.empty() || played.back() != file)) played.push_back(file);
        return t->Exited();
      },
      20s));
  EXPECT_EQ(ExitStatus(*t), 0);
  std::sort(played.begin(), played.end());
  EXPECT_EQ(played, (std::vector<std::string>{"ONE.MOD", "THREE.S3M", "TWO.XM"}));
}

}  // namespace
}  // namespace quelt::player
