// The command interpreter quelt-command, run as a program: "/C" command lines
// through the DOS view, arguments turned into host paths without any shell, and
// the interactive shell left with EXIT in any case.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include "dos/child_program.h"
#include "dos/environment.h"
#include "support/descriptor_limit.h"
#include "support/dos_fixture.h"
#include "support/pty_terminal.h"
#include "support/scoped_env.h"

extern char** environ;

namespace quelt::testing {
namespace {

const std::string kCommand = std::string(QUELT_BUILD_DIR) + "/quelt-command";
const std::string kRecordChild = std::string(QUELT_BUILD_DIR) + "/record_child";

struct Outcome {
  int status = -1;  // exit code, or -1 when it did not end in time or was killed
  std::string output;
};

// Runs a program with extra environment settings and the given input, and waits
// for it with a generous deadline.
Outcome RunProgram(std::vector<std::string> args, const std::map<std::string, std::string>& env,
                   const std::string& input = "") {
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    if (!env.count(entry.substr(0, entry.find('=')))) environment.push_back(entry);
  }
  for (auto& [k, v] : env)
    if (v != "<unset>") environment.push_back(k + "=" + v);
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  Outcome outcome;
  if (rc != 0) {
    close(in[1]);
    close(out[0]);
    return outcome;
  }
  signal(SIGPIPE, SIG_IGN);
  if (!input.empty() && write(in[1], input.data(), input.size()) < 0) {
  }
  close(in[1]);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  char buffer[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    outcome.output.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return outcome;
    }
    poll(nullptr, 0, 5);
  }
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

class Command : public ScratchTree {
 protected:
  void SetUp() override {
    ScratchTree::SetUp();
    MakeDir("Tools Dir");
    std::filesystem::copy_file(kRecordChild, Host("Tools Dir/Player"));
    chmod(Host("Tools Dir/Player").c_str(), 0755);
    MakeDir("music");
    MakeFile("music/long file name.mod", "module");
    StartIn("music");
  }
  std::map<std::string, std::string> Env() const {
    return {{"HOME", root_}, {"QUELT_RECORD_FILE", Host("record.txt")}};
  }
  // Runs a command line through SpawnChild from this process, as QUELT does,
  // with the tree as home and the child's record going to record.txt.
  int SpawnCommand(const std::string& line) const {
    ScopedEnv home("HOME", root_);
    ScopedEnv record("QUELT_RECORD_FILE", Host("record.txt"));
    return SpawnChild(ChildRun{kCommand, line, GetCurrentDir()});
  }
  std::vector<std::string> Record() const {
    std::vector<std::string> lines;
    std::istringstream in(Read("record.txt"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

TEST_F(Command, RunsTheProgramWithTheHostPathsOfTheFilesNamed) {
  // As QUELT calls it: one argument holding "/C" and the command line.
  Outcome o = RunProgram(
      {kCommand, "/C H:\\TOOLSD~1\\PLAYER  -L LONGFI~1.MOD ..\\MUSIC H:\\NOTHERE.MOD /V"}, Env());
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_EQ(Record(), (std::vector<std::string>{
                          "argc=6", "arg=-L", "arg=" + Host("music/long file name.mod"),
                          "arg=" + Host("music"), "arg=H:\\NOTHERE.MOD", "arg=/V",
                          "cwd=" + Host("music"), "sigint=default", "sigquit=default"}));
}

TEST_F(Command, NoCharacterOfANameActsAsShellSyntax) {
  MakeFile("music/;touch x", "1");
  MakeFile("music/$(id)", "2");
  MakeFile("music/a|b>c", "3");
  MakeFile("music/`id`", "4");
  Outcome o = RunProgram(
      {kCommand, "/C H:\\TOOLSD~1\\PLAYER _TOUCH~1 $(ID) A_B_C~1 `ID` ;echo $HOME|cat>y"}, Env());
  EXPECT_EQ(o.status, 0) << o.output;
  std::vector<std::string> record = Record();
  ASSERT_GE(record.size(), 7u);
  EXPECT_EQ(record[0], "argc=7");
  EXPECT_EQ(record[1], "arg=" + Host("music/;touch x"));
  EXPECT_EQ(record[2], "arg=" + Host("music/$(id)"));
  EXPECT_EQ(record[3], "arg=" + Host("music/a|b>c"));
  EXPECT_EQ(record[4], "arg=" + Host("music/`id`"));
  EXPECT_EQ(record[5], "arg=;echo");
  EXPECT_EQ(record[6], "arg=$HOME|cat>y");
  EXPECT_FALSE(Exists("music/x"));
  EXPECT_FALSE(Exists("music/y"));
  EXPECT_EQ(o.output, "");
}

// Options are never taken for files, even when the folder holds a file or a
// directory whose name they spell; a file whose name begins with '-' reaches the
// program as an absolute path, which no program reads as an option.
TEST_F(Command, OptionsStayOptionsAndFileNamesCannotPassForOptions) {
  MakeFile("music/-l", "a file called -l");
  MakeDir("music/-d");
  MakeFile("music/aurora.mod", "module");
  Outcome o = RunProgram(
      {kCommand, "/C H:\\TOOLSD~1\\PLAYER  -L -D /V AURORA.MOD .\\-L H:\\MUSIC\\-D"}, Env());
  EXPECT_EQ(o.status, 0) << o.output;
  std::vector<std::string> record = Record();
  ASSERT_GE(record.size(), 7u);
  EXPECT_EQ(record[0], "argc=7");
  EXPECT_EQ(record[1], "arg=-L");
  EXPECT_EQ(record[2], "arg=-D");
  EXPECT_EQ(record[3], "arg=/V");
  EXPECT_EQ(record[4], "arg=" + Host("music/aurora.mod"));
  EXPECT_EQ(record[5], "arg=" + Host("music/-l"));
  EXPECT_EQ(record[6], "arg=" + Host("music/-d"));
}

// A name found here reaches the child only for the file it was found for: a
// file that took its place since (its case twin, or another file under the same
// name) is not handed to the program under that name.
TEST_F(Command, ANameStandsInTheChildOnlyForTheFileFoundForIt) {
  MakeFile("music/Twin.mod", "listed");
  MakeFile("music/kept.mod", "kept");
  MakeFile("music/swapped.mod", "listed");
  std::map<std::string, std::string> found;
  SearchRec rec;
  for (FindFirst("*.MOD", 0x20, rec); rec.result == 0; FindNext(rec)) found[rec.name] = rec.name;
  ASSERT_EQ(found.size(), 4u);  // with the fixture's long file name.mod
  ASSERT_EQ(HostPathOf("TWIN.MOD"), Host("music/Twin.mod"));
  unlink(Host("music/Twin.mod").c_str());
  MakeFile("music/twin.mod", "newcomer");
  MakeFile("music/new.tmp", "newcomer");
  ASSERT_EQ(rename(Host("music/new.tmp").c_str(), Host("music/swapped.mod").c_str()), 0);

  EXPECT_EQ(SpawnCommand("/C H:\\TOOLSD~1\\PLAYER TWIN.MOD SWAPPED.MOD KEPT.MOD"), 0);
  std::vector<std::string> record = Record();
  ASSERT_GE(record.size(), 4u);
  EXPECT_EQ(record[1], "arg=TWIN.MOD");
  EXPECT_EQ(record[2], "arg=SWAPPED.MOD");
  EXPECT_EQ(record[3], "arg=" + Host("music/kept.mod"));
}

TEST_F(Command, FindsTheProgram) {
  std::filesystem::copy_file(kRecordChild, Host("music/TOOL.EXE"));
  std::filesystem::copy_file(kRecordChild, Host("music/tool"));
  MakeFile("music/TOOL.COM", "not executable");
  std::filesystem::copy_file(kRecordChild, Host("music/my-tool-program"));
  struct Case {
    const char* line;
    const char* ran;  // "" when nothing may run
  } cases[] = {
      {"/C TOOL", "music/TOOL.EXE"},  // .COM is not executable: .EXE comes next
      {"/c tool.exe", "music/TOOL.EXE"},
      {"/C ..\\TOOLSD~1\\PLAYER", "Tools Dir/Player"},
      {"/C H:\\TOOLSD~1\\player", "Tools Dir/Player"},  // no extension: the host file in any case
      {"/C MY-TOOL-PROGRAM", "music/my-tool-program"},  // a host name, in any case
      {"/C MY-TOO~1", "music/my-tool-program"},
      {"/C H:\\NOSUCH\\PLAYER", ""},
      {"/C NOSUCH", ""},
      {"/C LONGFI~1.MOD", ""},        // not executable
      {"/C \x1b]0;qqtitle\x07", ""},  // the message never quotes the name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    unlink(Host("record.txt").c_str());
    Outcome o = RunProgram({kCommand, c.line}, Env());
    if (c.ran[0]) {
      EXPECT_EQ(o.status, 0) << o.output;
      EXPECT_EQ(Record().at(0), "argc=1");
    } else {
      EXPECT_EQ(o.status, 1);
      EXPECT_EQ(o.output, "Bad command or file name\n");
      EXPECT_FALSE(Exists("record.txt"));
    }
  }
  // Which file ran: the programs are copies, so tell them apart by removing one.
  unlink(Host("music/TOOL.EXE").c_str());
  EXPECT_EQ(RunProgram({kCommand, "/C TOOL"}, Env()).status, 0);  // now the host file "tool"
  chmod(Host("music/tool").c_str(), 0644);
  EXPECT_EQ(RunProgram({kCommand, "/C TOOL"}, Env()).status, 1);
}

// A program named with its directory is the file of that very name; only a bare
// name is looked for with .COM, .EXE and .BAT first, as DOS does. Each program
// here says which file it is.
TEST_F(Command, AProgramNamedWithItsDirectoryIsThatFile) {
  for (const char* name : {"DMP", "DMP.COM", "DMP.EXE", "DMP.BAT"}) {
    MakeFile(std::string("music/") + name, std::string("#!/bin/sh\necho ") + name + "\n");
    chmod(Host(std::string("music/") + name).c_str(), 0755);
  }
  struct Case {
    const char* line;
    int status;
    const char* output;
  } cases[] = {
      {"/C H:\\MUSIC\\DMP", 0, "DMP\n"},
      {"/C .\\DMP", 0, "DMP\n"},
      {"/C DMP", 0, "DMP.COM\n"},
      {"/C H:\\MUSIC\\DMP.BAT", 0, "DMP.BAT\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Outcome o = RunProgram({kCommand, c.line}, Env());
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.output, c.output);
  }
  // A DMP that cannot be run is not replaced by DMP.COM.
  chmod(Host("music/DMP").c_str(), 0644);
  const Outcome o = RunProgram({kCommand, "/C H:\\MUSIC\\DMP"}, Env());
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.output, "Bad command or file name\n");
  // Without DMP the extensions are tried.
  unlink(Host("music/DMP").c_str());
  EXPECT_EQ(RunProgram({kCommand, "/C H:\\MUSIC\\DMP"}, Env()).output, "DMP.COM\n");
}

TEST_F(Command, ExitsWithTheProgramsCode) {
  auto env = Env();
  env["QUELT_RECORD_EXIT"] = "7";
  EXPECT_EQ(RunProgram({kCommand, "/C H:\\TOOLSD~1\\PLAYER"}, env).status, 7);
  // Words given separately, as from a host shell, make the same command line.
  EXPECT_EQ(RunProgram({kCommand, "/C", "H:\\TOOLSD~1\\PLAYER", "LONGFI~1.MOD"}, env).status, 7);
  EXPECT_EQ(Record().back(), "sigquit=default");
  EXPECT_EQ(RunProgram({kCommand, "/C"}, env).status, 0);
}

TEST_F(Command, TheInteractiveShellEndsWithExitInAnyCase) {
  struct Case {
    const char* shell;
    const char* input;
    int status;
  } cases[] = {
      {"/bin/bash", "EXIT 3\n", 3},
      {"/bin/bash", "Exit\n", 0},
      {"/bin/bash", "true; eXiT 4\necho not reached\n", 4},
      {"/bin/sh", "EXIT 5\n", 5},
      {"/bin/dash", "ExIt 6\n", 6},
      {"/usr/bin/zsh", "EXIT 8\n", 8},
      {"/usr/bin/fish", "EXIT 9\n", 9},
      {"/bin/false", "EXIT 10\n", 10},  // no shell of a known kind: the system's sh
      {"<unset>", "EXIT 11\n", 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shell);
    if (c.shell[0] == '/' && access(c.shell, X_OK) != 0) continue;  // that shell is not installed
    auto env = Env();
    env["SHELL"] = c.shell;
    Outcome o = RunProgram({kCommand}, env, std::string("pwd\n") + c.input);
    EXPECT_EQ(o.status, c.status) << o.output;
    EXPECT_NE(o.output.find(Host("music")), std::string::npos) << o.output;
    EXPECT_EQ(o.output.find("not reached"), std::string::npos);
  }
}

// Below ten open files the startup file of the shell (descriptor 9) cannot be
// placed: the interpreter says that the limit is what stopped it.
TEST_F(Command, TheInteractiveShellSaysTooManyOpenFiles) {
  auto env = Env();
  env["SHELL"] = "/bin/sh";
  Outcome o = RunProgram({"/bin/sh", "-c", "ulimit -n 9 && exec " + kCommand}, env, "EXIT 3\n");
  EXPECT_EQ(o.status, 127);
  EXPECT_EQ(o.output, "Cannot start a command interpreter: Too many open files\n");
}

TEST_F(Command, TheUsersStartupFilesStillRun) {
  MakeFile(".bashrc", "echo from-bashrc\n");
  MakeFile("envfile", "echo from-env\n");
  auto env = Env();
  env["SHELL"] = "/bin/bash";
  Outcome o = RunProgram({kCommand}, env, "EXIT\n");
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.output.find("from-bashrc"), std::string::npos) << o.output;
  env["SHELL"] = "/bin/dash";
  env["ENV"] = Host("envfile");
  o = RunProgram({kCommand}, env, "echo \"[$ENV]\"\nEXIT\n");
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.output.find("from-env"), std::string::npos) << o.output;
  EXPECT_NE(o.output.find("[" + Host("envfile") + "]"), std::string::npos) << o.output;
}

TEST_F(Command, TakesEveryAliasAsTheProgramThatStartedIt) {
  MakeDir("music/new");
  MakeFile("music/new/long file b.mod");
  ASSERT_EQ(ChangeDir("NEW"), 0);
  SearchRec rec;
  FindFirst("LONGFI~1.MOD", 0x20, rec);
  ASSERT_EQ(rec.result, 0);
  // Made later, so numbered after "b" here; a fresh reading would number it first.
  MakeFile("music/new/long file a.mod");
  FindFirst("LONGFI~2.MOD", 0x20, rec);
  ASSERT_EQ(rec.result, 0);
  EXPECT_EQ(HostPathOf("LONGFI~2.MOD"), Host("music/new/long file a.mod"));

  EXPECT_EQ(SpawnCommand("/C H:\\TOOLSD~1\\PLAYER LONGFI~1.MOD LONGFI~2.MOD"), 0);
  std::vector<std::string> record = Record();
  ASSERT_GE(record.size(), 3u);
  EXPECT_EQ(record[1], "arg=" + Host("music/new/long file b.mod"));
  EXPECT_EQ(record[2], "arg=" + Host("music/new/long file a.mod"));

  // Started on its own, it reads the directory afresh.
  Outcome o = RunProgram({kCommand, "/C H:\\TOOLSD~1\\PLAYER LONGFI~1.MOD"}, Env());
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(Record().back(), "sigquit=default");
}

// The descriptor of the handed-over names is not trusted. Standard input, output
// and error are never taken for it; a descriptor that does not hold the names'
// mark is left alone; and a binding that leads out of its directory is not taken.
TEST_F(Command, TakesHandedOverNamesOnlyFromTheExportersDescriptor) {
  MakeFile("Tools Dir/SAYS",
           "#!/bin/sh\nread line; echo \"in=$line\"; echo err >&2\n"
           "if [ -e /dev/fd/7 ]; then echo fd7-open; fi\n");
  chmod(Host("Tools Dir/SAYS").c_str(), 0755);
  MakeFile("in.txt", "line\n");
  MakeFile("other.txt", "some other program's file\n");
  // Descriptor 7, some other program's file, is open in every run.
  for (const char* fd : {"0", "1", "2", "7"}) {
    SCOPED_TRACE(std::string("descriptor ") + fd);
    const std::string script = "exec 7<'" + Host("other.txt") + "'; QUELT_DOS_NAMES_FD=" + fd +
                               " exec '" + kCommand + "' '/C H:\\TOOLSD~1\\SAYS' <'" +
                               Host("in.txt") + "' >'" + Host("out.txt") + "' 2>'" +
                               Host("err.txt") + "'";
    EXPECT_EQ(RunProgram({"/bin/sh", "-c", script}, Env()).status, 0);
    EXPECT_EQ(Read("out.txt"), "in=line\nfd7-open\n");
    EXPECT_EQ(Read("err.txt"), "err\n");
  }

  // Names with the mark, bound to paths outside the directory (all of which
  // exist) and a name no DOS name can be: none is taken, so the program gets the
  // words as typed, and the long name keeps its own alias.
  MakeDir("music/sub");
  MakeFile("music/sub/x.mod", "inside a subdirectory");
  struct stat dir;
  ASSERT_EQ(stat(Host("music").c_str(), &dir), 0);
  std::string names = "QDOSNM02";
  auto put = [&](auto value) { names.append(reinterpret_cast<const char*>(&value), sizeof value); };
  auto text = [&](const std::string& t) {
    put(uint32_t(t.size()));
    names += t;
  };
  const std::vector<std::pair<std::string, std::string>> bindings = {
      {"EVIL.MOD", "../../../etc/passwd"},
      {"SUB.MOD", "sub/x.mod"},
      {"DOT.MOD", ".."},
      {"bad name.mod", "long file name.mod"}};
  put(uint64_t(dir.st_dev));
  put(uint64_t(dir.st_ino));
  put(uint32_t(bindings.size()));
  for (const auto& [dos, host] : bindings) {
    text(dos);
    text(host);
    put(uint64_t(0));
    put(uint64_t(0));
  }
  MakeFile("names.bin", names);
  const std::string script = "exec 7<'" + Host("names.bin") + "'; QUELT_DOS_NAMES_FD=7 exec '" +
                             kCommand +
                             "' '/C H:\\TOOLSD~1\\PLAYER EVIL.MOD SUB.MOD DOT.MOD LONGFI~1.MOD'";
  EXPECT_EQ(RunProgram({"/bin/sh", "-c", script}, Env()).status, 0);
  std::vector<std::string> record = Record();
  ASSERT_GE(record.size(), 5u);
  EXPECT_EQ(record[1], "arg=EVIL.MOD");
  EXPECT_EQ(record[2], "arg=SUB.MOD");
  EXPECT_EQ(record[3], "arg=DOT.MOD");
  EXPECT_EQ(record[4], "arg=" + Host("music/long file name.mod"));
}

// Asked for a report (as QUELT asks when it plays a file), the interpreter
// waits for the program, passes its error output through, and reports the
// program's status and the last line of that output on the descriptor it was
// given, which neither the program nor anything it starts gets.
TEST_F(Command, ReportsTheProgramsStatusAndLastErrorLine) {
  struct Case {
    const char* name;
    std::string script;  // body of H:\\TOOLSD~1\\<name>, or empty for no such program
    int status;
    std::string report;
    std::string passed_through;  // what reached the interpreter's own error output
  };
  const std::vector<Case> cases = {
      {"FAILS", "echo first >&2; echo out; printf 'second line  \\r\\n\\n' >&2; exit 3", 3,
       "second line", "first\nsecond line  \r\n\n"},
      {"PARTIAL", "printf 'one\\nno line end' >&2; exit 2", 2, "no line end", "one\nno line end"},
      {"QUIET", "exit 0", 0, "", ""},
      {"KILLED", "echo going >&2; kill -KILL $$", 128 + SIGKILL, "going", "going\n"},
      {"NOVAR", "echo \"fd=${QUELT_REPORT_FD:-none}\" >&2; exit 1", 1, "fd=none", "fd=none\n"},
      {"MISSING", "", 1, "Bad command or file name", ""},
  };
  ScopedEnv home("HOME", root_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.script.empty()) {
      MakeFile(std::string("Tools Dir/") + c.name, "#!/bin/sh\n" + c.script + "\n");
      chmod(Host(std::string("Tools Dir/") + c.name).c_str(), 0755);
    }
    // The interpreter's error output goes to a file for the time of the run.
    const std::string err_path = Host("stderr.txt");
    int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(err_fd, 0);
    fflush(stderr);
    int saved_err = dup(STDERR_FILENO);
    dup2(err_fd, STDERR_FILENO);
    close(err_fd);
    std::string report = "unset";
    ChildRun run{kCommand, std::string("/C H:\\TOOLSD~1\\") + c.name, GetCurrentDir()};
    int status = SpawnChild(run, &report);
    dup2(saved_err, STDERR_FILENO);
    close(saved_err);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(report, c.report);
    EXPECT_EQ(Read("stderr.txt"), c.passed_through);
  }
}

// A child that cannot be handed its report descriptor for want of descriptors
// is not started (it could not tell why it failed), and the report says why:
// whether none is left, one (not enough for the pipe) or two (not enough for
// the pipe and the child's end).
TEST_F(Command, NoDescriptorForTheReportStartsNoChild) {
  ScopedEnv home("HOME", root_);
  ScopedEnv record("QUELT_RECORD_FILE", Host("record.txt"));
  for (int spare : {0, 1, 2}) {
    SCOPED_TRACE(spare);
    std::string report = "unset";
    int status = 0;
    {
      DescriptorLimit limit(spare);
      ASSERT_TRUE(limit.ok());
      status = SpawnChild(ChildRun{kRecordChild, "/C GIVEN", GetCurrentDir()}, &report);
    }
    EXPECT_EQ(status, -1);
    EXPECT_EQ(report, "Too many open files");
    EXPECT_FALSE(Exists("record.txt")) << "the child ran";
  }
}

// The interpreter at its descriptor limit cannot open the pipe for the error
// output of the program it runs; it reports that, not a missing program.
TEST_F(Command, TheInterpreterReportsTooManyOpenFiles) {
  if (kDescriptorsTakenBySanitizer != nullptr) GTEST_SKIP() << kDescriptorsTakenBySanitizer;
  MakeDir("TOOLS");
  MakeFile("TOOLS/FAILS", "#!/bin/sh\nexit 3\n");
  chmod(Host("TOOLS/FAILS").c_str(), 0755);
  // Leaves the interpreter 0, 1, 2, the report descriptor as 3 and one free
  // descriptor (for the loader to open its libraries), at a limit of 5.
  MakeFile("limit.sh",
           "#!/bin/sh\n"
           "r=$QUELT_REPORT_FD\n"
           "if [ \"$r\" != 3 ]; then eval \"exec 3>&$r $r>&-\"; fi\n"
           "exec 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-\n"
           "unset QUELT_DOS_NAMES_FD\n"
           "QUELT_REPORT_FD=3 exec sh -c 'ulimit -n 5 && exec \"$0\" \"$1\"' " +
               kCommand + " \"$1\"\n");
  chmod(Host("limit.sh").c_str(), 0755);
  ScopedEnv home("HOME", root_);
  std::string report;
  const int status =
      SpawnChild(ChildRun{Host("limit.sh"), "/C H:\\TOOLS\\FAILS", GetCurrentDir()}, &report);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(report, "Too many open files");
}

// A report is one line: the status, a space and the text; anything short of a
// whole line with a status is no report.
TEST(ChildReport, ParsesOnlyACompleteReportLine) {
  struct Case {
    std::string bytes;
    bool ok;
    int status;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"2 dmp: no sound device\n", true, 2, "dmp: no sound device"},
      {"0 \n", true, 0, ""},
      {"1\n", true, 1, ""},
      {"137 a b  c\nrest", true, 137, "a b  c"},
      {"2 no line end", false, 0, ""},
      {"x 2\n", false, 0, ""},
      {"\n", false, 0, ""},
      {"", false, 0, ""},
      {"123456 too big\n", false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    int status = 0;
    std::string line;
    EXPECT_EQ(ParseChildReport(c.bytes, status, line), c.ok);
    if (c.ok) {
      EXPECT_EQ(status, c.status);
      EXPECT_EQ(line, c.line);
    }
  }
}

TEST_F(Command, TheInteractiveShellGivesTheTerminalBack) {
  // A shell with job control takes the terminal for itself while it runs; once
  // EXIT is typed, the program that started it is in front again.
  for (const char* shell : {"/bin/bash", "/bin/dash", "/usr/bin/zsh", "/usr/bin/fish"}) {
    SCOPED_TRACE(shell);
    if (access(shell, X_OK) != 0) continue;
    PtyOptions options;
    options.program = std::string(QUELT_BUILD_DIR) + "/spawn_interpreter";
    options.args = {kCommand};
    options.env = {{"HOME", root_}, {"SHELL", shell}};
    options.cwd = Host("music");
    PtyTerminal terminal(options);
    terminal.Send("pwd\rEXIT 1\r");
    ASSERT_TRUE(terminal.WaitForExit()) << terminal.Output();
    EXPECT_NE(terminal.Output().find("CHILD ENDED 1, IN FRONT"), std::string::npos)
        << terminal.Output();
    EXPECT_NE(terminal.Output().find(Host("music")), std::string::npos);
  }
}

TEST_F(Command, AChildThatKeepsTheTerminalDoesNotLeaveItsStarterBehind) {
  PtyOptions options;
  options.program = std::string(QUELT_BUILD_DIR) + "/spawn_interpreter";
  options.args = {Host("Tools Dir/Player")};
  options.env = {{"HOME", root_},
                 {"QUELT_RECORD_FILE", Host("record.txt")},
                 {"QUELT_RECORD_TAKE_TERMINAL", "1"}};
  PtyTerminal terminal(options);
  ASSERT_TRUE(terminal.WaitForExit()) << terminal.Output();
  EXPECT_NE(terminal.Output().find("CHILD ENDED 0, IN FRONT"), std::string::npos)
      << terminal.Output();
  EXPECT_EQ(Record().at(0), "argc=1");
}

// A stop of the job reaches the program and the interpreter together. The
// interpreter stops only once the program has (a player gives the terminal back
// in its stop handler first, which takes a while on a busy machine), so that
// whoever waits for the interpreter never finds the job stopped while the
// program still holds the terminal. The program here takes 300 ms to stop.
TEST_F(Command, StopsOnlyOnceTheProgramItRunsHasStopped) {
  if (access("/usr/bin/perl", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/perl for the program";
  MakeFile("Tools Dir/SLOWSTOP",
           "#!/usr/bin/perl\n"
           "$SIG{TSTP} = sub { select(undef, undef, undef, 0.3); open(my $f, '>', $ARGV[0]);\n"
           "  close($f); $SIG{TSTP} = 'DEFAULT'; kill('TSTP', $$); };\n"
           "open(my $r, '>', $ARGV[1]); close($r);\n"
           "sleep 1 while 1;\n");
  chmod(Host("Tools Dir/SLOWSTOP").c_str(), 0755);
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  fcntl(report[0], F_SETFD, FD_CLOEXEC);
  std::vector<std::string> environment = {"HOME=" + root_,
                                          "QUELT_REPORT_FD=" + std::to_string(report[1])};
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "HOME=", 5) != 0) environment.push_back(*e);
  std::vector<std::string> args = {kCommand, "/C", "H:\\TOOLSD~1\\SLOWSTOP", "GIVEN", "READY"};
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  // A process group of its own, as a shell makes for a job.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], nullptr, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  close(report[1]);
  ASSERT_EQ(rc, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!Exists("music/READY") && std::chrono::steady_clock::now() < deadline)
    poll(nullptr, 0, 10);
  EXPECT_TRUE(Exists("music/READY"));

  kill(-pid, SIGTSTP);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG | WUNTRACED) == 0 &&
         std::chrono::steady_clock::now() < deadline)
    poll(nullptr, 0, 5);
  EXPECT_TRUE(WIFSTOPPED(status));
  EXPECT_TRUE(Exists("music/GIVEN")) << "the interpreter stopped before the program did";

  kill(-pid, SIGCONT);
  kill(-pid, SIGKILL);
  waitpid(pid, &status, 0);
  close(report[0]);
}

// The helper program is found in the directory the build was configured with
// (relative to the program's directory, or absolute), else beside the program;
// a file there that cannot run does not count.
TEST_F(Command, TheHelperIsFoundInItsDirectoryElseBesideTheProgram) {
  const std::string bin = Host("usr/bin"), libexec = Host("usr/libexec/quelt");
  struct Case {
    std::string helper_dir;
    mode_t in_libexec, in_bin;  // 0: no file there
    std::string found;          // "": none
  };
  const Case cases[] = {
      {"../libexec/quelt", 0755, 0755, libexec},
      {"../libexec/quelt", 0, 0755, bin},
      {"../libexec/quelt", 0644, 0, ""},
      {libexec, 0755, 0755, libexec},
      {"", 0755, 0755, bin},
      {"", 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.helper_dir + " " + std::to_string(c.in_libexec) + " " +
                 std::to_string(c.in_bin));
    std::filesystem::remove_all(Host("usr"));
    for (const auto& [dir, mode] : {std::pair{libexec, c.in_libexec}, std::pair{bin, c.in_bin}}) {
      std::filesystem::create_directories(dir);
      if (mode == 0) continue;
      std::filesystem::copy_file(kRecordChild, dir + "/quelt-command");
      chmod((dir + "/quelt-command").c_str(), mode);
    }
    const std::optional<std::string> found = FindHelper(bin, c.helper_dir);
    EXPECT_EQ(found.value_or(""), c.found.empty() ? "" : c.found + "/quelt-command");
  }
}

TEST_F(Command, IsTheDefaultComspec) {
  const char* saved = std::getenv("COMSPEC");
  std::string keep = saved ? saved : "";
  unsetenv("COMSPEC");
  std::string comspec = HostEnvironmentVariable("COMSPEC");
  if (saved) setenv("COMSPEC", keep.c_str(), 1);
  ASSERT_FALSE(comspec.empty());
  EXPECT_EQ(comspec[1], ':');
  std::optional<std::string> host = HostPathOf(comspec);
  ASSERT_TRUE(host);
  EXPECT_TRUE(std::filesystem::equivalent(*host, kCommand));
  setenv("QUELT_TEST_VARIABLE", "value", 1);
  EXPECT_EQ(HostEnvironmentVariable("QUELT_TEST_VARIABLE"), "value");
  unsetenv("QUELT_TEST_VARIABLE");
  EXPECT_EQ(HostEnvironmentVariable("QUELT_TEST_VARIABLE"), "");
}

}  // namespace
}  // namespace quelt::testing
