// A stand-in player for end-to-end tests: appends one record per run to the log
// file named by RECORD_DMP_LOG and exits 0 at once.
//
// Record format, one field a line (backslashes and line ends in values escaped
// as \\ and \n):
//   run
//   cwd <working directory>
//   arg <argument>        (one line for each of argv[1..])
//   end
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string Escape(const std::string& value) {
  std::string out;
  for (char c : value) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const char* log_path = std::getenv("RECORD_DMP_LOG");
  if (log_path == nullptr || *log_path == '\0') {
    std::fprintf(stderr, "record_dmp: RECORD_DMP_LOG is not set\n");
    return 3;
  }
  std::string record = "run\n";
  char cwd[4096];
  record += "cwd " + Escape(getcwd(cwd, sizeof cwd) ? cwd : "?") + "\n";
  for (int i = 1; i < argc; ++i) record += "arg " + Escape(argv[i]) + "\n";
  record += "end\n";
  std::FILE* log = std::fopen(log_path, "a");
  if (log == nullptr) {
    std::perror("record_dmp: cannot open the log");
    return 3;
  }
  bool ok = std::fwrite(record.data(), 1, record.size(), log) == record.size();
  ok = std::fclose(log) == 0 && ok;
  return ok ? 0 : 3;
}
