// Where QUELT keeps QUELT.CFG and looks for its player: QUELT_HOME, or the
// user's configuration folder, made when missing; never the start folder.
#include "shell/program_home.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "actions/config_file.h"
#include "dos/dos.h"
#include "state/globals.h"
#include "support/quelt_e2e.h"
#include "support/scoped_env.h"
#include "support/shell_fixture.h"

namespace quelt {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::ScratchDisk;

mode_t ModeOf(const fs::path& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The disk's root is HOME (drive H:); QUELT starts in MUSIC, which holds a DMP
// and a QUELT.CFG of its own.
class ProgramHomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    disk_.MakeFile("MUSIC/DMP", 10);
    testing::WriteHostFile(disk_.Host("MUSIC/QUELT.CFG"), testing::ConfigRecord("--wav X"));
    disk_.Enter("MUSIC");
  }

  ScratchDisk disk_;
  ScopedEnv home_{"HOME", disk_.Root().string()};
  ScopedEnv xdg_{"XDG_CONFIG_HOME", std::nullopt};
  ScopedEnv quelt_home_{"QUELT_HOME", std::nullopt};
};

TEST_F(ProgramHomeTest, WithoutQueltHomeTheConfigFolderIsMadePrivateAndNoFolderHoldsThePlayer) {
  ProgramHome home;
  std::string error;
  ASSERT_TRUE(FindProgramHome(&home, &error)) << error;
  const fs::path made = disk_.Host(".config/quelt");
  ASSERT_TRUE(fs::is_directory(made));
  EXPECT_EQ(ModeOf(disk_.Host(".config")), 0700u);
  EXPECT_EQ(ModeOf(made), 0700u);
  EXPECT_EQ(home.config_dir, DosPathOf(made.string()));
  EXPECT_EQ(home.player_dir, "");
  // The start folder's QUELT.CFG is not the one read.
  ConfigDir = home.config_dir;
  std::string options = "stale";
  EXPECT_FALSE(ReadPlayerOptions(options));
  EXPECT_EQ(options, "");
}

TEST_F(ProgramHomeTest, AnAbsoluteXdgConfigHomeIsUsedAndARelativeOneIgnored) {
  disk_.MakeDir("XDG");
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", disk_.Host("XDG").string());
    ProgramHome home;
    std::string error;
    ASSERT_TRUE(FindProgramHome(&home, &error)) << error;
    EXPECT_EQ(home.config_dir, "H:\\XDG\\QUELT");
    EXPECT_TRUE(fs::is_directory(disk_.Host("XDG/quelt")));
  }
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", "XDG");
    ProgramHome home;
    std::string error;
    ASSERT_TRUE(FindProgramHome(&home, &error)) << error;
    EXPECT_EQ(home.config_dir, DosPathOf(disk_.Host(".config/quelt").string()));
    EXPECT_FALSE(fs::exists(disk_.Host("MUSIC/XDG")));
  }
}

// QUELT_HOME, absolute or relative to the current folder, is the program's own
// folder: QUELT.CFG and DMP both; no configuration folder is made.
TEST_F(ProgramHomeTest, QueltHomeHoldsBothTheConfigAndThePlayer) {
  disk_.MakeDir("QUELT");
  for (const std::string& given : {disk_.Host("QUELT").string(), std::string("../QUELT")}) {
    SCOPED_TRACE(given);
    ScopedEnv quelt_home("QUELT_HOME", given);
    ProgramHome home;
    std::string error;
    ASSERT_TRUE(FindProgramHome(&home, &error)) << error;
    EXPECT_EQ(home.config_dir, "H:\\QUELT");
    EXPECT_EQ(home.player_dir, "H:\\QUELT");
  }
  ScopedEnv quelt_home("QUELT_HOME", disk_.Root().string());
  ProgramHome home;
  std::string error;
  ASSERT_TRUE(FindProgramHome(&home, &error)) << error;
  EXPECT_EQ(home.config_dir, "H:") << "a root is kept without its backslash";
  EXPECT_FALSE(fs::exists(disk_.Host(".config")));
}

TEST_F(ProgramHomeTest, AQueltHomeThatIsNoFolderOrNoHomeAtAllIsRefused) {
  const std::pair<std::string, std::string> cases[] = {
      {"NOWHERE", "QUELT_HOME 'NOWHERE': No such file or directory"},
      {"DMP", "QUELT_HOME 'DMP': not a directory"},
  };
  for (const auto& [given, message] : cases) {
    ScopedEnv quelt_home("QUELT_HOME", given);
    ProgramHome home;
    std::string error;
    EXPECT_FALSE(FindProgramHome(&home, &error)) << given;
    EXPECT_EQ(error, message);
  }
  ScopedEnv no_home("HOME", std::nullopt);
  ProgramHome home;
  std::string error;
  EXPECT_FALSE(FindProgramHome(&home, &error));
  EXPECT_EQ(error, "no folder for QUELT.CFG: set HOME, XDG_CONFIG_HOME or QUELT_HOME");
}

// A configuration folder that cannot be made (a file stands where it would be)
// is still given, by a path that names nothing: QUELT.CFG can be neither read
// nor created there, and nothing is written anywhere else.
TEST_F(ProgramHomeTest, AFolderThatCannotBeMadeNamesNothing) {
  testing::WriteHostFile(disk_.Host("XDG"), "a file");
  ScopedEnv xdg("XDG_CONFIG_HOME", disk_.Host("XDG").string());
  ProgramHome home;
  std::string error;
  ASSERT_TRUE(FindProgramHome(&home, &error)) << error;
  EXPECT_EQ(home.config_dir, "H:\\XDG\\QUELT");
  ConfigDir = home.config_dir;
  std::string options;
  EXPECT_FALSE(ReadPlayerOptions(options));
  TypedFile file;
  EXPECT_NE(file.Create(ConfigPath(), kConfigRecordSize), kDosOk);
  EXPECT_EQ(disk_.ReadFile("XDG"), "a file");
}

}  // namespace
}  // namespace quelt
