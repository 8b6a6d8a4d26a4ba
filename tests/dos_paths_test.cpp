// Drives, DOS paths and the current directory: the drive rules of "change
// directory", the form of "get current directory", and the host working
// directory kept equal to the default drive's current directory.
#include <sys/wait.h>

#include "support/dos_fixture.h"

namespace quelt::testing {
namespace {

class DosPaths : public ScratchTree {
 protected:
  void SetUp() override {
    ScratchTree::SetUp();
    MakeDir("Music/mods");
    MakeDir("long directory name/Sub");
    MakeFile("Music/a.mod");
  }
};

TEST_F(DosPaths, StartsOnTheHomeDriveInTheWorkingDirectory) {
  StartIn("Music/mods");
  EXPECT_EQ(GetCurrentDir(), "H:\\MUSIC\\MODS");
  StartIn();
  EXPECT_EQ(GetCurrentDir(), "H:\\");
}

TEST_F(DosPaths, StartsOnDriveCOutsideTheHomeDirectory) {
  ASSERT_EQ(chdir(Host("Music").c_str()), 0);
  InitDosDisk(Host("long directory name"));
  std::optional<std::string> dos = DosPathOf(Host("Music"));
  ASSERT_TRUE(dos);
  EXPECT_EQ(dos->substr(0, 3), "C:\\");
  EXPECT_EQ(GetCurrentDir(), *dos);
  EXPECT_EQ(HostPathOf(*dos), Host("Music"));
}

TEST_F(DosPaths, ChangeDirFollowsTheDosDriveRules) {
  struct Case {
    const char* path;
    uint16_t result;
    const char* dir_after;   // GetCurrentDir afterwards
    const char* host_after;  // the host working directory, below the tree ("" = root of the tree)
  } cases[] = {
      {"", 0, "H:\\MUSIC", "Music"},
      {"MODS", 0, "H:\\MUSIC\\MODS", "Music/mods"},
      {"mods", 0, "H:\\MUSIC\\MODS", "Music/mods"},
      {"..", 0, "H:\\", ""},
      {"..\\..", 0, "H:\\", ""},  // no way above the root of a drive
      {"\\LONGDI~1\\sub", 0, "H:\\LONGDI~1\\SUB", "long directory name/Sub"},
      {"/Music/./mods/", 0, "H:\\MUSIC\\MODS", "Music/mods"},
      {"H:\\MUSIC\\..\\MUSIC", 0, "H:\\MUSIC", "Music"},
      {"h:mods", 0, "H:\\MUSIC\\MODS", "Music/mods"},
      {"A.MOD", kDosPathNotFound, "H:\\MUSIC", "Music"},  // a file, not a directory
      {"NOSUCH", kDosPathNotFound, "H:\\MUSIC", "Music"},
      {"long directory name", kDosPathNotFound, "H:\\MUSIC", "Music"},  // host names do not count
      {"M*", kDosPathNotFound, "H:\\MUSIC", "Music"},
      {"Q:", kDosInvalidDrive, "H:\\MUSIC", "Music"},
      {"Q:\\MUSIC", kDosInvalidDrive, "H:\\MUSIC", "Music"},
      {"H:", 0, "H:\\MUSIC", "Music"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    StartIn("Music");
    EXPECT_EQ(ChangeDir(c.path), c.result);
    EXPECT_EQ(GetCurrentDir(), c.dir_after);
    EXPECT_EQ(HostCwd(), c.host_after[0] ? Host(c.host_after) : root_);
  }
}

TEST_F(DosPaths, EachDriveKeepsItsOwnCurrentDirectory) {
  StartIn("Music/mods");
  EXPECT_EQ(ChangeDir("C:"), 0);  // the drive alone: selected at its current directory
  EXPECT_EQ(GetCurrentDir(), "C:\\");
  EXPECT_EQ(HostCwd(), "/");
  EXPECT_EQ(ChangeDir("H:"), 0);
  EXPECT_EQ(GetCurrentDir(), "H:\\MUSIC\\MODS");
  EXPECT_EQ(HostCwd(), Host("Music/mods"));
  // A failing directory part leaves the named drive selected.
  EXPECT_EQ(ChangeDir("C:\\NO\\SUCH\\DIRECTORY"), kDosPathNotFound);
  EXPECT_EQ(GetCurrentDir(), "C:\\");
  EXPECT_EQ(HostCwd(), "/");
  // A path on the default drive given with its letter, relative to that drive.
  EXPECT_EQ(ChangeDir("H:..\\..\\LONGDI~1"), 0);
  EXPECT_EQ(GetCurrentDir(), "H:\\LONGDI~1");
  EXPECT_EQ(HostCwd(), Host("long directory name"));
}

TEST_F(DosPaths, WithoutAHomeDirectoryThereIsNoDriveH) {
  ASSERT_EQ(chdir(Host("Music").c_str()), 0);
  InitDosDisk("");
  EXPECT_EQ(GetCurrentDir().substr(0, 3), "C:\\");
  EXPECT_EQ(ChangeDir("H:"), kDosInvalidDrive);
  InitDosDisk(Host("Music/a.mod"));  // not a directory
  EXPECT_EQ(ChangeDir("H:\\"), kDosInvalidDrive);
}

TEST_F(DosPaths, AGoneCurrentDirectoryFallsBackToItsNearestParent) {
  StartIn("long directory name/Sub");
  ASSERT_EQ(ChangeDir("C:\\"), 0);
  std::filesystem::remove_all(Host("long directory name"));
  EXPECT_EQ(ChangeDir("H:"), 0);
  EXPECT_EQ(GetCurrentDir(), "H:\\");
  EXPECT_EQ(HostCwd(), root_);
}

TEST_F(DosPaths, ADirectoryThatCannotBeReadIsStillPassedThrough) {
  // A directory with search permission only: its 8.3 entries can still be
  // reached by name. Root reads every directory, so the check runs as nobody.
  MakeDir("locked/sub");
  MakeFile("locked/sub/tune.mod");
  chmod(root_.c_str(), 0711);
  chmod(Host("locked").c_str(), 0311);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(10);
    if (chdir(root_.c_str()) != 0) _exit(11);
    InitDosDisk(root_);
    if (ChangeDir("LOCKED\\SUB") != 0) _exit(12);
    if (GetCurrentDir() != "H:\\LOCKED\\SUB") _exit(13);
    if (!HostPathOf("TUNE.MOD")) _exit(14);
    if (ChangeDir("H:\\LOCKED\\NOSUCH") != kDosPathNotFound) _exit(15);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  chmod(Host("locked").c_str(), 0755);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(DosPaths, HostAndDosPathsConvert) {
  StartIn("Music");
  EXPECT_EQ(HostPathOf("A.MOD"), Host("Music/a.mod"));
  EXPECT_EQ(HostPathOf("mods\\..\\a.mod"), Host("Music/a.mod"));
  EXPECT_EQ(HostPathOf("H:\\LONGDI~1\\SUB"), Host("long directory name/Sub"));
  EXPECT_EQ(HostPathOf("C:\\"), "/");
  EXPECT_EQ(HostPathOf("B.MOD"), std::nullopt);
  EXPECT_EQ(HostPathOf("Q:\\A.MOD"), std::nullopt);
  EXPECT_EQ(DosPathOf(Host("long directory name/Sub")), "H:\\LONGDI~1\\SUB");
  EXPECT_EQ(DosPathOf("a.mod"), "H:\\MUSIC\\A.MOD");  // relative to the working directory
  EXPECT_EQ(DosPathOf(root_), "H:\\");
  EXPECT_EQ(DosPathOf(Host("nothing here")), std::nullopt);
}

// A path that does not fit a caller's length on H: or C: is named on the
// drive of a program's folder that holds it (the shortest path of those), when
// that fits; otherwise its own path comes back, too long, for the caller to refuse.
TEST_F(DosPaths, APathTooLongForItsDriveMayFitOnAProgramDrive) {
  MakeDir("Music/mods/deep one");
  MakeFile("Music/mods/player");
  MakeFile("Music/mods/deep one/helper");
  StartIn();
  ASSERT_EQ(ProgramDosPath(Host("Music/mods/player"), 12), "Q:\\PLAYER");
  ASSERT_EQ(ProgramDosPath(Host("Music/mods/deep one/helper"), 12), "R:\\HELPER");
  const struct {
    std::string host;
    size_t longest;
    std::optional<std::string> dos;
  } cases[] = {
      {Host("Music/mods/deep one"), 30, "H:\\MUSIC\\MODS\\DEEPON~1"},  // fits as it is
      {Host("Music/mods/deep one"), 20, "R:\\"},                      // on R: and Q:; R: is shorter
      {Host("Music/mods/deep one"), 2, "H:\\MUSIC\\MODS\\DEEPON~1"},  // fits nowhere
      {Host("Music/mods"), 10, "Q:\\"},
      {Host("Music/mods/deep one/helper"), 10, "R:\\HELPER"},
      {Host("long directory name/Sub"), 10, "H:\\LONGDI~1\\SUB"},  // on no program drive
      {Host("Music"), 5, "H:\\MUSIC"},                             // above the program drives
      {Host("nothing here"), 60, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FittingDosPathOf(c.host, c.longest), c.dos) << c.host << " in " << c.longest;
}

}  // namespace
// A program whose DOS path is longer than a caller can hold is named on a drive
// of its own, rooted at its folder: one drive a folder, from Q: on, and a path
// that fits is left as it is. A child takes the drives over from its
// environment, keeping only folders named by an absolute path, and removes the
// settings.
TEST_F(DosPaths, ProgramsOfDeepFoldersGetADriveOfTheirOwn) {
  MakeDir("Music/mods/deep one");
  MakeFile("Music/mods/player");
  MakeFile("Music/mods/deep one/helper");
  StartIn();
  EXPECT_EQ(ProgramDosPath(Host("Music/mods/player"), 20), "H:\\MUSIC\\MODS\\PLAYER");
  EXPECT_TRUE(ProgramDriveSettings().empty());
  EXPECT_EQ(ProgramDosPath(Host("Music/mods/player"), 12), "Q:\\PLAYER");
  EXPECT_EQ(ProgramDosPath(Host("Music/mods/player"), 12), "Q:\\PLAYER") << "the same drive";
  EXPECT_EQ(ProgramDosPath(Host("Music/mods/deep one/helper"), 12), "R:\\HELPER");
  EXPECT_EQ(ProgramDosPath(Host("Music/mods/deep one/helper"), 8), std::nullopt);
  EXPECT_EQ(HostPathOf("Q:\\PLAYER"), Host("Music/mods/player"));
  const std::vector<std::string> settings = ProgramDriveSettings();
  EXPECT_EQ(settings, (std::vector<std::string>{"QUELT_DRIVE_Q=" + Host("Music/mods"),
                                                "QUELT_DRIVE_R=" + Host("Music/mods/deep one")}));

  // In a child: the drives are set up again from the settings.
  for (const std::string& setting : settings) putenv(const_cast<char*>(setting.c_str()));
  setenv("QUELT_DRIVE_S", "Music", 1);                      // relative: no drive
  setenv("QUELT_DRIVE_T", Host("Music/a.mod").c_str(), 1);  // no folder: no drive
  InitDosDisk(root_);
  EXPECT_EQ(HostPathOf("Q:\\PLAYER"), std::nullopt) << "a fresh disk has no program drive";
  ImportProgramDrives();
  EXPECT_EQ(HostPathOf("Q:\\PLAYER"), Host("Music/mods/player"));
  EXPECT_EQ(HostPathOf("R:\\HELPER"), Host("Music/mods/deep one/helper"));
  EXPECT_EQ(HostPathOf("S:\\A.MOD"), std::nullopt);
  EXPECT_EQ(HostPathOf("T:\\"), std::nullopt);
  for (const char* name : {"QUELT_DRIVE_Q", "QUELT_DRIVE_R", "QUELT_DRIVE_S", "QUELT_DRIVE_T"})
    EXPECT_EQ(std::getenv(name), nullptr) << name;
}

}  // namespace quelt::testing
