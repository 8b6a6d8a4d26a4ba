// Enter on a tagged queue, with QUELT in a pseudo-terminal: the countdown screens
// show the DMP command lines as built, the bundled command interpreter starts a
// recording DMP for each tagged file in list order, in the listed directory, and
// a long host name reaches the player as its host path through its alias.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "actions/actions.h"
#include "actions/config_file.h"
#include "dos/dos.h"
#include "songwriter/module_writer.h"
#include "support/processes.h"
#include "support/pty_terminal.h"
#include "support/pulse_server.h"
#include "support/quelt_e2e.h"
#include "support/shell_fixture.h"

namespace quelt {
namespace {

namespace fs = std::filesystem;
using testing::BuiltProgram;
using testing::DmpRun;
using testing::kKeyDown;
using testing::kKeyEnter;
using testing::kKeyEsc;
using testing::PtyOptions;
using testing::PtyTerminal;
using testing::ReadDmpRuns;
using testing::RowOfEntry;
using testing::ScratchDisk;
using namespace std::chrono_literals;

// True when a word the player got names the host file, by path or relative to cwd.
bool NamesFile(const std::string& word, const std::string& cwd, const fs::path& file) {
  fs::path path = fs::path(word).is_absolute() ? fs::path(word) : fs::path(cwd) / word;
  std::error_code ec;
  return fs::equivalent(path, file, ec);
}

TEST(PlayQueueEndToEnd, EnterPlaysTheTaggedFilesThroughTheCommandInterpreter) {
  ScratchDisk disk;
  disk.MakeFile("MUSIC/A.MOD", 100);
  disk.MakeFile("MUSIC/B.S3M", 200);
  disk.MakeFile("MUSIC/long file name.mod", 300);
  fs::create_symlink(BuiltProgram("record_dmp"), disk.Host("MUSIC/DMP"));
  {
    uint8_t record[kConfigRecordSize];
    EncodeConfigRecord("-S22050", record);
    std::ofstream out(disk.Host("MUSIC/QUELT.CFG"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(record), sizeof record);
  }
  const fs::path log = disk.Host("dmp.log");

  PtyOptions options;
  options.program = BuiltProgram("quelt");
  options.env["HOME"] = disk.Root().string();
  options.env["RECORD_DMP_LOG"] = log.string();
  options.unset_env = {"COMSPEC"};  // QUELT then runs its own quelt-command
  options.cwd = disk.Host("MUSIC").string();
  PtyTerminal term(options);

  ASSERT_TRUE(testing::PassSplash(term, "Current working path is H:\\MUSIC\\*.*"));
  ASSERT_TRUE(term.WaitForText("LONGFI~1.MOD"));
  const int row_a = RowOfEntry(term, "A.MOD");
  const int row_long = RowOfEntry(term, "LONGFI~1.MOD");
  ASSERT_EQ(row_a, 6) << "A.MOD is the first entry";
  ASSERT_GT(row_long, row_a);
  ASSERT_GT(row_long, RowOfEntry(term, "B.S3M"));

  // Tag the first and the long-named file; the bar stays on the long name.
  term.Send(" ");
  ASSERT_TRUE(term.WaitForText("Tagged: 1"));
  for (int row = row_a; row < row_long; ++row) term.Send(kKeyDown);
  term.Send(" ");
  ASSERT_TRUE(term.WaitForText("Tagged: 2"));
  term.Send(kKeyEnter);

  // Two files tagged: "-L" is added to the stored options.
  const std::string dmp = "H:\\MUSIC\\DMP -S22050 -L ";
  ASSERT_TRUE(term.WaitForText("Filename: A.MOD")) << "no countdown for A.MOD";
  EXPECT_EQ(term.Screen().RowText(4).substr(3, 13 + dmp.size() + 5),
            "Commandline: " + dmp + "A.MOD");
  EXPECT_TRUE(term.Screen().Contains("Program will resume in "));
  term.Send("c");
  ASSERT_TRUE(term.WaitForText("Filename: LONGFI~1.MOD")) << "no countdown for the long name";
  EXPECT_EQ(term.Screen().RowText(4).substr(3, 13 + dmp.size() + 12),
            "Commandline: " + dmp + "LONGFI~1.MOD");
  term.Send("C");

  // The browser returns with its tags as they were.
  ASSERT_TRUE(term.WaitForText("Current working path is H:\\MUSIC\\*.*"));
  ASSERT_TRUE(term.WaitUntil([&] { return term.Screen().Cp437At(10, row_long) == 0xFB; }));
  EXPECT_EQ(term.Screen().Cp437At(10, row_a), 0xFB);
  EXPECT_TRUE(term.Screen().Contains("Tagged: 2"));

  const std::vector<DmpRun> runs = ReadDmpRuns(log);
  ASSERT_EQ(runs.size(), 2u) << "B.S3M is not tagged and must not be played";
  for (const DmpRun& run : runs) {
    EXPECT_TRUE(fs::equivalent(run.cwd, disk.Host("MUSIC"))) << run.cwd;
    ASSERT_EQ(run.args.size(), 3u);
    EXPECT_EQ(run.args[0], "-S22050");
    EXPECT_EQ(run.args[1], "-L");
  }
  EXPECT_TRUE(NamesFile(runs[0].args[2], runs[0].cwd, disk.Host("MUSIC/A.MOD"))) << runs[0].args[2];
  EXPECT_TRUE(NamesFile(runs[1].args[2], runs[1].cwd, disk.Host("MUSIC/long file name.mod")))
      << runs[1].args[2];
  EXPECT_EQ(fs::path(runs[1].args[2]).filename(), "long file name.mod");

  testing::QuitQuelt(term);
  EXPECT_TRUE(term.TermiosRestored());
}

// A play that fails is told on row 25 with the child's own last line of error
// output: the interpreter's when the start directory's DMP cannot be run, the player's
// when it finds no sound device. A key goes on with the queue. Each case plays in a
// directory of its own on one disk.
class FailedPlays : public ::testing::TestWithParam<const char*> {
 protected:
  struct Case {
    const char* directory = nullptr;
    std::string row_25;
    std::map<std::string, std::string> env;
  };

  FailedPlays() {
    disk.MakeFile("NODMP/A.MOD", 100);
    disk.MakeFile("NODMP/B.MOD", 100);
    disk.MakeFile("NODMP/DMP", 10);  // not executable
    disk.MakeFile("NOSOUND/A.MOD", 100);
    {
      std::vector<uint8_t> song = songwriter::WriteMod(songwriter::ShortTestSong());
      std::ofstream(disk.Host("NOSOUND/A.MOD"), std::ios::binary)
          .write(reinterpret_cast<const char*>(song.data()), static_cast<long>(song.size()));
    }
    fs::create_symlink(BuiltProgram("dmp"), disk.Host("NOSOUND/DMP"));
    fs::create_directory(disk.Host("SILENT"));
    fs::copy(disk.Host("NOSOUND/A.MOD"), disk.Host("SILENT/A.MOD"));
    fs::create_symlink(BuiltProgram("dmp"), disk.Host("SILENT/DMP"));
    // A player that leaves a process behind holding its error output.
    disk.MakeFile("DAEMON/A.MOD", 100);
    testing::WriteHostFile(
        disk.Host("DAEMON/DMP"),
        "#!/bin/sh\n(sleep 30 & echo $! > ../daemon.pid)\necho bye >&2\nexit 3\n");
    fs::permissions(disk.Host("DAEMON/DMP"), fs::perms::owner_all);
    for (const char* dir : {"NODMP", "NOSOUND", "SILENT", "DAEMON"})
      testing::WriteHostFile(disk.Host(dir) / "QUELT.CFG", testing::ConfigRecord(""));
    fs::create_directory(disk.Host("RUNTIME"));
    testing::WriteHostFile(disk.Host("asound.conf"), "pcm.!default \"nosuchpcm\"\n");
  }

  Case TheCase() const {
    for (const Case& c : {Case{"NODMP",
                               " Play failed (1): Bad command or file name",
                               {{"SDL_AUDIODRIVER", "nosuch"}}},
                          // No sound server, and an ALSA without its default device: the whole
                          // reason, with a blank before the prompt.
                          Case{"NOSOUND",
                               " Play failed (2): dmp: no sound server, and ALSA has no device" +
                                   std::string(72 - 62, ' '),
                               {{"PULSE_SERVER", "unix:" + disk.Host("none").string()},
                                {"XDG_RUNTIME_DIR", disk.Host("RUNTIME").string()},
                                {"ALSA_CONFIG_PATH", disk.Host("asound.conf").string()}}},
                          Case{"SILENT",
                               " Play failed (2): dmp: the sound server is not answering",
                               {{"PULSE_SERVER", server.Address()}}},
                          // Told once the player itself has ended, while what it left still runs.
                          Case{"DAEMON", " Play failed (3): bye", {}}}) {
      if (std::string(c.directory) == GetParam()) return c;
    }
    return Case{};
  }

  ScratchDisk disk;
  // A sound server that takes the connection and never answers.
  testing::SilentSoundServer server{disk.Host("native").string()};
};

TEST_P(FailedPlays, AreToldOnRow25) {
  const Case c = TheCase();
  ASSERT_NE(c.directory, nullptr);
  PtyOptions options = testing::QueltOptions(disk, c.directory);
  options.unset_env = {"COMSPEC"};
  if (!c.env.contains("SDL_AUDIODRIVER")) options.unset_env.push_back("SDL_AUDIODRIVER");
  for (const auto& [name, value] : c.env) options.env[name] = value;
  PtyTerminal term(options);
  const std::string path = std::string("Current working path is H:\\") + c.directory + "\\*.*";
  ASSERT_TRUE(testing::PassSplash(term, path));
  ASSERT_TRUE(term.WaitForText("A.MOD"));
  term.Send(kKeyEnter);
  ASSERT_TRUE(term.WaitForText("Filename: A.MOD"));
  term.Send("c");
  ASSERT_TRUE(term.WaitForText(c.row_25)) << term.Screen().RowText(25);
  EXPECT_EQ(term.Screen().RowText(25).rfind(c.row_25, 0), 0u);
  EXPECT_EQ(term.Screen().RowText(25).substr(72, 7), "[ENTER]");
  EXPECT_TRUE(term.Screen().Contains("Filename: A.MOD")) << "over the countdown screen";
  if (std::string(c.directory) == "DAEMON") {
    const pid_t daemon = std::stoi(disk.ReadFile("daemon.pid"));
    EXPECT_TRUE(testing::ProcessAlive(daemon)) << "the report waited for the process left behind";
    kill(daemon, SIGKILL);
  }
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(term.Screen().Contains(c.row_25)) << "the message stays until a key";
  term.Send("x");
  ASSERT_TRUE(term.WaitForText(path));
  EXPECT_FALSE(term.Screen().Contains("Play failed"));
  term.Send(kKeyEsc);
  ASSERT_TRUE(term.WaitForText("Quit QUELT?"));
  term.Send(kKeyEnter);
  ASSERT_TRUE(term.WaitForExit());
}

INSTANTIATE_TEST_SUITE_P(PlayQueueEndToEnd, FailedPlays,
                         ::testing::Values("NODMP", "NOSOUND", "SILENT", "DAEMON"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                           return std::string(param.param);
                         });

// A file that is no module, with a long Linux name, played through the real
// player: dmp names it by its base name, and QUELT shortens that name, never the
// cause, to fit row 25.
TEST(PlayQueueEndToEnd, AFailedPlayOfALongNameShowsTheWholeCause) {
  ScratchDisk disk;
  disk.MakeDir("MODS");
  testing::WriteHostFile(disk.Host("MODS/a module with a long Linux name.mod"), "no module\n");
  testing::WriteHostFile(disk.Host("MODS/QUELT.CFG"), testing::ConfigRecord(""));
  PtyOptions options = testing::QueltOptions(disk, "MODS");
  options.unset_env = {"COMSPEC"};
  PtyTerminal term(options);
  const std::string path = "Current working path is H:\\MODS\\*.*";
  ASSERT_TRUE(testing::PassSplash(term, path));
  ASSERT_TRUE(term.WaitForText("AMODUL~1.MOD")) << term.Screen().RowText(6);
  term.Send(kKeyEnter);
  ASSERT_TRUE(term.WaitForText("Filename: AMODUL~1.MOD")) << term.Screen().RowText(3);
  term.Send("c");
  ASSERT_NO_FATAL_FAILURE(testing::AcknowledgeRow25(
      term, " Play failed (1): dmp: a mod... is not a module file that can be played "));
  ASSERT_TRUE(term.WaitForText(path));
  ASSERT_NO_FATAL_FAILURE(testing::QuitQuelt(term));
}

// A module pack that came with an executable DMP and a QUELT.CFG: started in it,
// QUELT plays with the dmp installed beside it (the build directory's) and the
// user's own options from ~/.config/quelt/QUELT.CFG. The pack's DMP never runs
// and its QUELT.CFG is never read, let alone obeyed: both are listed as files,
// and nothing in or around the folder changes. With QUELT_HOME naming the
// folder, the classic layout holds: its DMP is the player, its QUELT.CFG the
// options.
TEST(PlayQueueEndToEnd, AFoldersOwnDmpAndConfigAreNeverRunNorRead) {
  ScratchDisk disk;
  disk.MakeDir("MODPACK");
  disk.MakeDir(".config/quelt");
  const std::vector<uint8_t> song = songwriter::WriteMod(songwriter::ShortTestSong());
  testing::WriteHostFile(disk.Host("MODPACK/AURORA.MOD"), std::string(song.begin(), song.end()));
  const fs::path mark = disk.Host("MARK");
  const std::string pack_dmp = "#!/bin/sh\nprintf '%s\\n' \"$@\" >" + mark.string() + "\n";
  testing::WriteHostFile(disk.Host("MODPACK/DMP"), pack_dmp);
  fs::permissions(disk.Host("MODPACK/DMP"), fs::perms::owner_all);
  const std::string pack_config = testing::ConfigRecord("--wav ..\\VICTIM.TXT");
  testing::WriteHostFile(disk.Host("MODPACK/QUELT.CFG"), pack_config);
  testing::WriteHostFile(disk.Host("VICTIM.TXT"), "precious");
  const std::string user_options = "--wav ../USER.WAV";
  testing::WriteHostFile(disk.Host(".config/quelt/QUELT.CFG"), testing::ConfigRecord(user_options));
  InitDosDisk(disk.Root().string());  // the drives as QUELT sees them
  // The installed player as a play names it: a build folder too deep for a
  // command line puts it on a drive of its own.
  const std::optional<std::string> installed = PlayerCommandPath();
  ASSERT_TRUE(installed);

  PtyOptions options;
  options.program = BuiltProgram("quelt");
  options.env["HOME"] = disk.Root().string();
  options.unset_env = {"COMSPEC", "QUELT_HOME"};
  options.cwd = disk.Host("MODPACK").string();
  // Plays the one entry the browser lists first and comes back to it.
  const auto play_first = [](PtyTerminal& term, const std::string& player,
                             const std::string& player_options) {
    const std::string command_line = player + " " + player_options + " AURORA.MOD";
    ASSERT_TRUE(testing::PassSplash(term, "Current working path is H:\\MODPACK\\*.*"));
    ASSERT_TRUE(term.WaitUntil([&] { return RowOfEntry(term, "QUELT.CFG") > 0; }));
    EXPECT_GT(RowOfEntry(term, "DMP"), 0) << "the pack's DMP is listed as a file";
    EXPECT_FALSE(term.Screen().Contains("Rebuilding"));
    ASSERT_EQ(RowOfEntry(term, "AURORA.MOD"), 6);
    term.Send(kKeyEnter);
    ASSERT_TRUE(term.WaitForText("Filename: AURORA.MOD")) << term.Screen().RowText(25);
    // The line as the countdown's box holds it: the player and the name whole,
    // the end of the options "..." where the line is longer than the box.
    const std::string shown = term.Screen().RowText(4).substr(3);
    constexpr size_t kBox = 62;
    if (command_line.size() <= kBox) {
      EXPECT_EQ(shown.substr(0, 13 + command_line.size()), "Commandline: " + command_line);
    } else {
      EXPECT_EQ(shown.substr(0, 13 + player.size() + 1), "Commandline: " + player + " ") << shown;
      EXPECT_EQ(shown.substr(13 + kBox - 14, 14), "... AURORA.MOD") << shown;
    }
    term.Send("c");
    ASSERT_TRUE(term.WaitForText("Current working path is H:\\MODPACK\\*.*", 20s))
        << term.Screen().RowText(25);
    EXPECT_FALSE(term.Screen().Contains("Play failed")) << term.Screen().RowText(25);
    term.Send(kKeyEsc);
    ASSERT_TRUE(term.WaitForText("Quit QUELT?"));
    term.Send(kKeyEnter);
    ASSERT_TRUE(term.WaitForExit());
  };
  {
    PtyTerminal term(options);
    play_first(term, *installed, user_options);
  }
  EXPECT_FALSE(fs::exists(mark)) << "the pack's DMP ran";
  EXPECT_EQ(disk.ReadFile("VICTIM.TXT"), "precious");
  EXPECT_EQ(disk.ReadFile("MODPACK/QUELT.CFG"), pack_config);
  EXPECT_EQ(disk.ReadFile("MODPACK/DMP"), pack_dmp);
  EXPECT_EQ(disk.ReadFile("USER.WAV").substr(0, 4), "RIFF") << "the user's options were not used";
  std::vector<std::string> pack;
  for (const fs::directory_entry& entry : fs::directory_iterator(disk.Host("MODPACK")))
    pack.push_back(entry.path().filename().string());
  std::sort(pack.begin(), pack.end());
  EXPECT_EQ(pack, (std::vector<std::string>{"AURORA.MOD", "DMP", "QUELT.CFG"}));

  // QUELT_HOME names the pack: the folder is the program's own, as on DOS.
  options.env["QUELT_HOME"] = options.cwd;
  options.unset_env = {"COMSPEC"};
  {
    PtyTerminal term(options);
    play_first(term, "H:\\MODPACK\\DMP", "--wav ..\\VICTIM.TXT");
  }
  std::istringstream args(disk.ReadFile("MARK"));
  std::string option, wav, name;
  std::getline(args, option);
  std::getline(args, wav);
  std::getline(args, name);
  EXPECT_EQ(option, "--wav") << "the folder's DMP did not run with its QUELT.CFG";
  EXPECT_TRUE(NamesFile(wav, options.cwd, disk.Host("VICTIM.TXT"))) << wav;
  EXPECT_TRUE(NamesFile(name, options.cwd, disk.Host("MODPACK/AURORA.MOD"))) << name;
  EXPECT_EQ(disk.ReadFile("VICTIM.TXT"), "precious") << "the stand-in player writes nothing";
}

}  // namespace
}  // namespace quelt
