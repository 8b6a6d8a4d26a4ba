#include "command/command_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "base/ascii.h"
#include "command/child_report.h"
#include "dos/dos.h"
#include "dos/dos_internal.h"

namespace quelt::command {

using namespace quelt::dos_internal;

namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && UpperAscii(a) == UpperAscii(b);
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The program called name in one host directory. Named with its directory
// (exact), a file of that very name is the program, run when executable, and
// the extensions are tried only when there is no such file: QUELT names its
// player so, and DMP.COM, DMP.EXE or DMP.BAT beside DMP must not run instead.
std::optional<std::string> FindIn(const std::string& host_dir, const std::string& name,
                                  bool exact) {
  NameTable* table = TableOf(host_dir);
  if (table == nullptr || name.empty()) return std::nullopt;
  if (exact && name.find_first_of("*?") == std::string::npos) {
    std::optional<std::string> host = FindHostName(*table, host_dir, UpperAscii(name));
    if (host && IsRegularFile(JoinHost(host_dir, *host))) {
      if (IsExecutableFile(JoinHost(host_dir, *host))) return JoinHost(host_dir, *host);
      return std::nullopt;
    }
  }
  std::vector<std::string> tries;
  if (name.find('.') == std::string::npos)
    for (const char* ext : {".COM", ".EXE", ".BAT"}) tries.push_back(UpperAscii(name) + ext);
  tries.push_back(UpperAscii(name));
  for (const std::string& dos : tries) {
    std::optional<std::string> host = FindHostName(*table, host_dir, dos);
    if (host && IsExecutableFile(JoinHost(host_dir, *host))) return JoinHost(host_dir, *host);
  }
  // A host name in any case: the exact spelling first.
  if (name.find_first_of("*?") == std::string::npos && IsExecutableFile(JoinHost(host_dir, name)))
    return JoinHost(host_dir, name);
  if (std::shared_ptr<const Listing> listing = FreshListing(*table, host_dir))
    for (const Entry& entry : listing->entries)
      if (SameIgnoringCase(entry.host, name) && IsExecutableFile(JoinHost(host_dir, entry.host)))
        return JoinHost(host_dir, entry.host);
  return std::nullopt;
}

}  // namespace

std::vector<std::string> SplitWords(std::string_view line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) words.emplace_back(line.substr(start, i - start));
  }
  return words;
}

std::optional<std::string> FindProgram(std::string_view word) {
  if (word.empty()) return std::nullopt;
  bool has_directory = word.find_first_of("\\/:") != std::string_view::npos;
  SplitPath path = SplitDosPath(word);
  if (path.error) return std::nullopt;
  if (std::optional<std::string> found = FindIn(path.host_dir, path.last, has_directory))
    return found;
  if (has_directory) return std::nullopt;
  // Then the host's search path, absolute directories only.
  const char* search = std::getenv("PATH");
  std::string_view dirs = search ? search : "";
  while (!dirs.empty()) {
    size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    if (dir.empty() || dir[0] != '/') continue;
    if (std::optional<std::string> found = FindIn(dir, path.last, false)) return found;
  }
  return std::nullopt;
}

std::string ConvertArgument(const std::string& word) {
  // Options are never file names, whatever files the directory holds: a file
  // called "-l" must not turn the option -L into its path.
  if (word.empty() || word[0] == '/' || word[0] == '-') return word;
  // The host path of a file is absolute, so the program cannot take it for an
  // option even when the file's own name begins with '-'.
  std::optional<std::string> host = HostPathOf(word);
  return host ? *host : word;
}

int RunCommandLine(std::string_view line) {
  std::vector<std::string> words = SplitWords(line);
  if (words.empty()) return 0;
  std::optional<std::string> program = FindProgram(words[0]);
  if (!program) {
    std::fputs("Bad command or file name\n", stdout);
    std::fflush(stdout);
    ReportFailure(1, "Bad command or file name");
    return 1;
  }
  std::vector<std::string> args;
  args.push_back(*program);
  for (size_t i = 1; i < words.size(); ++i) args.push_back(ConvertArgument(words[i]));
  // Asked for a report, the interpreter stays to see how the program ends.
  if (Reporting()) return RunReporting(args);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::fflush(stdout);
  execv(program->c_str(), argv.data());
  std::fputs("Bad command or file name\n", stdout);
  std::fflush(stdout);
  return 1;
}

}  // namespace quelt::command
