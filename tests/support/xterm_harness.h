// End-to-end harness on a real terminal: xterm on a private X server (Xvfb).
//
// One X server is shared by the tests of a program (started on first use, on a
// free display number, listening on no TCP port, its files in a private
// temporary directory). Each XtermSession starts an xterm on it with the
// resources the test asks for, running a command line. Keys are typed through
// the X server's XTEST extension (xdotool), after the pointer is moved into the
// window so that it has the keyboard focus, exactly as a user's keys arrive.
//
// What xterm shows is read back from xterm itself: a key bound to its
// print-immediate action makes it write the visible screen to a file, with the
// colours and attributes of every cell as SGR sequences, parsed here into rows
// of cells. The program terminal_probe, run inside the terminal, asks xterm for
// its modes (DECRQM) and palette (OSC 4).
//
// When the X server or xterm cannot be started the caller is told why, and the
// test skips with that reason. Every process started is ended when its owner
// goes (and with the test program, should that die).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/default_colours.h"
#include "support/pass_splash.h"
#include "support/vterm_screen.h"

namespace quelt::testing {

// A colour of a cell as xterm reports it: the default, an index (0-255) or a
// direct colour.
struct XColour {
  enum Kind { kDefault, kIndexed, kDirect };
  Kind kind = kDefault;
  int index = 0;
  Rgb8 rgb;
  bool operator==(const XColour&) const = default;
  static XColour Default() { return XColour{}; }
  static XColour Indexed(int i) { return XColour{kIndexed, i, {}}; }
  static XColour Direct(Rgb8 c) { return XColour{kDirect, 0, c}; }
};

struct XCell {
  char32_t ch = U' ';
  XColour fg, bg;
  bool bold = false, faint = false, italic = false, underline = false, blink = false,
       inverse = false, invisible = false;
};

// A screen as xterm printed it: rows of cells, 1-based.
class XScreen {
 public:
  XScreen() = default;
  XScreen(int columns, int rows);
  // Parses one print-immediate file (UTF-8, one line per row, SGR before cells).
  static XScreen Parse(std::string_view dump, int columns, int rows);

  int Columns() const { return columns_; }
  int Rows() const { return rows_; }
  const XCell& Cell(int column, int row) const;
  // The code page 437 code whose glyph the cell shows (a blank is 0x20), or -1.
  int Cp437At(int column, int row) const;
  // A row as code page 437 ('?' where a character has no code).
  std::string RowText(int row) const;
  bool Contains(std::string_view cp437_needle) const;

 private:
  int columns_ = 0, rows_ = 0;
  std::vector<XCell> cells_;
};

// The colours xterm draws a screen in, from its dump-html action: each cell's
// character and its foreground and background as shown, with the palette as it
// is at that moment (where the print-immediate dump only names an index).
class XShownScreen {
 public:
  XShownScreen() = default;
  // Parses one dump-html file; nullopt when it is not complete.
  static std::optional<XShownScreen> Parse(std::string_view xhtml, int columns, int rows);
  int Columns() const { return columns_; }
  int Rows() const { return rows_; }
  char32_t Char(int column, int row) const { return At(column, row).ch; }
  Rgb8 Fg(int column, int row) const { return At(column, row).fg; }
  Rgb8 Bg(int column, int row) const { return At(column, row).bg; }

 private:
  struct Cell {
    char32_t ch = U' ';
    Rgb8 fg, bg;
  };
  const Cell& At(int column, int row) const;
  int columns_ = 0, rows_ = 0;
  std::vector<Cell> cells_;
};

// What terminal_probe found out: the DECRQM answers (mode -> 1 set, 2 reset, 0
// unknown), the palette entries answered, the cursor position and the cursor
// style (DECSCUSR 0-6, -1 when not answered).
struct ProbeAnswers {
  std::map<int, int> modes;
  std::map<int, Rgb8> palette;  // 8-bit components (the high byte of each)
  int cursor_row = 0, cursor_column = 0;
  int cursor_style = -1;
};
std::optional<ProbeAnswers> ReadProbeAnswers(const std::filesystem::path& file);

// The shared X server; nullptr with *why set when it cannot be started.
class XServer;
XServer* SharedXServer(std::string* why);

struct XtermOptions {
  std::vector<std::string> command;  // argv of the program xterm runs
  std::string cwd;                   // its working directory; empty: the caller's
  int columns = 80;
  int rows = 25;
  std::string term = "xterm-256color";     // TERM, as xterm's terminal name
  std::string encoding = "UTF-8";          // -en
  std::string locale = "C.UTF-8";          // LANG and LC_ALL of xterm and the program
  bool meta_sends_escape = false;          // XTerm*metaSendsEscape
  bool allow_color_ops = true;             // XTerm*allowColorOps
  std::map<std::string, std::string> env;  // set for xterm and the program
  std::vector<std::string> unset_env;      // removed for both
  std::vector<std::string> resources;      // further -xrm resources
};

constexpr std::chrono::milliseconds kXtermDeadline{15000};

// What every terminal window on the shared X server has: its process, its
// private directory, its window, and keys typed into it through XTEST.
class XWindowProcess {
 public:
  ~XWindowProcess();  // ends the terminal and what runs in it
  XWindowProcess(const XWindowProcess&) = delete;
  XWindowProcess& operator=(const XWindowProcess&) = delete;

  // Types keys by their X key names ("F1", "Return", "alt+d", "shift+Tab"),
  // one after another with delay_ms between them.
  bool Key(const std::vector<std::string>& keys, int delay_ms = 12);
  bool Key(const std::string& key) { return Key(std::vector<std::string>{key}); }
  // Types text character by character.
  bool Type(std::string_view text);
  // The program the terminal runs has ended (the terminal usually stays only
  // while the command waits, so that the screen can still be read).
  bool Running();
  // A file in the session's private directory (for the program to write into).
  std::filesystem::path File(std::string_view name) const { return dir_ / std::string(name); }
  const std::string& WindowId() const { return window_; }

 protected:
  XWindowProcess() = default;
  bool RunXdotool(const std::vector<std::string>& args);
  // Waits until the started terminal's program has written its window's id into
  // window_file; false with *why set (naming the terminal and the end of its
  // log) when it does not come in time.
  bool AwaitWindow(const std::filesystem::path& window_file, std::chrono::seconds patience,
                   const std::string& name, const std::filesystem::path& log, std::string* why);

  XServer* server_ = nullptr;
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  std::string window_;
  bool focused_ = false;
  bool exited_ = false;
};

class XtermSession : public XWindowProcess {
 public:
  // Starts xterm; nullptr with *why set when it cannot be started (or its
  // window does not appear).
  static std::unique_ptr<XtermSession> Start(XtermOptions options, std::string* why);

  // Presses and releases a mouse button where the pointer is (in the window).
  bool Click(int button = 1);

  // What xterm shows now (nullopt when it wrote no screen in time).
  std::optional<XScreen> Screen();
  // Reads the screen until pred holds for it or the deadline passes; the last
  // screen read is kept in *last when given.
  bool WaitForScreen(const std::function<bool(const XScreen&)>& pred,
                     std::chrono::milliseconds deadline = kXtermDeadline, XScreen* last = nullptr);
  // The colours xterm shows now (nullopt when it wrote no dump in time).
  std::optional<XShownScreen> ShownScreen();
  bool WaitForText(std::string_view cp437_text,
                   std::chrono::milliseconds deadline = kXtermDeadline);

  int Columns() const { return options_.columns; }
  int Rows() const { return options_.rows; }

 private:
  XtermSession() = default;

  XtermOptions options_;
};

// A picture of a window, as the X server shows it (8-bit RGB, row by row).
struct XImage {
  int width = 0, height = 0;
  std::vector<Rgb8> pixels;
  Rgb8 At(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

// Another terminal than xterm on the shared X server (st, mlterm, zutty,
// alacritty, ...), for what only it shows. Its screen is read back as a
// screenshot of its window; keys are typed through XTEST as for xterm.
struct XWindowOptions {
  // The terminal's argv up to the program it runs ("-e" included); the program
  // follows.
  std::vector<std::string> terminal;
  std::vector<std::string> command;  // argv of the program the terminal runs
  std::string cwd;                   // its working directory; empty: the caller's
  std::map<std::string, std::string> env;
  std::vector<std::string> unset_env;
  std::string locale = "C.UTF-8";
};

class XWindowTerminal : public XWindowProcess {
 public:
  // Starts the terminal; nullptr with *why set when it cannot be started (not
  // installed, or no window appears).
  static std::unique_ptr<XWindowTerminal> Start(XWindowOptions options, std::string* why);
  // The window as shown now (nullopt when it could not be taken).
  std::optional<XImage> Screenshot();

 private:
  XWindowTerminal() = default;
};

// Gets QUELT past its splash: a key nothing acts on (F9), typed until the
// browser's path line shows; false when it never does.
inline bool PassXtermSplash(XtermSession& xterm) {
  return TypeUntilPastSplash([&] { xterm.Key("F9"); },
                             [&](std::chrono::milliseconds patience) {
                               return xterm.WaitForText("Current working path is", patience);
                             });
}

// The direct colour a VGA text colour (0-15) is sent as with the default palette.
inline XColour VgaDirect(int colour) {
  return XColour::Direct(DefaultTextColour(colour));
}

}  // namespace quelt::testing

// Starts an xterm session named `session` in a test, or skips the test saying why
// no real terminal could be had.
#define START_OR_SKIP(session, options)                                 \
  std::string why_not_started;                                          \
  std::unique_ptr<quelt::testing::XtermSession> session =               \
      quelt::testing::XtermSession::Start((options), &why_not_started); \
  if (!session) GTEST_SKIP() << "no real terminal: " << why_not_started
