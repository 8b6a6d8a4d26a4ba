// RunChild through the platform's child launcher: the program found through its
// DOS path, the command tail as one argument, the working directory, and the
// signal arrangements on both sides.
#include "dos/child_program.h"

#include <signal.h>

#include <sstream>
#include <vector>

#include "dos/run_child.h"
#include "machine/machine.h"
#include "support/dos_fixture.h"
#include "support/test_machine.h"

namespace quelt::testing {
namespace {

const std::string kRecordChild = std::string(QUELT_BUILD_DIR) + "/record_child";

class ChildProgram : public ScratchTree {
 protected:
  void SetUp() override {
    ScratchTree::SetUp();
    MakeDir("Play Dir");
    std::filesystem::copy_file(kRecordChild, Host("Play Dir/record child"));
    chmod(Host("Play Dir/record child").c_str(), 0755);
    setenv("QUELT_RECORD_FILE", Host("record.txt").c_str(), 1);
    unsetenv("QUELT_RECORD_EXIT");
    unsetenv("QUELT_RECORD_SIGNAL_PARENT");
    machine_.on_child = [this](const ChildRun& run) { statuses_.push_back(SpawnChild(run)); };
  }
  void TearDown() override {
    unsetenv("QUELT_RECORD_FILE");
    ScratchTree::TearDown();
  }
  std::vector<std::string> Record() const {
    std::vector<std::string> lines;
    std::istringstream in(Read("record.txt"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  TestMachine machine_;
  std::vector<int> statuses_;
};

TEST_F(ChildProgram, TheTailIsOneArgumentAsGiven) {
  StartIn("Play Dir");
  RunChild("H:\\PLAYDI~1\\RECORD~1", "/C H:\\DMP  -L   SONG.MOD ;$(id) 'x' \"y\"");
  ASSERT_EQ(statuses_, std::vector<int>{0});
  EXPECT_EQ(Record(), (std::vector<std::string>{
                          "argc=2", "arg=/C H:\\DMP  -L   SONG.MOD ;$(id) 'x' \"y\"",
                          "cwd=" + Host("Play Dir"), "sigint=default", "sigquit=default"}));
  ASSERT_EQ(machine_.children.size(), 1u);
  EXPECT_EQ(machine_.children[0].directory, "H:\\PLAYDI~1");
}

TEST_F(ChildProgram, AnEmptyTailGivesNoArgument) {
  StartIn();
  RunChild("PLAYDI~1\\RECORD~1", "");
  ASSERT_EQ(statuses_, std::vector<int>{0});
  EXPECT_EQ(Record()[0], "argc=1");
  EXPECT_EQ(Record()[1], "cwd=" + root_);
}

TEST_F(ChildProgram, ProgramAndTailAreCut) {
  StartIn();
  std::string tail(200, 't');
  RunChild("\\PLAYDI~1\\RECORD~1" + std::string(100, 'x'), tail);  // cut back to the program
  EXPECT_EQ(statuses_, std::vector<int>{-1});
  std::string program = "\\PLAYDI~1\\RECORD~1";
  RunChild(program + std::string(79 - program.size(), ' '), tail);
  ASSERT_EQ(machine_.children.size(), 2u);
  EXPECT_EQ(machine_.children[1].tail, std::string(126, 't'));
  // "\PLAYDI~1\RECORD~1" padded with spaces to 79 names no file either.
  EXPECT_EQ(statuses_[1], -1);
  RunChild(program, tail);
  EXPECT_EQ(statuses_[2], 0);
  EXPECT_EQ(Record()[1], "arg=" + std::string(126, 't'));
}

TEST_F(ChildProgram, AHostPathIsAcceptedToo) {
  StartIn();
  RunChild(Host("Play Dir/record child"), "x");
  EXPECT_EQ(statuses_, std::vector<int>{0});
  EXPECT_EQ(Record()[1], "arg=x");
}

TEST_F(ChildProgram, TheExitStatusComesBack) {
  StartIn();
  setenv("QUELT_RECORD_EXIT", "42", 1);
  RunChild("PLAYDI~1\\RECORD~1", "");
  EXPECT_EQ(statuses_, std::vector<int>{42});
}

TEST_F(ChildProgram, WhatCannotBeStartedIsNotReported) {
  MakeFile("not executable");
  MakeFile("script", "no interpreter line\n");
  chmod(Host("script").c_str(), 0755);
  StartIn();
  // Anything the launcher wrote would land in this pipe.
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  int saved_out = dup(1), saved_err = dup(2);
  dup2(pipe_fds[1], 1);
  dup2(pipe_fds[1], 2);
  for (const char* program :
       {"", "MISSING.EXE", "NOTEXE~1", "SCRIPT", "PLAYDI~1", "Q:\\X", "/nonexistent"})
    RunChild(program, "/C anything");
  dup2(saved_out, 1);
  dup2(saved_err, 2);
  close(saved_out);
  close(saved_err);
  close(pipe_fds[1]);
  char buffer[64];
  EXPECT_EQ(read(pipe_fds[0], buffer, sizeof buffer), 0);
  close(pipe_fds[0]);
  EXPECT_EQ(statuses_, std::vector<int>(7, -1));
  EXPECT_FALSE(Exists("record.txt"));
}

TEST_F(ChildProgram, CtrlCReachesTheChildAloneAndTheShellsSettingsComeBack) {
  StartIn();
  // The shell's own settings, which the child must not inherit and which must be
  // back afterwards.
  struct sigaction ignore {
  }, before_int{}, before_quit{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, &before_int);
  sigaction(SIGQUIT, &ignore, &before_quit);
  sigset_t block, old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGQUIT);
  sigprocmask(SIG_BLOCK, &block, &old_mask);

  setenv("QUELT_RECORD_SIGNAL_PARENT", "1", 1);
  RunChild("PLAYDI~1\\RECORD~1", "");  // sends SIGINT and SIGQUIT to this process
  EXPECT_EQ(statuses_, std::vector<int>{0});
  EXPECT_EQ(Record()[2], "sigint=default");
  EXPECT_EQ(Record()[3], "sigquit=default");
  struct sigaction now;
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);

  // With the default disposition in the shell, the signals sent while the child
  // runs do not end the shell either, and the default is back afterwards.
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  sigaction(SIGINT, &defaults, nullptr);
  sigaction(SIGQUIT, &defaults, nullptr);
  sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  RunChild("PLAYDI~1\\RECORD~1", "");
  EXPECT_EQ(statuses_, (std::vector<int>{0, 0}));
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
  sigaction(SIGINT, &before_int, nullptr);
  sigaction(SIGQUIT, &before_quit, nullptr);
}

}  // namespace
}  // namespace quelt::testing
