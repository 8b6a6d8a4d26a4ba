/*
 * Runs real terminals on a private X server and reads back what they show. A session's Start gets
 * the server shared by the whole test process, spawns the terminal with a small shell in it, and
 * waits for the file in which that shell writes the window id. From then on xdotool sends keys to
 * that window, and the screen comes back as files in the session's scratch directory, which are
 * parsed into cells or pixels. Failures to start come back as a null pointer with a reason, so
 * that a test can skip. Destroying a session ends its process group before its directory is
 * removed.
 */
#include "support/xterm_harness.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "machine/cp437.h"
#include "support/scratch_dir.h"

extern char** environ;

namespace quelt::testing {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The keys bound to print-immediate and to dump-html: ones no program under
// test acts on.
constexpr const char* kPrintKey = "Pause";
constexpr const char* kHtmlKey = "Scroll_Lock";

// Tries the PATH directories in order and gives the first match as a path that execve can take, or
// an empty string when there is none. The callers test for the empty string to report a missing
// package.
std::string FindProgram(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::stringstream in(dirs);
  std::string dir;
  while (std::getline(in, dir, ':')) {
    // An empty PATH element means the working directory, so looking for xterm there tries
    // "./xterm".
    std::string candidate = (dir.empty() ? "." : dir) + "/" + std::string(name);
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// A file that cannot be opened reads as empty, the same as an empty file. The polling loops rely
// on this: text without its end marker is simply read again later.
std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The last lines of a log, for a reason to skip with.
std::string Tail(const fs::path& log) {
  std::string text = ReadWhole(log);
  // Keeps the reason short: of a 1000-byte log, "..." and the last 600 bytes remain, where a
  // program's final error usually is.
  if (text.size() > 600) text = "..." + text.substr(text.size() - 600);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// The env command that sets the program's environment inside the terminal:
// the test's settings over the terminal's, and QUELT's own folder the working
// directory (QUELT_HOME, as in the pseudo-terminal harness) unless the test sets
// or removes it; the terminal's private configuration folder is not the program's.
std::vector<std::string> EnvCommand(const std::map<std::string, std::string>& env,
                                    const std::vector<std::string>& unset_env,
                                    const std::string& cwd) {
  // env takes its -u options before the NAME=value words, so the removals must all be pushed
  // first. A variable that is both in unset_env and in env therefore ends up set for the program.
  std::vector<std::string> words = {"env", "-u", "XDG_CONFIG_HOME", "-u", "QUELT_HOME"};
  for (const std::string& name : unset_env) words.insert(words.end(), {"-u", name});
  const bool home_removed =
      std::find(unset_env.begin(), unset_env.end(), "QUELT_HOME") != unset_env.end();
  // The default is left out when the test has its say about QUELT_HOME either way: pushed after a
  // removal, it would bring the variable back.
  if (!home_removed && !env.contains("QUELT_HOME"))
    words.push_back("QUELT_HOME=" + (cwd.empty() ? fs::current_path().string() : cwd));
  for (const auto& [name, value] : env) words.push_back(name + "=" + value);
  return words;
}

// What StartProcess needs to start one program. argv[0] must be a path, since PATH is not
// searched. A name in both env and unset_env ends up removed, because the removals are applied
// last.
struct Spawn {
  std::vector<std::string> argv;
  std::map<std::string, std::string> env;  // set over the test's environment
  std::vector<std::string> unset_env;
  std::string cwd;
  fs::path log;      // stdout and stderr; empty: /dev/null
  int keep_fd = -1;  // a descriptor the program inherits
};

// Starts a program in a process group of its own, its input from /dev/null; it
// is killed should the test program die first.
pid_t StartProcess(const Spawn& spawn) {
  // The environment is merged in a map, so that a name occurs once and later settings replace
  // inherited ones. All strings and pointer arrays are built before fork; the child then allocates
  // nothing, which matters if another thread held the heap's lock at the fork.
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    size_t eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : spawn.env) env[name] = value;
  for (const std::string& name : spawn.unset_env) env.erase(name);
  std::vector<std::string> env_strings;
  for (const auto& [name, value] : env) env_strings.push_back(name + "=" + value);
  std::vector<char*> envp;
  // The pointers lead into env_strings, which must not grow or change from here until execve.
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = spawn.argv;
  std::vector<char*> argv;
  for (std::string& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  const std::string log = spawn.log.empty() ? "/dev/null" : spawn.log.string();
  // Taken before fork, so that the child has its real parent's number to compare with.
  const pid_t parent = getpid();

  pid_t pid = fork();
  // The parent leaves here, with -1 if fork failed. EndProcess, Running and RunToEnd each handle
  // that value.
  if (pid != 0) return pid;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The death signal is not sent for a parent that died before prctl was called. Checking the
  // parent after the call closes that gap; in the other order a child could still be left behind.
  if (getppid() != parent) _exit(126);
  // The child leads a group with its own pid as number, so EndProcess can signal it together with
  // the programs it started by using -pid.
  setpgid(0, 0);
  int in = open("/dev/null", O_RDONLY);
  // Appending lets several runs share one log, as the two xkbcomp runs do, without the later one
  // erasing the earlier one's messages.
  int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (in < 0 || out < 0) _exit(126);
  dup2(in, 0);
  dup2(out, 1);
  dup2(out, 2);
  // The signal mask and ignored signals survive execve. Without this reset the program would
  // inherit whatever the test program had blocked or ignored, for instance a SIGTERM that
  // EndProcess counts on.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
  // Clears close-on-exec for this one descriptor in the child, so the program keeps it while
  // others the test program starts do not get it.
  if (spawn.keep_fd >= 0) fcntl(spawn.keep_fd, F_SETFD, 0);
  if (!spawn.cwd.empty() && chdir(spawn.cwd.c_str()) < 0) _exit(126);
  // execve returns only on failure. An empty argv[0], from a program FindProgram did not find,
  // ends here too, and RunToEnd reports it as false through the exit code 127.
  execve(argv[0], argv.data(), envp.data());
  _exit(127);
}

// Ends a process group: SIGTERM, a moment, then SIGKILL; reaps the leader.
void EndProcess(pid_t pid) {
  // Must come before the kill: a pid of -1 (nothing started) would turn into a signal to process
  // 1, and 0 into one to the test program's own group.
  if (pid <= 0) return;
  kill(-pid, SIGTERM);
  // 300 rounds of 10 ms give the leader about three seconds to end by itself.
  for (int i = 0; i < 300; ++i) {
    const pid_t ended = waitpid(pid, nullptr, WNOHANG);
    // ECHILD means that the leader was already reaped elsewhere, so there is nothing left to wait
    // for.
    if (ended == pid || (ended < 0 && errno == ECHILD)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // SIGKILL cannot be caught or ignored, so the wait after it may block without a limit of its
  // own.
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Runs a program to its end; true when it exited with 0.
bool RunToEnd(const Spawn& spawn) {
  pid_t pid = StartProcess(spawn);
  if (pid < 0) return false;
  int status = 0;
  // A signal to the test program can interrupt the wait; it is taken up again so that the child is
  // reaped and its status is real.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A program killed by a signal counts as failed, as does one that exits with another code.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Cells -------------------------------------------------------------------------

bool DecodeUtf8At(std::string_view text, size_t* at, char32_t* out) {
  // Decodes the character at *at, which must lie inside text, and moves *at past it. The lead byte
  // gives the length and the low bits: for C3 A9 the length is 2, the mask 0x3F >> 1 = 0x1F leaves
  // 3, and 3 << 6 | 0x29 = 0xE9.
  const uint8_t lead = static_cast<uint8_t>(text[*at]);
  size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  // A character cut off by the end of the text is taken as one byte with its own value. *at thus
  // moves by at least one, and the callers' loops come to an end.
  if (*at + length > text.size()) length = 1;
  char32_t cp = length == 1 ? lead : lead & (0x3F >> (length - 1));
  for (size_t i = 1; i < length; ++i) cp = cp << 6 | (static_cast<uint8_t>(text[*at + i]) & 0x3F);
  *at += length;
  *out = cp;
  return true;
}

// Applies one SGR sequence (its parameter text, ';' between parameters and ':'
// between sub-parameters) to a cell's attributes.
void ApplySgr(std::string_view params, XCell& pen) {
  // Every parameter with its sub-parameters.
  std::vector<std::vector<int>> groups;
  // The text is first split into groups, one per parameter: "38:5:12;1" becomes {38, 5, 12} and
  // {1}, while "38;5;12" becomes {38}, {5} and {12}. The second loop needs this difference to tell
  // the two colour forms apart.
  std::vector<int> current;
  // -1 means that no digit has been seen yet; a value left empty then counts as 0.
  int value = -1;
  auto end_value = [&] {
    current.push_back(value < 0 ? 0 : value);
    value = -1;
  };
  for (char c : params) {
    if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value * 10) + (c - '0');
    } else if (c == ':') {
      end_value();
    } else if (c == ';') {
      end_value();
      groups.push_back(current);
      current.clear();
    }
  }
  // The last value has no separator after it. For empty parameter text (ESC [ m) this makes the
  // single group {0}, a reset, so g[0] below exists in every group.
  end_value();
  groups.push_back(current);

  for (size_t i = 0; i < groups.size(); ++i) {
    const std::vector<int>& g = groups[i];
    const int p = g[0];
    if (p == 38 || p == 48) {
      XColour colour;
      std::vector<int> rest(g.begin() + 1, g.end());
      if (rest.empty()) {  // the ';' form: the values are the next parameters
        // The values are taken out of the parameter list by moving i. Left there, the 5 and the 1
        // of "38;5;1" would be read as blink and bold.
        while (i + 1 < groups.size() && rest.size() < 4) {
          rest.push_back(groups[i + 1][0]);
          ++i;
          // An indexed colour has just these two values: in "38;5;12;1" the loop stops after 12,
          // and the 1 still sets bold. A direct colour goes on to four values.
          if (rest[0] == 5 && rest.size() == 2) break;
        }
      } else if (rest[0] == 2 && rest.size() == 5) {
        // With the colour space gone, both colon forms have the same layout: 2::18:52:86 is read
        // as {2, 0, 18, 52, 86} and becomes {2, 18, 52, 86}. The form without a colour space has
        // four values and is left as it is.
        rest.erase(rest.begin() + 1);  // 2 : colour space : r : g : b
      }
      if (rest.size() >= 2 && rest[0] == 5) colour = XColour::Indexed(rest[1]);
      if (rest.size() >= 4 && rest[0] == 2)
        colour = XColour::Direct(Rgb8{static_cast<uint8_t>(rest[1]), static_cast<uint8_t>(rest[2]),
                                      static_cast<uint8_t>(rest[3])});
      (p == 38 ? pen.fg : pen.bg) = colour;
      continue;
    }
    if (p == 0) {
      // A reset concerns the attributes; the character of the cell passed in is carried over.
      const char32_t ch = pen.ch;
      pen = XCell{};
      pen.ch = ch;
    } else if (p == 1) {
      pen.bold = true;
    } else if (p == 2) {
      pen.faint = true;
    } else if (p == 3) {
      pen.italic = true;
    } else if (p == 4) {
      pen.underline = true;
    } else if (p == 5) {
      pen.blink = true;
    } else if (p == 7) {
      pen.inverse = true;
    } else if (p == 8) {
      pen.invisible = true;
    } else if (p >= 30 && p <= 37) {
      pen.fg = XColour::Indexed(p - 30);
    } else if (p == 39) {
      pen.fg = XColour::Default();
    } else if (p >= 40 && p <= 47) {
      pen.bg = XColour::Indexed(p - 40);
    } else if (p == 49) {
      pen.bg = XColour::Default();
    } else if (p >= 90 && p <= 97) {
      // The bright colours follow the eight normal ones in the index: 93 gives 93 - 90 + 8 = 11.
      pen.fg = XColour::Indexed(p - 90 + 8);
    } else if (p >= 100 && p <= 107) {
      pen.bg = XColour::Indexed(p - 100 + 8);
    }
  }
}

int Cp437Of(char32_t ch) {
  // The reverse table is built at the first call and kept for the process, as each cell of every
  // compared screen is looked up in it.
  static const std::map<char32_t, int> codes = [] {
    std::map<char32_t, int> m;
    // Counting down lets the lower code win when two codes map to the same character, since later
    // entries overwrite earlier ones. Codes 0 and 255 are not entered.
    for (int code = 254; code >= 1; --code) m[Cp437ToUnicode(static_cast<uint8_t>(code))] = code;
    // Set after the loop, so a blank gives 0x20 whatever the loop stored for it.
    m[U' '] = 0x20;
    return m;
  }();
  auto it = codes.find(ch);
  return it == codes.end() ? -1 : it->second;
}

}  // namespace

// XScreen -------------------------------------------------------------------------

XScreen::XScreen(int columns, int rows)
    : columns_(columns), rows_(rows), cells_(static_cast<size_t>(columns * rows)) {}

// Reads one line of the dump per row. Cells that a short line or a short dump does not reach keep
// their default value, and surplus rows and columns are dropped.
XScreen XScreen::Parse(std::string_view dump, int columns, int rows) {
  XScreen screen(columns, rows);
  size_t line_start = 0;
  for (int row = 1; row <= rows && line_start < dump.size(); ++row) {
    size_t line_end = dump.find('\n', line_start);
    if (line_end == std::string_view::npos) line_end = dump.size();
    std::string_view line = dump.substr(line_start, line_end - line_start);
    line_start = line_end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A new pen for every line: attributes still on at the end of one line do not carry over to
    // the next.
    XCell pen;
    int column = 1;
    size_t at = 0;
    while (at < line.size()) {
      if (line[at] == '\x1b' && at + 1 < line.size()) {
        if (line[at + 1] == '#') {  // the line's width and height (DECSWL ...)
          // Passes over ESC, '#' and the one character after it, so that none of them takes up a
          // cell.
          at += 3;
          continue;
        }
        if (line[at + 1] == '[') {
          // A control sequence runs up to its first byte from 0x40 to 0x7E. Those ending in 'm'
          // change the pen, others are passed over; one with no final byte puts at beyond the
          // line, which ends it.
          size_t final = at + 2;
          while (final < line.size() && !(line[final] >= 0x40 && line[final] <= 0x7E)) ++final;
          if (final < line.size() && line[final] == 'm')
            ApplySgr(line.substr(at + 2, final - at - 2), pen);
          at = final + 1;
          continue;
        }
        at += 2;
        continue;
      }
      char32_t ch = 0;
      DecodeUtf8At(line, &at, &ch);
      if (column <= columns) {
        XCell cell = pen;
        cell.ch = ch;
        // Rows and columns count from 1, the cells from 0: column 3 of row 2 on an 80-column
        // screen is cell 1 * 80 + 2 = 82.
        screen.cells_[static_cast<size_t>((row - 1) * columns + column - 1)] = cell;
      }
      ++column;
    }
  }
  return screen;
}

const XCell& XScreen::Cell(int column, int row) const {
  // Positions off the screen give this shared default cell, so that tests may look past an edge
  // without checking first.
  static const XCell outside;
  if (column < 1 || column > columns_ || row < 1 || row > rows_) return outside;
  return cells_[static_cast<size_t>((row - 1) * columns_ + column - 1)];
}

int XScreen::Cp437At(int column, int row) const {
  return Cp437Of(Cell(column, row).ch);
}

std::string XScreen::RowText(int row) const {
  std::string text;
  for (int column = 1; column <= columns_; ++column) {
    int code = Cp437At(column, row);
    // Each cell gives exactly one byte, so an offset in the text plus 1 is the column.
    text += static_cast<char>(code < 0 ? '?' : code);
  }
  return text;
}

// Rows are searched one by one, so a needle that wraps from one row to the next is not found.
bool XScreen::Contains(std::string_view cp437_needle) const {
  for (int row = 1; row <= rows_; ++row)
    if (RowText(row).find(cp437_needle) != std::string::npos) return true;
  return false;
}

// XShownScreen ---------------------------------------------------------------------

namespace {

// "rgb(7.06%, 20.39%, 33.73%)" at the start of text: the colour in 8 bits.
bool ParseCssPercentRgb(std::string_view text, Rgb8* out) {
  if (!text.starts_with("rgb(")) return false;
  // sscanf needs a string that ends in a null character, which a string_view into the document
  // does not have; copying 40 characters avoids copying the rest of the document for every colour.
  std::string rest(text.substr(4, 40));
  double r = 0, g = 0, b = 0;
  // On failure *out is left alone, so the caller's cell keeps the colour it had.
  if (std::sscanf(rest.c_str(), "%lf%%, %lf%%, %lf%%)", &r, &g, &b) != 3) return false;
  auto byte = [](double percent) {
    // The percentages are rounded to the nearest byte: 7.06% is 18.003 and gives 18, 20.39% gives
    // 52, and 33.73% gives 86. Cutting off instead would turn 51.99 into 51.
    return static_cast<uint8_t>(std::lround(std::clamp(percent, 0.0, 100.0) * 255 / 100));
  };
  *out = Rgb8{byte(r), byte(g), byte(b)};
  return true;
}

// The characters of an element's text, its entities resolved.
std::u32string HtmlText(std::string_view text) {
  std::u32string out;
  size_t at = 0;
  while (at < text.size()) {
    if (text[at] == '&') {
      const size_t end = text.find(';', at);
      // An '&' with no ';' after it is no entity and is copied as a character below.
      if (end != std::string_view::npos) {
        const std::string_view name = text.substr(at + 1, end - at - 1);
        // Stays for a name not in the list, so an unknown entity still takes up one column and the
        // rest of the row keeps its place.
        char32_t ch = U'?';
        if (name == "amp")
          ch = U'&';
        else if (name == "lt")
          ch = U'<';
        else if (name == "gt")
          ch = U'>';
        else if (name == "quot")
          ch = U'"';
        else if (name == "apos")
          ch = U'\'';
        else if (name.starts_with("#x"))
          ch = static_cast<char32_t>(std::stoul(std::string(name.substr(2)), nullptr, 16));
        else if (name.starts_with("#"))
          ch = static_cast<char32_t>(std::stoul(std::string(name.substr(1))));
        out += ch;
        at = end + 1;
        continue;
      }
    }
    char32_t ch = 0;
    DecodeUtf8At(text, &at, &ch);
    out += ch;
  }
  return out;
}

}  // namespace

// Builds the screen from the text of the spans inside the pre element, with the colours named in
// each span's tag. Gives nothing when the element or the end of a span is missing, rather than a
// partly filled screen.
std::optional<XShownScreen> XShownScreen::Parse(std::string_view xhtml, int columns, int rows) {
  const size_t pre = xhtml.find("<pre>");
  const size_t pre_end = xhtml.find("</pre>");
  if (pre == std::string_view::npos || pre_end == std::string_view::npos) return std::nullopt;
  XShownScreen screen;
  screen.columns_ = columns;
  screen.rows_ = rows;
  screen.cells_.resize(static_cast<size_t>(columns * rows));
  int row = 1, column = 1;
  size_t at = pre + 5;
  while (at < pre_end && row <= rows) {
    if (xhtml[at] == '\n') {
      ++row;
      column = 1;
      ++at;
      continue;
    }
    if (!xhtml.substr(at).starts_with("<span")) {
      // Text between spans takes up no column; apart from line ends, the spans alone place
      // characters.
      ++at;
      continue;
    }
    const size_t open_end = xhtml.find('>', at);
    const size_t close = xhtml.find("</span>", open_end);
    if (open_end == std::string_view::npos || close == std::string_view::npos) return std::nullopt;
    const std::string_view open = xhtml.substr(at, open_end - at);
    // A colour that the tag does not name, or that cannot be read, keeps the default of the cell
    // type.
    Cell pen;
    const size_t fg = open.find("color: ");
    const size_t bg = open.find("background: ");
    if (fg != std::string_view::npos) ParseCssPercentRgb(open.substr(fg + 7), &pen.fg);
    if (bg != std::string_view::npos) ParseCssPercentRgb(open.substr(bg + 12), &pen.bg);
    for (char32_t ch : HtmlText(xhtml.substr(open_end + 1, close - open_end - 1))) {
      if (column <= columns) {
        Cell cell = pen;
        cell.ch = ch;
        screen.cells_[static_cast<size_t>((row - 1) * columns + column - 1)] = cell;
      }
      ++column;
    }
    // 7 is the length of "</span>".
    at = close + 7;
  }
  return screen;
}

const XShownScreen::Cell& XShownScreen::At(int column, int row) const {
  static const Cell outside;
  if (column < 1 || column > columns_ || row < 1 || row > rows_) return outside;
  return cells_[static_cast<size_t>((row - 1) * columns_ + column - 1)];
}

// Probe answers ------------------------------------------------------------------

std::optional<ProbeAnswers> ReadProbeAnswers(const fs::path& file) {
  std::ifstream in(file);
  // No file gives no answers at all, which differs from an empty file: that gives an answer set
  // with nothing in it.
  if (!in) return std::nullopt;
  ProbeAnswers answers;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "mode") {
      int mode = 0, value = 0;
      // A line whose numbers cannot both be read adds no entry, so a missing mode means that no
      // answer was recorded for it.
      if (words >> mode >> value) answers.modes[mode] = value;
    } else if (kind == "colour") {
      int index = 0;
      std::string spec;
      if (!(words >> index >> spec) || spec.rfind("rgb:", 0) != 0) continue;
      // rgb:R/G/B with one to four hexadecimal digits each, scaled to 8 bits.
      uint8_t parts[3] = {};
      std::istringstream fields(spec.substr(4));
      std::string field;
      int n = 0;
      while (n < 3 && std::getline(fields, field, '/')) {
        if (field.empty() || field.size() > 4) break;
        const unsigned long v = std::stoul(field, nullptr, 16);
        // The largest value for the digits given: 15 for one, 65535 for four. Adding half of it
        // rounds the quotient, so "8000" gives (32768 * 255 + 32767) / 65535 = 128, and "f" gives
        // 255 just as "ffff" does.
        const unsigned long max = (1UL << (4 * field.size())) - 1;
        parts[n++] = static_cast<uint8_t>((v * 255 + max / 2) / max);
      }
      // A colour with fewer than three usable parts is left out instead of being stored with
      // zeros.
      if (n == 3) answers.palette[index] = Rgb8{parts[0], parts[1], parts[2]};
    } else if (kind == "cursor") {
      words >> answers.cursor_row >> answers.cursor_column;
    } else if (kind == "style") {
      words >> answers.cursor_style;
    }
  }
  return answers;
}

// The X server ---------------------------------------------------------------------

class XServer {
 public:
  // Starts the server and returns once its display number is known and its keymap is extended. why
  // must not be null. On a failure part of the way, the unique_ptr's destructor ends the process
  // and removes the directory.
  static std::unique_ptr<XServer> Start(std::string* why) {
    const std::string xvfb = FindProgram("Xvfb");
    if (xvfb.empty()) {
      *why = "Xvfb is not installed (Debian package xvfb)";
      return nullptr;
    }
    std::unique_ptr<XServer> server(new XServer());
    server->dir_ = MakeScratchDir("quelt-xvfb");
    if (server->dir_.empty()) {
      *why = "cannot make a temporary directory for the X server";
      return nullptr;
    }
    int pipe_fds[2];
    // Close-on-exec keeps both ends from other programs the test starts; keep_fd lifts it for the
    // write end in the server's process.
    if (pipe2(pipe_fds, O_CLOEXEC) < 0) {
      *why = "pipe failed";
      return nullptr;
    }
    Spawn spawn;
    // The server picks a free display itself and writes its number to the pipe.
    spawn.argv = {xvfb,        "-displayfd", std::to_string(pipe_fds[1]),
                  "-nolisten", "tcp",        "-noreset",
                  "-screen",   "0",          "1280x1024x24"};
    spawn.cwd = server->dir_.string();
    spawn.log = server->dir_ / "xvfb.log";
    spawn.keep_fd = pipe_fds[1];
    server->pid_ = StartProcess(spawn);
    // The test program must give up its own copy of the write end: otherwise read would never
    // report the end of the pipe, and a server that failed at once would cost the full 15 seconds.
    close(pipe_fds[1]);
    std::string number;
    const auto give_up = Clock::now() + std::chrono::seconds(15);
    while (number.find('\n') == std::string::npos && Clock::now() < give_up) {
      struct pollfd pfd = {pipe_fds[0], POLLIN, 0};
      // A wait of at most 100 ms, so that the time limit is looked at even when the server writes
      // nothing.
      if (poll(&pfd, 1, 100) <= 0) continue;
      char buffer[32];
      ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
      if (n <= 0) break;  // the server ended
      number.append(buffer, static_cast<size_t>(n));
    }
    close(pipe_fds[0]);
    // The line end shows that the number is complete; digits without it could be the first part of
    // a longer number.
    if (number.find('\n') == std::string::npos) {
      *why = "Xvfb did not start: " + Tail(spawn.log);
      return nullptr;
    }
    server->display_ = ":" + number.substr(0, number.find('\n'));
    if (!server->BindExtraKeysyms(why)) return nullptr;
    return server;
  }
  ~XServer() {
    // The server goes first, as its working directory and its log are in the directory removed
    // next.
    EndProcess(pid_);
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }
  const std::string& Display() const { return display_; }

 private:
  XServer() = default;

  // Binds the keysyms the tests type that the server's US keymap lacks to keys
  // that have none, before any terminal starts. Otherwise xdotool binds each such
  // keysym to a spare key for the moment of typing it and then unbinds it; a
  // terminal that takes the key before it has read the changed keymap sees a
  // key without a symbol, or the one bound there the time before.
  bool BindExtraKeysyms(std::string* why) {
    // Each keysym listed here uses up one spare key. The keymap is dumped as text, given a binding
    // for each and loaded back into the server.
    static constexpr const char* kExtraKeysyms[] = {"eacute"};
    const std::string xkbcomp = FindProgram("xkbcomp");
    if (xkbcomp.empty()) {
      *why = "xkbcomp is not installed (Debian package x11-xkb-utils)";
      return false;
    }
    const fs::path file = dir_ / "keymap.xkb";
    Spawn dump;
    dump.argv = {xkbcomp, "-xkb", display_, file.string()};
    dump.log = dir_ / "xkbcomp.log";
    std::string keymap;
    // After a failed dump the keymap stays empty, and the check below reports it with the log.
    if (RunToEnd(dump)) keymap = ReadWhole(file);
    const size_t keycodes = keymap.find("xkb_keycodes");
    const size_t symbols = keymap.find("xkb_symbols");
    const size_t symbols_open = keymap.find('{', symbols == std::string::npos ? 0 : symbols);
    if (keycodes == std::string::npos || symbols == std::string::npos ||
        symbols_open == std::string::npos) {
      *why = "cannot read the X server's keymap: " + Tail(dump.log);
      return false;
    }
    // Key names defined among the keycodes ("<I248> = 248;") and given no symbols.
    const std::string_view codes =
        std::string_view(keymap).substr(keycodes, keymap.find("xkb_types") - keycodes);
    const std::string_view bound = std::string_view(keymap).substr(symbols);
    std::string bindings;
    size_t at = 0, extra = 0;
    while (extra < std::size(kExtraKeysyms) && (at = codes.find('<', at)) != std::string::npos) {
      const size_t close = codes.find('>', at);
      if (close == std::string::npos) break;
      // The name keeps its angle brackets, so a search for <I24> cannot match inside <I248>.
      const std::string name(codes.substr(at, close + 1 - at));
      at = close;
      const size_t after = codes.find_first_not_of(' ', close + 1);
      const size_t line = codes.rfind('\n', at);
      // The text before the name on its line, where the word alias shows that this is a second
      // name for a key and not a key of its own.
      const std::string_view head = codes.substr(line == std::string::npos ? 0 : line, at - line);
      if (after == std::string::npos || codes[after] != '=' ||
          head.find("alias") != std::string_view::npos)
        continue;  // not a key's code
      // Both spacings are searched for, because a binding that was missed would make a key in use
      // look spare. The search in bindings keeps one key from being given out twice.
      if (bound.find("key " + name) != std::string::npos ||
          bound.find("key  " + name) != std::string::npos ||
          bindings.find(name) != std::string::npos)
        continue;
      bindings += "    key " + name + " { [ " + kExtraKeysyms[extra++] + " ] };\n";
    }
    if (extra < std::size(kExtraKeysyms)) {
      *why = "the X server's keymap has no key to spare";
      return false;
    }
    // Goes in as the first lines of the symbols block. The insertion may move the string's memory,
    // so codes and bound, which are views into it, must not be used from here on.
    keymap.insert(keymap.find('\n', symbols_open) + 1, bindings);
    // The temporary stream is closed at the end of this statement, so the whole keymap is on disk
    // before xkbcomp reads it.
    std::ofstream(file, std::ios::trunc) << keymap;
    Spawn load;
    load.argv = {xkbcomp, file.string(), display_};
    load.log = dir_ / "xkbcomp.log";
    if (!RunToEnd(load)) {
      *why = "cannot load the keymap: " + Tail(load.log);
      return false;
    }
    return true;
  }

  // Stays -1 until a process is started, which EndProcess takes as nothing to end.
  pid_t pid_ = -1;
  fs::path dir_;
  std::string display_;
};

XServer* SharedXServer(std::string* why) {
  // Both statics are set up at the first call and kept. A failed start is therefore not tried
  // again: later calls get null and the same reason at once. The server ends when the test
  // program's statics are destroyed.
  static std::string failure;
  static std::unique_ptr<XServer> server = XServer::Start(&failure);
  if (!server && why) *why = failure;
  return server.get();
}

// A session --------------------------------------------------------------------------

namespace {

// How a terminal starts with the test's program in it: argv, the terminal's own
// options up to the one that runs a program ("-e"), goes on with a shell that
// writes the window's id to window_file once it is known, changes to the
// program's working directory and runs the program under env (a terminal drops
// some variables, as xterm drops COLORTERM, from what it passes on). The
// terminal runs in dir with the test's environment, DISPLAY and the locale, its
// output in dir/log.
template <class Options>
Spawn TerminalSpawn(std::vector<std::string> argv, const Options& options,
                    const fs::path& window_file, const XServer& server, const fs::path& dir,
                    const char* log) {
  // In the shell, $0 is the window file, $1 the working directory and the rest the command. The id
  // is written under another name and then renamed, so AwaitWindow never finds a half-written
  // file. exec puts the program in the shell's place, leaving no shell between it and the
  // terminal.
  argv.insert(argv.end(), {"/bin/sh", "-c",
                           "printf %s \"$WINDOWID\" >\"$0.new\" && mv \"$0.new\" \"$0\" && "
                           "cd \"$1\" && shift && exec \"$@\"",
                           window_file.string(),
                           options.cwd.empty() ? fs::current_path().string() : options.cwd});
  const std::vector<std::string> env = EnvCommand(options.env, options.unset_env, options.cwd);
  argv.insert(argv.end(), env.begin(), env.end());
  argv.insert(argv.end(), options.command.begin(), options.command.end());
  Spawn spawn;
  spawn.argv = std::move(argv);
  spawn.env = options.env;
  // Set after the test's variables, so these three win for the terminal. Inside it, the env
  // command applies the test's own values again for the program.
  spawn.env["DISPLAY"] = server.Display();
  spawn.env["LANG"] = options.locale;
  spawn.env["LC_ALL"] = options.locale;
  spawn.unset_env = options.unset_env;
  // An id inherited from the terminal in which the tests were started must not pass for the new
  // window's. A terminal that sets none then yields an empty file, which AwaitWindow reports.
  spawn.unset_env.push_back("WINDOWID");
  spawn.cwd = dir.string();
  spawn.log = dir / log;
  return spawn;
}

}  // namespace

std::unique_ptr<XtermSession> XtermSession::Start(XtermOptions options, std::string* why) {
  std::string ignored_reason;
  // With a null why the reasons go into a local string, so the steps below can write one without
  // checking.
  if (why == nullptr) why = &ignored_reason;
  XServer* server = SharedXServer(why);
  if (server == nullptr) return nullptr;
  const std::string xterm = FindProgram("xterm");
  if (xterm.empty()) {
    *why = "xterm is not installed (Debian package xterm)";
    return nullptr;
  }
  if (FindProgram("xdotool").empty()) {
    *why = "xdotool is not installed (Debian package xdotool)";
    return nullptr;
  }
  std::unique_ptr<XtermSession> session(new XtermSession());
  session->options_ = options;
  session->server_ = server;
  session->dir_ = MakeScratchDir("quelt-xterm");
  if (session->dir_.empty()) {
    *why = "cannot make a temporary directory for xterm";
    return nullptr;
  }
  const fs::path window_file = session->dir_ / "window";
  auto resource = [](const std::string& text) { return std::vector<std::string>{"-xrm", text}; };
  std::vector<std::string> argv = {
      xterm,
      "-geometry",
      std::to_string(options.columns) + "x" + std::to_string(options.rows),
      "-en",
      options.encoding,
      "-tn",
      options.term,
  };
  // The file prefix ends in "screen-", the name that Screen looks for in the session's directory,
  // and the translations tie the two dump actions to the keys that Screen and ShownScreen press.
  std::vector<std::string> resources = {
      "XTerm*printFileImmediate: " + (session->dir_ / "screen-").string(),
      "XTerm*printModeImmediate: 2",
      "XTerm*printOptsImmediate: 1",
      std::string("XTerm*metaSendsEscape: ") + (options.meta_sends_escape ? "true" : "false"),
      std::string("XTerm*allowColorOps: ") + (options.allow_color_ops ? "true" : "false"),
      std::string("XTerm.VT100.translations: #override <Key>") + kPrintKey +
          ": print-immediate() \\n <Key>" + kHtmlKey + ": dump-html()",
  };
  // The test's resources come after the harness's own, so that they can replace them.
  resources.insert(resources.end(), options.resources.begin(), options.resources.end());
  for (const std::string& r : resources)
    for (std::string& word : resource(r)) argv.push_back(word);
  // The program starts once its window's id is written down, in its working
  // directory (xterm's own is the private one, where dump-html writes).
  argv.push_back("-e");
  const Spawn spawn =
      TerminalSpawn(argv, options, window_file, *server, session->dir_, "xterm.log");
  // A failed fork leaves -1 here; Running then says false, and AwaitWindow reports that xterm did
  // not start.
  session->pid_ = StartProcess(spawn);
  if (!session->AwaitWindow(window_file, std::chrono::seconds(15), "xterm", spawn.log, why))
    return nullptr;
  return session;
}

// A terminal window ------------------------------------------------------------------

bool XWindowProcess::AwaitWindow(const fs::path& window_file, std::chrono::seconds patience,
                                 const std::string& name, const fs::path& log, std::string* why) {
  const auto give_up = Clock::now() + patience;
  while (!fs::exists(window_file)) {
    // Running is asked as well as the clock, so a terminal that fails at once is reported at once,
    // with the end of its log.
    if (Clock::now() >= give_up || !Running()) {
      *why = name + " did not start: " + Tail(log);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  window_ = ReadWhole(window_file);
  // The file is there but empty: the shell ran, but found no WINDOWID. Without an id no key could
  // be sent to the window.
  if (window_.empty()) {
    *why = name + " gave its program no window id";
    return false;
  }
  return true;
}

XWindowProcess::~XWindowProcess() {
  // Once Running has reaped the process its number may belong to another one, so it must not be
  // signalled again.
  if (!exited_) EndProcess(pid_);
  std::error_code ignored;
  if (!dir_.empty()) fs::remove_all(dir_, ignored);
}

bool XWindowProcess::Running() {
  if (pid_ <= 0 || exited_) return false;
  // A result of 0 means that it still runs. Any other result also reaps it or finds it gone, which
  // exited_ records so that it is not waited for twice.
  if (waitpid(pid_, nullptr, WNOHANG) == 0) return true;
  exited_ = true;
  return false;
}

bool XWindowProcess::RunXdotool(const std::vector<std::string>& args) {
  Spawn spawn;
  spawn.argv = {FindProgram("xdotool")};
  spawn.argv.insert(spawn.argv.end(), args.begin(), args.end());
  spawn.env["DISPLAY"] = server_->Display();
  spawn.log = dir_ / "xdotool.log";
  return RunToEnd(spawn);
}

bool XWindowProcess::Key(const std::vector<std::string>& keys, int delay_ms) {
  // With no window manager the keyboard focus follows the pointer. It is moved
  // out of the window first: a window mapped under the pointer (where the last
  // session's was) is not entered until the pointer moves.
  if (!focused_) {
    // 1270, 1010 is near the lower right corner of the 1280 by 1024 screen; the second move goes
    // to a point inside the window. If either fails, focused_ stays false and the next call tries
    // again.
    if (!RunXdotool({"mousemove", "--sync", "1270", "1010"}) ||
        !RunXdotool({"mousemove", "--sync", "--window", window_, "20", "20"}))
      return false;
    focused_ = true;
  }
  // An empty list just gives the window the focus, which is how Type and Click use it.
  if (keys.empty()) return true;
  std::vector<std::string> args = {"key", "--delay", std::to_string(delay_ms)};
  args.insert(args.end(), keys.begin(), keys.end());
  return RunXdotool(args);
}

bool XWindowProcess::Type(std::string_view text) {
  if (!focused_ && !Key(std::vector<std::string>{})) return false;
  return RunXdotool({"type", "--delay", "12", std::string(text)});
}

// xterm ------------------------------------------------------------------------------

bool XtermSession::Click(int button) {
  if (!focused_ && !Key(std::vector<std::string>{})) return false;
  return RunXdotool({"click", std::to_string(button)});
}

std::optional<XScreen> XtermSession::Screen() {
  std::error_code ec;
  auto dumps = [&] {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(dir_, ec))
      if (entry.path().filename().string().rfind("screen-", 0) == 0) found.push_back(entry.path());
    return found;
  };
  // Old dumps must go before the key is pressed, or the loop below could take an earlier screen
  // for the new one.
  for (const fs::path& old : dumps()) fs::remove(old, ec);
  if (!Key(kPrintKey)) return std::nullopt;
  const auto give_up = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < give_up) {
    for (const fs::path& dump : dumps()) {
      // Complete once every row has been written.
      const std::string text = ReadWhole(dump);
      int lines = 0;
      for (char c : text) lines += c == '\n';
      // xterm may still be writing when the file is found. With 25 rows, a file with 24 line ends
      // is left and read again 5 ms later, until the five seconds are up.
      if (lines >= options_.rows) {
        fs::remove(dump, ec);
        return XScreen::Parse(text, options_.columns, options_.rows);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return std::nullopt;
}

// Works like Screen, but through the HTML dump, which holds the colours as drawn instead of the
// colour numbers and attributes. The file appears in dir_ because that is xterm's working
// directory.
std::optional<XShownScreen> XtermSession::ShownScreen() {
  std::error_code ec;
  auto dumps = [&] {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(dir_, ec))
      if (entry.path().extension() == ".xhtml") found.push_back(entry.path());
    return found;
  };
  for (const fs::path& old : dumps()) fs::remove(old, ec);
  if (!Key(kHtmlKey)) return std::nullopt;
  const auto give_up = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < give_up) {
    for (const fs::path& dump : dumps()) {
      // Complete once the document has ended.
      const std::string text = ReadWhole(dump);
      if (text.find("</html>") == std::string::npos) continue;
      fs::remove(dump, ec);
      return XShownScreen::Parse(text, options_.columns, options_.rows);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return std::nullopt;
}

bool XtermSession::WaitForScreen(const std::function<bool(const XScreen&)>& pred,
                                 std::chrono::milliseconds deadline, XScreen* last) {
  const auto give_up = Clock::now() + deadline;
  for (;;) {
    std::optional<XScreen> screen = Screen();
    // Stored whether or not pred accepts it, so that after a timeout the caller has the last
    // screen read to show.
    if (screen && last) *last = *screen;
    if (screen && pred(*screen)) return true;
    // Looked at after the screen, so even a deadline of zero gets one try. One Screen call can
    // take up to five seconds, so the wait may end later than the deadline.
    if (Clock::now() >= give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool XtermSession::WaitForText(std::string_view cp437_text, std::chrono::milliseconds deadline) {
  return WaitForScreen([&](const XScreen& s) { return s.Contains(cp437_text); }, deadline);
}

// Another terminal ------------------------------------------------------------------

std::unique_ptr<XWindowTerminal> XWindowTerminal::Start(XWindowOptions options, std::string* why) {
  std::string ignored_reason;
  if (why == nullptr) why = &ignored_reason;
  if (options.terminal.empty()) {
    *why = "no terminal named";
    return nullptr;
  }
  const std::string program = FindProgram(options.terminal[0]);
  if (program.empty()) {
    *why = options.terminal[0] + " is not installed";
    return nullptr;
  }
  for (const char* tool : {"xdotool", "import"}) {
    if (FindProgram(tool).empty()) {
      *why = std::string(tool) + " is not installed (Debian packages xdotool, imagemagick)";
      return nullptr;
    }
  }
  XServer* server = SharedXServer(why);
  if (server == nullptr) return nullptr;
  std::unique_ptr<XWindowTerminal> session(new XWindowTerminal());
  session->server_ = server;
  session->dir_ = MakeScratchDir("quelt-xwindow");
  if (session->dir_.empty()) {
    *why = "cannot make a temporary directory for the terminal";
    return nullptr;
  }
  const fs::path window_file = session->dir_ / "window";
  std::vector<std::string> argv = options.terminal;
  // StartProcess does not search PATH, so the name is replaced by the path found.
  argv[0] = program;
  Spawn spawn = TerminalSpawn(argv, options, window_file, *server, session->dir_, "terminal.log");
  // Private settings: no configuration of this machine's user is read.
  spawn.env["HOME"] = session->dir_.string();
  // Set after TerminalSpawn, so they replace the test's values for the terminal itself. For the
  // program inside, EnvCommand removes XDG_CONFIG_HOME, and a HOME given by the test is set again.
  spawn.env["XDG_CONFIG_HOME"] = (session->dir_ / "config").string();
  session->pid_ = StartProcess(spawn);
  if (!session->AwaitWindow(window_file, std::chrono::seconds(20), options.terminal[0], spawn.log,
                            why))
    return nullptr;
  return session;
}

std::optional<XImage> XWindowTerminal::Screenshot() {
  const fs::path file = dir_ / "shot.ppm";
  std::error_code ec;
  // Otherwise an earlier picture could be read as the new one if import left no file.
  fs::remove(file, ec);
  Spawn spawn;
  spawn.argv = {FindProgram("import"), "-window", window_, "-depth", "8", "ppm:" + file.string()};
  spawn.env["DISPLAY"] = server_->Display();
  spawn.log = dir_ / "import.log";
  if (!RunToEnd(spawn)) return std::nullopt;
  // A binary PPM: "P6", width, height, the largest value (255), one blank, RGB bytes.
  const std::string data = ReadWhole(file);
  std::istringstream header(data);
  std::string magic;
  int width = 0, height = 0, max = 0;
  header >> magic >> width >> height >> max;
  if (magic != "P6" || width <= 0 || height <= 0 || max != 255) return std::nullopt;
  // The position after the last header number is that of the one blank before the pixels. For
  // "P6\n2 1\n255\n" it is 10, so the pixels start at 11, and 2 * 1 * 3 = 6 bytes must follow.
  const size_t start = static_cast<size_t>(header.tellg()) + 1;
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
  // A file cut short is refused here, before the loop reads three bytes for every pixel.
  if (data.size() < start + bytes) return std::nullopt;
  XImage image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<size_t>(width * height));
  // The bytes come row by row from the top left, so the pixel at x, y (from 0) is number y * width
  // + x.
  for (size_t i = 0; i < image.pixels.size(); ++i)
    image.pixels[i] = Rgb8{static_cast<uint8_t>(data[start + 3 * i]),
                           static_cast<uint8_t>(data[start + 3 * i + 1]),
                           static_cast<uint8_t>(data[start + 3 * i + 2])};
  return image;
}

}  // namespace quelt::testing
