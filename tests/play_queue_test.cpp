// PlayQueue on the in-memory machine: which files are played and in what order,
// the DMP command line and tail, the countdown screen and its keys, and the
// browser's screen, attribute, list and tag count given back unchanged.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "actions/actions.h"
#include "actions/config_file.h"
#include "dos/dos.h"
#include "dos/run_child.h"
#include "filelist/scan_directory.h"
#include "machine/cp437.h"
#include "state/globals.h"
#include "status/title_line.h"
#include "support/replaced_files.h"
#include "support/shell_fixture.h"
#include "support/test_machine.h"

namespace quelt {
namespace {

namespace fs = std::filesystem;
using testing::AttrAt;
using testing::CharAt;
using testing::TestMachine;
using testing::TextAt;
namespace key = testing::key;

constexpr char kComspec[] = "C:\\BIN\\COMMAND.COM";

// The test machine, also noting the digit cell (27, 6) at every sleep and the
// virtual time of every child run.
class CountdownMachine : public TestMachine {
 public:
  struct Tick {
    uint64_t at_ms;
    uint8_t ch, attr;
  };
  std::vector<Tick> ticks;
  std::vector<uint64_t> child_ms;

  CountdownMachine() { environment["COMSPEC"] = kComspec; }
  void SleepUntil(uint64_t deadline_us) override {
    ticks.push_back(Tick{NowMs(), CharAt(27, 6), AttrAt(27, 6)});
    TestMachine::SleepUntil(deadline_us);
  }
  ChildResult RunChild(const ChildRun& run) override {
    child_ms.push_back(NowMs());
    return TestMachine::RunChild(run);
  }
  // The file names given to DMP, taken from the end of each tail.
  std::vector<std::string> PlayedNames() const {
    std::vector<std::string> names;
    for (const ChildRun& run : children) names.push_back(run.tail.substr(run.tail.rfind(' ') + 1));
    return names;
  }
};

// A display line as the file list formats it: number, tag mark at 7, name at 9-20.
ListEntry MakeEntry(int number, const std::string& name, bool tagged) {
  std::string line = " " + std::to_string(number) + ". ";
  line.resize(6, ' ');
  line += tagged ? '\xFB' : ' ';
  line += ' ';
  std::string padded = name;
  padded.resize(12, ' ');
  line += padded + "  1234     12-22-26  10:00A ";
  return line;
}

FileList MakeList(const std::vector<std::string>& names, const std::vector<int>& tagged) {
  FileList list;
  for (size_t i = 0; i < names.size(); ++i) {
    bool is_tagged = false;
    for (int t : tagged) is_tagged |= t == static_cast<int>(i) + 1;
    list.Entries[i] = MakeEntry(static_cast<int>(i) + 1, names[i], is_tagged);
  }
  list.Count = static_cast<uint8_t>(names.size());
  TaggedCount = static_cast<uint8_t>(tagged.size());
  return list;
}

std::array<uint8_t, kScreenBytes> PaintPattern() {
  for (int i = 0; i < kScreenBytes; i += 2) {
    ScreenMemory[i] = static_cast<uint8_t>('a' + (i / 2) % 26);
    ScreenMemory[i + 1] = static_cast<uint8_t>(0x30 + (i / 2) % 5);
  }
  std::array<uint8_t, kScreenBytes> copy;
  std::memcpy(copy.data(), ScreenMemory, kScreenBytes);
  return copy;
}

bool ScreenEquals(const std::array<uint8_t, kScreenBytes>& expected) {
  return std::memcmp(ScreenMemory, expected.data(), kScreenBytes) == 0;
}

// A fresh host directory that is drive H:, with START below it as StartDir, the
// current directory (the WorkDir being listed) and the program's folder
// (QUELT_HOME: ConfigDir and PlayerDir).
class PlayQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    disk_.MakeDir("START");
    EnterStartDir(root_ / "START");
  }

  // dir becomes StartDir, the current directory and the program's folder, with
  // a player DMP in it unless told otherwise.
  void EnterStartDir(const fs::path& dir, bool with_player = true) {
    if (with_player) std::ofstream(dir / "DMP") << "#!/bin/sh\n";
    fs::current_path(dir);
    InitDosDisk(root_.string());
    StartDir = GetCurrentDir();
    WorkDir = ConfigDir = PlayerDir = StartDir;
  }
  void WriteOptions(const std::string& options, const fs::path& dir = {}) {
    uint8_t record[kConfigRecordSize];
    EncodeConfigRecord(options, record);
    std::ofstream out((dir.empty() ? fs::current_path() : dir) / "QUELT.CFG",
                      std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(record), sizeof record);
  }
  std::string Tail(const std::string& options, const std::string& name) const {
    return "/C " + StartDir + "\\DMP " + options + " " + name;
  }

  testing::ScratchDisk disk_;
  const fs::path root_ = disk_.Root();
};

TEST_F(PlayQueueTest, NoTagPlaysTheHighlightedFileAfterFourSeconds) {
  CountdownMachine machine;
  WriteOptions("-S44100");
  FileList list = MakeList({"A.MOD", "B.MOD", "C.MOD"}, {});
  const FileList before = list;
  PlayQueue(list, 2, 3);

  ASSERT_EQ(machine.children.size(), 1u);
  EXPECT_EQ(machine.children[0].program, kComspec);
  EXPECT_FALSE(machine.children[0].for_user);
  EXPECT_EQ(machine.children[0].tail, Tail("-S44100", "B.MOD"));
  EXPECT_EQ(machine.children[0].directory, WorkDir);
  EXPECT_EQ(machine.child_ms, std::vector<uint64_t>{4000});
  EXPECT_EQ(list.Entries, before.Entries) << "the caller's list gained a mark";
  EXPECT_EQ(TaggedCount, 0);
}

TEST_F(PlayQueueTest, OneTagPlaysOnlyThatFileWhateverIsHighlighted) {
  CountdownMachine machine;
  WriteOptions("-S44100");
  FileList list = MakeList({"A.MOD", "B.MOD", "C.MOD"}, {3});
  PlayQueue(list, 1, 3);

  ASSERT_EQ(machine.children.size(), 1u);
  EXPECT_EQ(machine.children[0].tail, Tail("-S44100", "C.MOD"));
  EXPECT_EQ(TaggedCount, 1);
}

TEST_F(PlayQueueTest, TaggedFilesPlayInListOrderEachAfterItsCountdown) {
  CountdownMachine machine;
  WriteOptions("-Q");
  FileList list = MakeList({"A.MOD", "B.S3M", "C.MOD", "D.XM", "E.IT"}, {2, 4, 5});
  PlayQueue(list, 1, 5);

  EXPECT_EQ(machine.PlayedNames(), (std::vector<std::string>{"B.S3M", "D.XM", "E.IT"}));
  EXPECT_EQ(machine.children.at(0).tail, Tail("-Q -L", "B.S3M"));
  EXPECT_EQ(machine.child_ms, (std::vector<uint64_t>{4000, 8000, 12000}));
  EXPECT_EQ(TaggedCount, 3);
}

TEST_F(PlayQueueTest, NoLoopingOptionIsAddedOnlyToQueuesWithoutIt) {
  struct Case {
    std::string stored;
    std::vector<int> tagged;
    std::string expected_tail_options;
  };
  const Case cases[] = {
      {"", {}, ""},  // "DMP  A.MOD": two spaces before the name
      {"", {1, 2}, " -L"},
      {"-S44100", {}, "-S44100"},
      {"-S44100", {2}, "-S44100"},
      {"-S44100", {1, 2}, "-S44100 -L"},
      {"-S44100 -L", {1, 2}, "-S44100 -L"},
      {"-Q-L", {1, 2}, "-Q-L"},  // found anywhere in the text
      {"-l", {1, 2}, "-l -L"},   // the search is case-sensitive
      {"-S22050 -l", {1, 2, 3}, "-S22050 -l -L"},
  };
  for (const Case& c : cases) {
    CountdownMachine machine;
    WriteOptions(c.stored);
    FileList list = MakeList({"A.MOD", "B.MOD", "C.MOD"}, c.tagged);
    PlayQueue(list, c.tagged.empty() ? 1 : c.tagged[0], 3);
    ASSERT_FALSE(machine.children.empty()) << c.stored;
    for (const ChildRun& run : machine.children) {
      std::string name = run.tail.substr(run.tail.rfind(' ') + 1);
      EXPECT_EQ(run.tail, Tail(c.expected_tail_options, name))
          << "stored \"" << c.stored << "\" with " << c.tagged.size() << " tagged";
    }
  }
}

// The countdown screen as drawn before the file is played (the digit then is 0).
std::array<uint8_t, kScreenBytes> ExpectedCountdownScreen(const std::string& name,
                                                          const std::string& command_line) {
  std::array<uint8_t, kScreenBytes> s;
  for (int i = 0; i < kScreenBytes; i += 2) s[i] = ' ', s[i + 1] = 0x00;
  auto put = [&](int column, int row, const std::string& text, uint8_t attr) {
    int cell = (row - 1) * 80 + (column - 1);  // text wraps onto the next row
    for (char ch : text) s[cell * 2] = static_cast<uint8_t>(ch), s[cell * 2 + 1] = attr, ++cell;
  };
  auto cell = [&](int column, int row, uint8_t ch, uint8_t attr) {
    put(column, row, std::string(1, static_cast<char>(ch)), attr);
  };
  put(1, 1, TitleLine(), 0x3F);
  for (int row = 2; row <= 8; ++row)
    for (int column = 1; column <= 80; ++column) cell(column, row, 0xDB, 0x01);
  cell(2, 2, 0xD6, 0x19);
  for (int column = 3; column <= 78; ++column)
    cell(column, 2, 0xC4, 0x19), cell(column, 8, 0xC4, 0x10);
  for (int row = 3; row <= 7; ++row) cell(2, row, 0xBA, 0x19), cell(79, row, 0xBA, 0x10);
  cell(79, 8, 0xBD, 0x10);
  put(4, 3, "Filename: ", 0x1E);
  put(14, 3, name, 0x1F);
  put(4, 4, "Commandline: ", 0x1E);
  put(17, 4, command_line, 0x1F);
  put(4, 6, "Program will resume in ", 0x17);
  put(27, 6, "0 ", 0x1D);
  put(29, 6, "seconds defaulted to continue. Valid options are:", 0x17);
  const std::pair<char, std::string> choices[] = {{'S', "kip file           "},
                                                  {'Q', "uit playing queue           "},
                                                  {'C', "ontinue with queue"}};
  int column = 4;
  for (const auto& [letter, rest] : choices) {
    put(column, 7, "[", 0x17);
    put(column + 1, 7, std::string(1, letter), 0x1E);
    put(column + 2, 7, "]", 0x17);
    put(column + 3, 7, rest, 0x1F);
    column += 3 + static_cast<int>(rest.size());
  }
  return s;
}

void ExpectScreen(const std::array<uint8_t, kScreenBytes>& expected, const std::string& what) {
  int mismatches = 0;
  for (int i = 0; i < kScreenBytes && mismatches < 10; ++i) {
    if (ScreenMemory[i] == expected[i]) continue;
    ++mismatches;
    ADD_FAILURE() << what << ": " << (i % 2 ? "attribute" : "character") << " of ("
                  << (i / 2) % 80 + 1 << ", " << (i / 2) / 80 + 1 << ") is 0x" << std::hex
                  << int{ScreenMemory[i]} << ", expected 0x" << int{expected[i]};
  }
}

TEST_F(PlayQueueTest, CountdownScreenCellByCell) {
  ASSERT_EQ(TitleLine().size(), 80u);
  // The second command line is longer than the 62 columns between
  // "Commandline: " and the panel's right frame: the end of the options gives
  // way to "...", the player and the name stay whole, and the line ends at the
  // frame.
  const std::pair<std::string, std::string> cases[] = {
      {"-S44100", "H:\\START\\DMP -S44100 LONGNAME.MOD"},
      {std::string(60, 'W'), "H:\\START\\DMP " + std::string(33, 'W') + "... LONGNAME.MOD"},
  };
  for (const auto& c : cases) {
    // Named references, not a structured binding: clang 14 lets no lambda capture one.
    const std::string& options = c.first;
    const std::string& command_line = c.second;
    ASSERT_LE(command_line.size(), 62u);
    CountdownMachine machine;
    WriteOptions(options);
    FileList list = MakeList({"A.MOD", "LONGNAME.MOD"}, {});
    int seen = 0;
    machine.on_child = [&](const ChildRun& run) {
      ++seen;
      ExpectScreen(ExpectedCountdownScreen("LONGNAME.MOD", command_line), options);
      EXPECT_EQ(run.tail, Tail(options, "LONGNAME.MOD")) << "the command itself is whole";
    };
    PlayQueue(list, 2, 2);
    EXPECT_EQ(seen, 1);

    // One tick a quarter-second; the digit counts down once a second.
    ASSERT_EQ(machine.ticks.size(), 16u);
    for (int tick = 0; tick < 16; ++tick) {
      EXPECT_EQ(machine.ticks[tick].at_ms, 250u * tick);
      EXPECT_EQ(machine.ticks[tick].ch, '3' - tick / 4) << "tick " << tick;
      EXPECT_EQ(machine.ticks[tick].attr, 0x1D) << "tick " << tick;
    }
  }
}

TEST_F(PlayQueueTest, KeysDuringTheCountdown) {
  struct Case {
    const char* what;
    std::vector<std::pair<uint64_t, uint16_t>> keys;  // virtual time (ms), key word
    std::vector<std::string> played;
    std::vector<uint64_t> at_ms;
  };
  const std::vector<std::string> both = {"A.MOD", "B.MOD"};
  const Case cases[] = {
      {"C starts the file at once", {{1100, 'C'}}, both, {1250, 5250}},
      {"c", {{1100, 'c'}}, both, {1250, 5250}},
      {"S skips the file", {{1100, 'S'}}, {"B.MOD"}, {5250}},
      {"s", {{1100, 's'}}, {"B.MOD"}, {5250}},
      {"Q in the first countdown plays nothing", {{1100, 'Q'}}, {}, {}},
      {"q", {{1100, 'q'}}, {}, {}},
      {"S on the last file", {{5100, 'S'}}, {"A.MOD"}, {4000}},
      {"Q in the second countdown", {{4300, 'Q'}}, {"A.MOD"}, {4000}},
      {"a key read at the very first tick", {{250, 'C'}}, both, {250, 4250}},
      {"another key in the last quarter-second", {{3900, 'x'}}, both, {4000, 8000}},
      {"another key, then C later in the same countdown",
       {{500, 'x'}, {2100, 'C'}},
       both,
       {2250, 6250}},
      {"two keys in one tick: the second is dropped",
       {{1100, 'x'}, {1200, 'Q'}},
       both,
       {4000, 8000}},
      {"S then Q in one tick: the Q is dropped before the next countdown",
       {{1100, 'S'}, {1200, 'Q'}},
       {"B.MOD"},
       {5250}},
      {"a key typed before the countdown does not count", {{0, 'Q'}}, both, {4000, 8000}},
      {"extended keys are never letters (Ctrl+Up, F1)",
       {{1100, 0x8D00}, {2100, key::F1}},
       both,
       {4000, 8000}},
  };
  for (const Case& c : cases) {
    CountdownMachine machine;
    WriteOptions("");
    for (auto [at, word] : c.keys) machine.TypeAt(at, word);
    FileList list = MakeList({"A.MOD", "B.MOD"}, {1, 2});
    PlayQueue(list, 1, 2);
    EXPECT_EQ(machine.PlayedNames(), c.played) << c.what;
    EXPECT_EQ(machine.child_ms, c.at_ms) << c.what;
  }
}

TEST_F(PlayQueueTest, KeyTypedWhileAFilePlaysDoesNotCountInTheNextCountdown) {
  CountdownMachine machine;
  machine.on_child = [&](const ChildRun&) { machine.Type({key::Char('q')}); };
  FileList list = MakeList({"A.MOD", "B.MOD"}, {1, 2});
  PlayQueue(list, 1, 2);
  EXPECT_EQ(machine.PlayedNames(), (std::vector<std::string>{"A.MOD", "B.MOD"}));
}

TEST_F(PlayQueueTest, BrowserScreenAndAttributeComeBack) {
  struct Case {
    const char* what;
    std::vector<std::pair<uint64_t, uint16_t>> keys;
    size_t played;
  };
  const Case cases[] = {
      {"Q in the first countdown", {{500, 'Q'}}, 0},
      {"S on the last file", {{5100, 's'}}, 1},
      {"every file played", {}, 2},
  };
  for (const Case& c : cases) {
    CountdownMachine machine;
    for (auto [at, word] : c.keys) machine.TypeAt(at, word);
    // What the player writes stays until the next countdown or the restore.
    machine.on_child = [](const ChildRun&) {
      CurrentAttr = 0x07;
      MoveCursor(1, 24);
      WriteText("playing...");
      WriteLineEnd();
    };
    FileList list = MakeList({"A.MOD", "B.MOD", "C.MOD"}, {1, 3});
    const FileList before = list;
    const auto screen = PaintPattern();
    CurrentAttr = 0x5A;
    PlayQueue(list, 2, 3);
    EXPECT_EQ(machine.children.size(), c.played) << c.what;
    EXPECT_TRUE(ScreenEquals(screen)) << c.what;
    EXPECT_EQ(CurrentAttr, 0x5A) << c.what;
    EXPECT_EQ(list.Entries, before.Entries) << c.what;
    EXPECT_EQ(TaggedCount, 2) << c.what;
  }
}

TEST_F(PlayQueueTest, ComspecIsReadBeforeEveryRun) {
  CountdownMachine machine;
  machine.on_child = [&](const ChildRun&) { machine.environment["COMSPEC"] = "H:\\OTHER.EXE"; };
  FileList list = MakeList({"A.MOD", "B.MOD"}, {1, 2});
  PlayQueue(list, 1, 2);
  ASSERT_EQ(machine.children.size(), 2u);
  EXPECT_EQ(machine.children[0].program, kComspec);
  EXPECT_EQ(machine.children[1].program, "H:\\OTHER.EXE");
}

TEST_F(PlayQueueTest, UnsetComspecStillGivesEveryFileItsCountdown) {
  CountdownMachine machine;
  machine.environment.erase("COMSPEC");
  FileList list = MakeList({"A.MOD", "B.MOD"}, {1, 2});
  PlayQueue(list, 1, 2);
  ASSERT_EQ(machine.children.size(), 2u);
  EXPECT_EQ(machine.children[0].program, "");
  EXPECT_EQ(machine.child_ms, (std::vector<uint64_t>{4000, 8000}));
}

TEST_F(PlayQueueTest, RootStartDirIsJoinedWithoutDoublingTheSeparator) {
  WriteOptions("-M", root_);
  std::ofstream(root_ / "DMP") << "#!/bin/sh\n";
  for (const char* root : {"H:\\", "H:"}) {
    CountdownMachine machine;
    StartDir = ConfigDir = PlayerDir = root;
    FileList list = MakeList({"A.MOD"}, {});
    PlayQueue(list, 1, 1);
    ASSERT_EQ(machine.children.size(), 1u) << root;
    EXPECT_EQ(machine.children[0].tail, "/C H:\\DMP -M A.MOD") << root;
  }
}

// The player is the file named DMP in the program's folder, whatever else is
// there; without one, the dmp installed beside the running program (the build
// directory holds one beside this test). DMP.COM, DMP.EXE or DMP.BAT never
// stand in for DMP. Without a program's folder, a DMP in the folder being played
// from is a file like any other: the installed dmp plays.
TEST_F(PlayQueueTest, PlayerIsTheProgramFoldersDmpElseTheInstalledOne) {
  const std::optional<std::string> installed = DosPathOf(QUELT_BUILD_DIR "/dmp");
  ASSERT_TRUE(installed);
  struct Case {
    std::vector<std::string> files;  // in the start folder, besides the modules
    std::string player;
    bool program_folder = true;  // the start folder is the program's folder (QUELT_HOME)
  };
  const Case cases[] = {
      {{"DMP", "DMP.COM", "DMP.EXE", "DMP.BAT"}, "H:\\S0\\DMP"},
      {{"dmp"}, "H:\\S1\\DMP"},
      {{"DMP.COM", "DMP.EXE", "DMP.BAT", "DMPX"}, *installed},
      {{}, *installed},
      {{"DMP"}, *installed, false},
      {{"dmp", "QUELT.CFG"}, *installed, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.files.empty() ? "(none)" : c.files[0]);
    const fs::path dir = root_ / ("S" + std::to_string(n++));
    fs::create_directories(dir);
    for (const std::string& name : c.files) std::ofstream(dir / name) << "x";
    EnterStartDir(dir, false);
    if (!c.program_folder) PlayerDir.clear();
    CountdownMachine machine;
    WriteOptions("-M");
    std::string command_line;
    machine.on_child = [&](const ChildRun&) { command_line = TextAt(4, 4, 76); };
    FileList list = MakeList({"A.MOD"}, {});
    PlayQueue(list, 1, 1);
    ASSERT_EQ(machine.children.size(), 1u);
    EXPECT_EQ(machine.children[0].tail, "/C " + c.player + " -M A.MOD");
    EXPECT_EQ(command_line.rfind("Commandline: " + c.player + " -M A.MOD", 0), 0u) << command_line;
  }
}

// A player whose DOS path is too long for a command line beside the longest
// options and name (here the DMP of a program folder 56 characters deep) is
// named on a drive of its own, whose root is its folder: the longest options,
// a queue's " -L" and every name still fit, and the command interpreter is
// handed the drive to find the player by.
TEST_F(PlayQueueTest, ADeepPlayerIsNamedOnADriveOfItsOwn) {
  fs::path deep = root_;
  for (int i = 0; i < 6; ++i) deep /= "AAAAAAAA";
  fs::create_directories(deep);
  EnterStartDir(deep);
  ASSERT_EQ(StartDir.size(), 56u) << StartDir;
  const std::string options(60, 'O');
  WriteOptions(options);
  CountdownMachine machine;
  std::string shown;
  machine.on_child = [&](const ChildRun&) { shown = TextAt(4, 4, 75); };
  FileList list = MakeList({"A.MOD", "-LEADING.MOD"}, {1, 2});
  PlayQueue(list, 1, 2);
  ASSERT_EQ(machine.children.size(), 2u);
  EXPECT_EQ(machine.children[0].tail, "/C Q:\\DMP " + options + " -L A.MOD");
  EXPECT_EQ(machine.children[1].tail, "/C Q:\\DMP " + options + " -L .\\-LEADING.MOD");
  EXPECT_LE(machine.children[1].tail.size(), kMaxCommandTail);
  EXPECT_EQ(shown, "Commandline: Q:\\DMP " + std::string(37, 'O') + "... .\\-LEADING.MOD");
  // The drive is Q:, rooted at the player's folder, and a child is handed it.
  EXPECT_EQ(HostPathOf("Q:\\DMP"), (deep / "DMP").string());
  const std::vector<std::string> settings = ProgramDriveSettings();
  EXPECT_EQ(settings, std::vector<std::string>{"QUELT_DRIVE_Q=" + deep.string()});
}

// After the listed directory went away (removed from the command interpreter,
// say), the bare names no longer name the listed files: nothing is played.
// A play that fails is told on row 25 over the countdown screen, in the message
// line's colours, with the line the interpreter reported (or the status when it
// reported none); a key goes on with the queue. A play that succeeds shows nothing.
TEST_F(PlayQueueTest, FailedPlayIsToldOnRow25AndTheQueueGoesOn) {
  // The failed play's status and report, as plain values: g++ 12 at -O3 takes
  // a ChildResult member of a case in this table for one left uninitialized.
  struct Case {
    int status;
    const char* report;
    std::string text;   // columns 1 on, in 0x4F
    std::string value;  // right behind it, in 0x4E
  };
  const std::vector<Case> cases = {
      {2, "dmp: no sound device: Connection refused",
       " Play failed (2): ", "dmp: no sound device: Connection refused"},
      {1, "Bad command or file name", " Play failed (1): ", "Bad command or file name"},
      {139, "", " Play failed, exit status 139", ""},
      {-1, "", " Cannot start COMSPEC: ", kComspec},
      {-1, "Exec format error", " Cannot start COMSPEC (Exec format error): ", kComspec},
      // Characters of the line that code page 437 has keep their code; controls
      // and what it lacks become '?'.
      {1, "dmp: caf\xC3\xA9 \x1B[2J \xE2\x82\xAC", " Play failed (1): ", "dmp: caf\x82 ?[2J ?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + c.value);
    CountdownMachine machine;
    // A.MOD fails, B.MOD plays; the message waits for one key.
    machine.child_result = [&](const ChildRun& run) {
      return run.tail.ends_with("A.MOD") ? ChildResult{c.status, c.report} : ChildResult{};
    };
    int waits = 0;
    std::string row_25;
    std::vector<uint8_t> attrs;
    size_t children_at_wait = 0;
    machine.on_script_exhausted = [&](TestMachine& m) {
      ++waits;
      row_25 = TextAt(1, 25, 80);
      for (int column = 1; column <= 80; ++column) attrs.push_back(AttrAt(column, 25));
      children_at_wait = m.children.size();
      m.Type({key::Char('x')});
    };
    machine.Type({key::Char('c')});  // A.MOD starts at once
    FileList list = MakeList({"A.MOD", "B.MOD"}, {1, 2});
    PlayQueue(list, 1, 2);
    ASSERT_EQ(machine.children.size(), 2u) << "the queue goes on after the message";
    EXPECT_EQ(waits, 1) << "only the failed play waits for a key";
    EXPECT_EQ(children_at_wait, 1u) << "the message comes before the next file";
    const std::string expected = c.text + c.value;
    EXPECT_EQ(row_25.substr(0, expected.size()), expected);
    EXPECT_EQ(row_25.find_first_not_of(' ', expected.size()), 72u) << row_25;
    EXPECT_EQ(row_25.substr(72, 7), "[ENTER]");
    ASSERT_EQ(attrs.size(), 80u);
    for (size_t i = 0; i < c.text.size(); ++i) EXPECT_EQ(attrs[i], 0x4F) << "column " << i + 1;
    for (size_t i = c.text.size(); i < expected.size(); ++i)
      EXPECT_EQ(attrs[i], 0x4E) << "column " << i + 1;
    EXPECT_EQ(attrs[73], 0xCF) << "the blinking ENTER";
  }
}

// A report is shown whole when it fits with a blank before the prompt (up to
// column 71); a longer one keeps its start and ends in "...", the blank kept.
TEST_F(PlayQueueTest, LongReportIsCutWithAnEllipsisBeforeThePrompt) {
  struct Case {
    size_t length;      // of the report
    std::string shown;  // columns 19-72
  };
  const Case cases[] = {
      {53, std::string(53, 'x') + " "},
      {54, std::string(50, 'x') + "... "},
      {200, std::string(50, 'x') + "... "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    CountdownMachine machine;
    machine.child_result = [&](const ChildRun&) {
      return ChildResult{2, std::string(c.length, 'x')};
    };
    std::string row_25;
    machine.on_script_exhausted = [&](TestMachine& m) {
      if (!row_25.empty()) throw testing::ScriptExhausted();
      row_25 = TextAt(1, 25, 80);
      m.Type({key::Enter});
    };
    machine.Type({key::Char('c')});
    FileList list = MakeList({"A.MOD"}, {});
    PlayQueue(list, 1, 1);
    EXPECT_EQ(row_25.substr(0, 72), " Play failed (2): " + c.shown);
    EXPECT_EQ(row_25.substr(72, 7), "[ENTER]");
  }
}

// The player names the file in its report by its host name. A report too long
// for row 25 keeps its cause whole: the name gives way, first to the listed 8.3
// name, then to its start and "..."; only a cause too long for any name is cut
// at its end. Row 25 is checked cell by cell: the text in 0x4F, the report in
// 0x4E, blanks in 0x4F up to the prompt.
TEST_F(PlayQueueTest, ALongReportShortensTheFilesNameNotItsCause) {
  struct Case {
    const char* file;    // host name, in the listed directory
    std::string report;  // from "dmp: " on; NAME stands for the host name
    std::string shown;   // columns 19 on; NAME: the host name, DOS: the 8.3 name
  };
  const std::string empty = " is not a module file (it is empty)";
  const std::string unplayable = " is not a module file that can be played";
  const std::string too_large =
      " is too large for a module file (600000000 bytes; the most taken is 512 MiB)";
  const Case cases[] = {
      {"A.MOD", "dmp: NAME" + unplayable, "dmp: NAME" + unplayable},
      {"long module name.mod", "dmp: NAME" + empty, "dmp: DOS" + empty},
      {"long module name.mod", "dmp: NAME" + unplayable, "dmp: long ..." + unplayable},
      {"caf\xC3\xA9 \xC3\xA0 la carte.mod", "dmp: NAME" + empty, "dmp: DOS" + empty},
      {"long module name.mod", "dmp: NAME" + too_large,
       ("dmp: long module name.mod" + too_large).substr(0, 50) + "..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.report);
    std::ofstream(c.file) << "not a module";
    const std::optional<std::string> dos_path = DosPathOf(c.file);
    ASSERT_TRUE(dos_path);
    const std::string dos = dos_path->substr(dos_path->rfind('\\') + 1);
    const auto named = [&](std::string text, const std::string& what, const std::string& by) {
      for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at))
        text.replace(at, what.size(), by), at += by.size();
      return text;
    };
    const std::string report = named(c.report, "NAME", c.file);
    std::string shown = named(named(c.shown, "DOS", dos), "NAME", Utf8ToCp437(c.file, '?'));
    ASSERT_LE(shown.size(), 53u) << "the case's own row fits";

    CountdownMachine machine;
    machine.child_result = [&](const ChildRun&) { return ChildResult{1, report}; };
    std::string row_25;
    std::vector<uint8_t> attrs;
    machine.on_script_exhausted = [&](TestMachine& m) {
      if (!row_25.empty()) throw testing::ScriptExhausted();
      row_25 = TextAt(1, 25, 80);
      for (int column = 1; column <= 80; ++column) attrs.push_back(AttrAt(column, 25));
      m.Type({key::Enter});
    };
    machine.Type({key::Char('c')});
    FileList list = MakeList({dos}, {});
    PlayQueue(list, 1, 1);
    ASSERT_EQ(machine.children.size(), 1u);
    EXPECT_TRUE(machine.children[0].tail.ends_with(" " + dos));

    const std::string text = " Play failed (1): ";
    std::string row = text + shown;
    row.resize(72, ' ');
    row += "[ENTER] ";
    EXPECT_EQ(row_25, row);
    ASSERT_EQ(attrs.size(), 80u);
    for (size_t i = 0; i < 72; ++i) {
      const uint8_t want = i >= text.size() && i < text.size() + shown.size() ? 0x4E : 0x4F;
      EXPECT_EQ(attrs[i], want) << "column " << i + 1;
    }
    EXPECT_EQ(attrs[72], 0x47);
    for (size_t i = 73; i < 78; ++i) EXPECT_EQ(attrs[i], 0xCF) << "column " << i + 1;
    EXPECT_EQ(attrs[78], 0x47);
    std::filesystem::remove(c.file);
  }
}

// Row 25 names the listed directory; one too long for the row ends in "...",
// never cut to the name of another directory.
TEST_F(PlayQueueTest, NothingPlaysWhenTheListedDirectoryIsNotCurrent) {
  const fs::path listed = root_ / "LISTED" / "COLLECTN" / "MUSIC" / "DEL" / "MODS";
  fs::create_directories(listed);
  fs::current_path(listed);
  InitDosDisk(root_.string());
  WorkDir = GetCurrentDir();
  fs::current_path(root_ / "START");
  InitDosDisk(root_.string());
  ASSERT_NE(GetCurrentDir(), WorkDir);

  CountdownMachine machine;
  std::string row_25;
  machine.on_script_exhausted = [&](TestMachine& m) {
    if (!row_25.empty()) throw testing::ScriptExhausted();
    row_25 = TextAt(1, 25, 72);
    m.Type({key::Enter});
  };
  FileList list = MakeList({"A.MOD"}, {});
  const auto screen = PaintPattern();
  PlayQueue(list, 1, 1);
  EXPECT_TRUE(machine.children.empty());
  const std::string label = " Not in the listed directory, nothing played: ";
  ASSERT_GT(label.size() + WorkDir.size(), 72u) << WorkDir;
  EXPECT_EQ(row_25, label + WorkDir.substr(0, 72 - label.size() - 3) + "...");
  EXPECT_TRUE(std::equal(screen.begin(), screen.end(), ScreenMemory));
}

// A listed name that has come to stand for another file (or for none) plays
// nothing, and row 25 says so; the name that still stands for its file plays.
TEST_F(PlayQueueTest, ANameThatNowStandsForAnotherFileIsNotPlayed) {
  for (const testing::ReplacedFileCase& c : testing::ReplacedFileCases()) {
    SCOPED_TRACE(c.what);
    const fs::path dir = root_ / "MUSIC";
    fs::remove_all(dir);
    fs::remove_all(root_ / "MOVED");
    fs::create_directory(dir);
    for (const std::string& name : c.files) std::ofstream(dir / name) << name;
    EnterStartDir(root_ / "START");
    ASSERT_EQ(ChangeDir("H:\\MUSIC"), kDosOk);
    WorkDir = GetCurrentDir();
    FileMask = "*.*";

    CountdownMachine machine;
    FileList list;
    ScanDirectory(list);
    ASSERT_EQ(list.Count, c.files.size());
    const std::optional<std::string> dos = DosPathOf((dir / c.tagged).string());
    ASSERT_TRUE(dos.has_value());
    const std::string tagged_name = dos->substr(dos->rfind('\\') + 1);
    int tagged = 0;
    for (int i = 1; i <= list.Count; ++i)
      if (EntryFileName(list.Entry(i)) == tagged_name) tagged = i;
    ASSERT_GT(tagged, 0);
    TaggedCount = 0;

    c.replace(dir);
    std::string row_25;
    machine.on_script_exhausted = [&](TestMachine& m) {
      if (!row_25.empty()) throw testing::ScriptExhausted();
      row_25 = TextAt(1, 25, 72);
      m.Type({key::Enter});
    };
    const auto screen = PaintPattern();
    PlayQueue(list, static_cast<uint8_t>(tagged), list.Count);
    EXPECT_TRUE(machine.children.empty()) << machine.children.at(0).tail;
    EXPECT_TRUE(row_25.rfind(" File changed since it was listed, not played: " + tagged_name, 0) ==
                    0 ||
                row_25.rfind(" Not in the listed directory, nothing played: ", 0) == 0)
        << row_25;
    EXPECT_TRUE(ScreenEquals(screen));

    // The entries that still stand for their files play as before.
    if (fs::exists(root_ / "MOVED")) continue;  // nothing of the listed folder is left
    const int other = tagged == 1 ? 2 : 1;
    machine.on_script_exhausted = nullptr;
    PlayQueue(list, static_cast<uint8_t>(other), list.Count);
    EXPECT_EQ(machine.PlayedNames(), std::vector<std::string>{EntryFileName(list.Entry(other))});
  }
}

// A file whose DOS name begins with '-' is named with its directory, so that
// the command interpreter and the player cannot take it for an option.
TEST_F(PlayQueueTest, ANameThatLooksLikeAnOptionIsGivenWithItsDirectory) {
  CountdownMachine machine;
  WriteOptions("");
  FileList list = MakeList({"-L", "AURORA.MOD"}, {1, 2});
  PlayQueue(list, 1, 2);
  ASSERT_EQ(machine.children.size(), 2u);
  EXPECT_EQ(machine.children[0].tail, Tail(" -L", ".\\-L"));
  EXPECT_EQ(machine.children[1].tail, Tail(" -L", "AURORA.MOD"));
}

// Options with a NUL in them are used up to it; the file name still ends the
// command line.
TEST_F(PlayQueueTest, ANulInTheOptionsDoesNotCutOffTheFileName) {
  CountdownMachine machine;
  WriteOptions(std::string("-S44100\0-Q", 10));
  FileList list = MakeList({"A.MOD"}, {});
  PlayQueue(list, 1, 1);
  ASSERT_EQ(machine.children.size(), 1u);
  EXPECT_EQ(machine.children[0].tail, Tail("-S44100", "A.MOD"));
}

}  // namespace
}  // namespace quelt
