// How each kind of shell learns the capital EXIT:
// - bash reads a start-up file given by --rcfile; it sources the user's ~/.bashrc
//   and then defines EXIT, Exit, ... as functions that call exit.
// - POSIX shells (sh, dash, ash, ksh, mksh, ...) read the file named by $ENV when
//   interactive; the user's own $ENV is put back and sourced from it.
// - zsh reads its start-up files from $ZDOTDIR; a private directory holds a
//   .zshenv and a .zshrc that put the user's ZDOTDIR back, source the user's files
//   and remove the directory.
// - fish gets the functions through --init-command.
// The bash and POSIX start-up files are memory files reached through /dev/fd, so
// nothing is left on the disk. Any other shell is replaced by /bin/sh, which
// the POSIX way covers.
#include "command/interactive_shell.h"

#include <stdlib.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "base/ascii.h"
#include "base/handover.h"
#include "command/child_report.h"

namespace quelt::command {

namespace {

std::string ShellFunctions(bool fish) {
  std::string out;
  for (const std::string& name : OtherSpellingsOfExit())
    out += fish ? "function " + name + "; exit $argv; end\n" : name + "() { exit \"$@\"; }\n";
  return out;
}

// The start-up file's first line: the shell closes its descriptor, so that no
// program it runs inherits it.
std::string CloseStartupFile() {
  return "exec " + std::to_string(kStartupFileDescriptor) + "<&-\n";
}

std::string StartupFilePath() {
  return "/dev/fd/" + std::to_string(kStartupFileDescriptor);
}

// A memory file holding text, placed at descriptor kStartupFileDescriptor.
bool PlaceStartupFile(const std::string& text) {
  int fd = memfd_create("quelt-command-startup", 0);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
            lseek(fd, 0, SEEK_SET) == 0;
  if (ok && fd != kStartupFileDescriptor) {
    ok = dup2(fd, kStartupFileDescriptor) == kStartupFileDescriptor;
    // A descriptor number beyond the limit is refused as a bad one; what stops
    // it is the limit on open files.
    const int error = errno;
    struct rlimit limit;
    if (!ok && error == EBADF && getrlimit(RLIMIT_NOFILE, &limit) == 0 &&
        limit.rlim_cur <= rlim_t{kStartupFileDescriptor})
      errno = EMFILE;
    else
      errno = error;
    close(fd);
  }
  return ok;
}

bool IsExecutableFile(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, X_OK) == 0;
}

std::string BaseName(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

bool WriteFile(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

int ExecShell(const std::string& shell, std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(shell.c_str(), argv.data());
  return -1;
}

int RunBash(const std::string& shell) {
  std::string rc =
      CloseStartupFile() + "if [ -f ~/.bashrc ]; then . ~/.bashrc; fi\n" + ShellFunctions(false);
  if (!PlaceStartupFile(rc)) return -1;
  return ExecShell(shell, {shell, "--rcfile", StartupFilePath(), "-i"});
}

int RunPosixShell(const std::string& shell) {
  const std::string user_env = kUserEnvVariable;
  std::string rc = CloseStartupFile() + "if [ -n \"${" + user_env + "+set}\" ]; then ENV=$" +
                   user_env + "; export ENV; unset " + user_env +
                   "; if [ -r \"$ENV\" ]; then . \"$ENV\"; fi; else unset ENV; fi\n" +
                   ShellFunctions(false);
  if (!PlaceStartupFile(rc)) return -1;
  if (const char* env = std::getenv("ENV")) setenv(kUserEnvVariable, env, 1);
  setenv("ENV", StartupFilePath().c_str(), 1);
  return ExecShell(shell, {shell, "-i"});
}

int RunZsh(const std::string& shell) {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/quelt-command-XXXXXX";
  if (mkdtemp(dir.data()) == nullptr) return -1;
  // The user's ZDOTDIR (or none) travels in kUserZdotdirVariable; between the two
  // files the private directory stays in ZDOTDIR so that zsh finds the .zshrc.
  const std::string user_zdotdir = kUserZdotdirVariable, command_dir = kCommandDirVariable;
  const std::string restore = "if [[ -n ${" + user_zdotdir + "+set} ]]; then ZDOTDIR=$" +
                              user_zdotdir + "; else unset ZDOTDIR; fi\n";
  std::string zshenv =
      restore + "if [[ -f ${ZDOTDIR:-$HOME}/.zshenv ]]; then . ${ZDOTDIR:-$HOME}/.zshenv; fi\n" +
      "if [[ -n ${ZDOTDIR+set} ]]; then " + user_zdotdir + "=$ZDOTDIR; else unset " + user_zdotdir +
      "; fi\n" + "ZDOTDIR=$" + command_dir + "\n";
  std::string zshrc =
      restore + "unset " + user_zdotdir + "\n" + "command rm -rf -- \"$" + command_dir +
      "\"; unset " + command_dir + "\n" +
      "if [[ -f ${ZDOTDIR:-$HOME}/.zshrc ]]; then . ${ZDOTDIR:-$HOME}/.zshrc; fi\n" +
      ShellFunctions(false);
  if (!WriteFile(dir + "/.zshenv", zshenv) || !WriteFile(dir + "/.zshrc", zshrc)) return -1;
  if (const char* user = std::getenv("ZDOTDIR")) {
    setenv(kUserZdotdirVariable, user, 1);
  } else {
    unsetenv(kUserZdotdirVariable);
  }
  setenv(kCommandDirVariable, dir.c_str(), 1);
  setenv("ZDOTDIR", dir.c_str(), 1);
  int rc = ExecShell(shell, {shell, "-i"});
  std::string cleanup = dir + "/.zshenv";
  unlink(cleanup.c_str());
  cleanup = dir + "/.zshrc";
  unlink(cleanup.c_str());
  rmdir(dir.c_str());
  return rc;
}

int RunFish(const std::string& shell) {
  return ExecShell(shell, {shell, "--interactive", "--init-command", ShellFunctions(true)});
}

}  // namespace

std::vector<std::string> OtherSpellingsOfExit() {
  std::vector<std::string> out;
  const std::string word = "exit";
  for (unsigned mask = 1; mask < 16; ++mask) {
    std::string spelling = word;
    for (unsigned i = 0; i < 4; ++i)
      if (mask & (1u << i)) spelling[i] = UpperAscii(spelling[i]);
    out.push_back(spelling);
  }
  return out;
}

int RunInteractiveShell() {
  const char* from_env = std::getenv("SHELL");
  std::string shell = from_env && from_env[0] == '/' && IsExecutableFile(from_env) ? from_env : "";
  std::string name = BaseName(shell);
  if (name == "bash")
    RunBash(shell);
  else if (name == "zsh")
    RunZsh(shell);
  else if (name == "fish")
    RunFish(shell);
  else if (name == "sh" || name == "dash" || name == "ash" || name == "ksh" || name == "ksh93" ||
           name == "mksh" || name == "pdksh" || name == "posh" || name == "busybox")
    RunPosixShell(shell);
  // No shell of a known kind, or it could not be started: the system's sh.
  RunPosixShell("/bin/sh");
  const int error = errno;
  std::string line = "Cannot start a command interpreter";
  if (error == EMFILE || error == ENFILE) line += std::string(": ") + std::strerror(error);
  std::fputs((line + "\n").c_str(), stderr);
  // The starter shows the reason beside the interpreter it named.
  ReportFailure(127, error == EMFILE || error == ENFILE ? std::strerror(error) : "");
  return 127;
}

}  // namespace quelt::command
