// The player in a pseudo-terminal, its picture read back through libvterm: the
// status screen, the keys, and the terminal given back on every way out.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <vterm.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>
#include <utility>

#include "base/handover.h"
#include "machine/cell_grid.h"
#include "machine/cp437.h"
#include "player/list_screen.h"
#include "player/module_text.h"
#include "player/player_keys.h"
#include "player/status_screen.h"
#include "songwriter/module_writer.h"
#include "support/player_test_support.h"
#include "support/pty_terminal.h"
#include "support/quelt_e2e.h"
#include "support/shell_fixture.h"
#include "terminal_decode/input_tokenizer.h"
#include "terminal_link/terminal_link.h"
#include "terminal_link/terminal_probe.h"
#include "terminal_link/terminal_session.h"
#include "tui/screen_primitives.h"

namespace quelt::player {
namespace {

using namespace songwriter;

using Clock = std::chrono::steady_clock;
constexpr auto kDeadline = std::chrono::seconds(10);

class PlayerInTerminal {
 public:
  // under_quelt: started from QUELT, whose alternate screen the terminal shows.
  // program: what is started (the player, or a shell that starts it).
  PlayerInTerminal(const std::vector<std::string>& args, const std::string& device_file,
                   int rows = 25, bool under_quelt = false,
                   const std::string& program = testing::DmpPath())
      : rows_(rows) {
    vt_ = vterm_new(rows, 80);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
    // What the user's terminal showed before the player started.
    Feed("before the player\r\n");
    if (under_quelt) Feed("\x1b[?1049hthe shell's screen\r\n");
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = 80;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      setenv("SDL_AUDIODRIVER", "disk", 1);
      setenv("SDL_DISKAUDIOFILE", device_file.c_str(), 1);
      // The 16 colours of the terminal's own palette.
      setenv("TERM", "xterm-16color", 1);
      unsetenv("COLORTERM");
      if (under_quelt) {
        setenv(kAlternateScreenVariable, "1", 1);
      } else {
        unsetenv(kAlternateScreenVariable);
      }
      std::vector<char*> argv;
      std::string started = program;
      argv.push_back(started.data());
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    termios t{};
    tcgetattr(master_, &t);
    initial_lflag_ = t.c_lflag;
  }
  ~PlayerInTerminal() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    vterm_free(vt_);
  }

  void Feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
  // What the player wrote, shown and kept.
  void Record(const std::string& bytes) {
    output_ += bytes;
    Feed(bytes);
  }
  const std::string& Output() const { return output_; }
  void Type(const std::string& keys) { (void)!write(master_, keys.data(), keys.size()); }

  std::string Row(int row) const {
    std::string text;
    for (int c = 0; c < 80; ++c) {
      VTermScreenCell cell;
      vterm_screen_get_cell(screen_, VTermPos{row - 1, c}, &cell);
      // The panels' full blocks read as blanks: they show the cell's colour alone.
      char32_t ch = cell.chars[0] == 0 || cell.chars[0] == U'\u2588' ? U' ' : cell.chars[0];
      text += ch < 0x80 ? static_cast<char>(ch) : '#';
    }
    return text;
  }
  VTermScreenCell Cell(int column, int row) const {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    return cell;
  }
  // Whether the screen shows the text, also where it wraps from one row on to the
  // next (a message naming a file in a deep scratch folder is longer than a row).
  bool ScreenHas(const std::string& text) const {
    std::string screen;
    for (int r = 1; r <= rows_; ++r) screen += Row(r);
    return screen.find(text) != std::string::npos;
  }

  // Reads the player's output until `done` holds or the deadline passes.
  bool WaitFor(const std::function<bool()>& done) {
    auto deadline = Clock::now() + kDeadline;
    while (!done()) {
      if (Clock::now() > deadline) return false;
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) {
        char buf[8192];
        ssize_t n = read(master_, buf, sizeof buf);
        if (n > 0) Record(std::string(buf, static_cast<size_t>(n)));
      }
      int status = 0;
      if (!exited_ && waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
    }
    return true;
  }
  bool WaitForText(const std::string& text) {
    return WaitFor([&] { return ScreenHas(text); });
  }
  // Waits for the player to end, reading what it still writes; -1 if it did not.
  int WaitForExit() {
    if (!WaitFor([&] { return exited_; })) return -1;
    // Whatever it wrote last is still in the pty.
    pollfd p{master_, POLLIN, 0};
    while (poll(&p, 1, 0) > 0) {
      char buf[8192];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      Record(std::string(buf, static_cast<size_t>(n)));
    }
    return status_;
  }
  bool TerminalModesRestored() const {
    termios t{};
    tcgetattr(master_, &t);
    return t.c_lflag == initial_lflag_;
  }
  pid_t Pid() const { return pid_; }

 private:
  int rows_;
  std::string output_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int master_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = -1;
  tcflag_t initial_lflag_ = 0;
};

class PlayerScreen : public ::testing::Test {
 protected:
  testing::ScratchDir dir_;
  std::string song_ = dir_.Write("TUNE.XM", WriteXm(ShortTestSong(32, 3)));
  std::string device_ = dir_.Path("device.raw");
};

TEST_F(PlayerScreen, ShowsTheSongInTheShellsLook) {
  PlayerInTerminal t({song_}, device_);
  // The legend is the last row of the picture: the whole of it has come.
  ASSERT_TRUE(t.WaitForText("Esc/Q Stop")) << t.Row(25);
  EXPECT_NE(t.Row(4).find("quelt test song"), std::string::npos) << t.Row(4);
  EXPECT_NE(t.Row(3).find("File     : TUNE.XM"), std::string::npos) << t.Row(3);
  EXPECT_NE(t.Row(5).find("FastTracker 2"), std::string::npos) << t.Row(5);
  EXPECT_NE(t.Row(3).find("Channels : 4"), std::string::npos) << t.Row(3);
  EXPECT_NE(t.Row(6).find("/ 00:01"), std::string::npos) << t.Row(6);
  EXPECT_TRUE(t.ScreenHas("Instruments"));
  EXPECT_TRUE(t.ScreenHas("01 square"));
  EXPECT_TRUE(t.ScreenHas("04 noise"));
  // The panel's frame, in code page 437 drawn as Unicode: top-left corner and lines.
  EXPECT_EQ(t.Cell(2, 2).chars[0], U'\u2553');
  EXPECT_EQ(t.Cell(3, 2).chars[0], U'\u2500');
  EXPECT_EQ(t.Cell(79, 8).chars[0], U'\u255C');
  EXPECT_EQ(t.Cell(2, 5).chars[0], U'\u2551');
  // Title line on cyan (its text in the colour the shell's renderer gives bright
  // white on cyan on a 16-colour terminal); panel text on blue.
  VTermScreenCell title = t.Cell(3, 1);
  ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&title.bg));
  EXPECT_EQ(title.bg.indexed.idx, 6);
  EXPECT_NE(title.fg.indexed.idx, title.bg.indexed.idx);
  VTermScreenCell label = t.Cell(4, 3);
  EXPECT_EQ(label.bg.indexed.idx, 4);
  // One level row a channel.
  for (int ch = 1; ch <= 4; ++ch) {
    EXPECT_EQ(t.Row(10 + ch).substr(3, 2), "0" + std::to_string(ch)) << t.Row(10 + ch);
  }
  EXPECT_EQ(t.Row(15).substr(3, 2), "  ") << t.Row(15);  // no fifth channel
  t.Type("q");
  EXPECT_EQ(t.WaitForExit(), 0);
}

// The header counts the song: its orders and patterns (each shown beside the last
// one's number), its instruments and samples, the tracker that made it, and the
// voices that sound now.
TEST_F(PlayerScreen, HeaderCountsTheSong) {
  ModuleDesign design = ShortTestSong(32, 6);
  design.patterns.push_back(design.patterns[0]);
  design.patterns.push_back(design.patterns[0]);
  design.orders = {0, 1, 2, 1, 0};
  const std::string s3m = dir_.Write("COUNTS.S3M", WriteS3m(design));
  struct Case {
    std::string file;
    const char* position;
    const char* names;
    const char* tracker;
  };
  for (const Case& c : {Case{s3m, "Order    : 000/004  Pat 000/002", "Samples 4", "Tracker  : "},
                        Case{song_, "Order    : 000/000  Pat 000/000", "Instruments 4, samples 4",
                             "Tracker  : QUELT module writer"}}) {
    PlayerInTerminal t({c.file}, device_);
    ASSERT_TRUE(t.WaitForText("Esc/Q Stop")) << c.file;
    EXPECT_TRUE(t.ScreenHas(c.position)) << t.Row(6);
    EXPECT_TRUE(t.ScreenHas(c.names)) << t.Row(10);
    EXPECT_NE(t.Row(7).find(c.tracker), std::string::npos) << t.Row(7);
    // Notes sound from the first row on: some voices are mixed.
    EXPECT_TRUE(t.WaitFor([&] {
      const std::string heading = t.Row(10);
      const size_t at = heading.find(" voices");
      return at != std::string::npos && at >= 2 && heading[at - 1] >= '1' && heading[at - 1] <= '9';
    })) << t.Row(10);
    t.Type("q");
    EXPECT_EQ(t.WaitForExit(), 0);
  }
}

// -Z50 takes as many of 50 rows as the terminal has; the key legend is on the last.
// 25 rows on a taller terminal stand in its middle (rows 13-37 of 50).
TEST_F(PlayerScreen, ScreenSizeOption) {
  struct Case {
    std::vector<std::string> args;
    int terminal_rows;
    int legend_row;
  };
  const Case cases[] = {{{"-Z50", song_}, 50, 50},
                        {{"-Z50", song_}, 40, 40},
                        {{"-Z50", song_}, 25, 25},
                        {{"-Z25", song_}, 50, 37},
                        {{song_}, 50, 37}};
  for (const Case& c : cases) {
    PlayerInTerminal t(c.args, device_, c.terminal_rows);
    ASSERT_TRUE(t.WaitForText("Esc/Q Stop")) << c.terminal_rows;
    EXPECT_EQ(t.Row(c.legend_row).substr(1, 10), "Esc/Q Stop")
        << c.args[0] << " " << c.terminal_rows;
    t.Type("q");
    EXPECT_EQ(t.WaitForExit(), 0);
  }
}

TEST_F(PlayerScreen, SpacePausesAndGoesOn) {
  PlayerInTerminal t({song_}, device_);
  ASSERT_TRUE(t.WaitForText("Looping"));
  t.Type(" ");
  ASSERT_TRUE(t.WaitForText("PAUSED"));
  t.Type(" ");
  ASSERT_TRUE(t.WaitForText("Looping"));
  t.Type("Q");
  EXPECT_EQ(t.WaitForExit(), 0);
}

// The terminal's answers to the player's questions, more than two seconds late
// or split by a pause longer than the wait for a key's next byte, are no keys:
// their ESC does not stop the song.
TEST_F(PlayerScreen, LateOrSplitAnswersDoNotStopTheSong) {
  using namespace std::chrono_literals;
  const auto started = Clock::now();
  PlayerInTerminal t({song_}, device_);
  ASSERT_TRUE(t.WaitForText("Looping"));
  std::this_thread::sleep_until(started + 2200ms);
  const std::string osc = "\x1b]4;1;rgb:cdcd/0000/0000\x1b\\";
  t.Type(osc + "\x1b]4;2;rgb:00/cd/00\a\x1b[?69;2$y");
  for (size_t split : {size_t{2}, size_t{9}, osc.size() - 1}) {
    t.Type(osc.substr(0, split));
    std::this_thread::sleep_for(60ms);
    t.Type(osc.substr(split));
  }
  t.Type(" ");
  ASSERT_TRUE(t.WaitForText("PAUSED")) << "the song stopped";
  t.Type("q");
  EXPECT_EQ(t.WaitForExit(), 0);
}

// Alt+P and its kin start a string when a terminal sends them, but a terminal
// that has answered every question owes no string: they were typed, and the
// key typed next (at once, or before the wait for an answer would be over) is a
// key of its own.
TEST_F(PlayerScreen, KeysAfterAltPAreKeysWhenNoAnswerIsOwed) {
  using namespace std::chrono_literals;
  quelt::testing::PtyOptions options;
  options.program = testing::DmpPath();
  options.args = {song_};
  options.env["SDL_AUDIODRIVER"] = "disk";
  options.env["SDL_DISKAUDIOFILE"] = device_;
  quelt::testing::PtyTerminal term(options);
  ASSERT_TRUE(term.WaitForText("Looping"));
  term.Send("\x1bP");
  std::this_thread::sleep_for(150ms);  // past the wait for a key's next byte
  term.Send(" ");
  ASSERT_TRUE(term.WaitForText("PAUSED")) << "the key after Alt+P was swallowed";
  term.Send("\x1bPq");  // typed at once: Alt+P, then q
  ASSERT_TRUE(term.WaitForExit()) << "the q after Alt+P was swallowed";
  ASSERT_TRUE(WIFEXITED(term.WaitStatus()));
  EXPECT_EQ(WEXITSTATUS(term.WaitStatus()), 0);
}

// The player asks its questions about the colours on the alternate screen,
// which its first frame paints over, and sends no CAN byte: a terminal that
// prints what it does not know leaves nothing on the user's screen.
TEST_F(PlayerScreen, NoQuestionOrControlByteReachesTheUsersScreen) {
  PlayerInTerminal t({song_}, device_);
  ASSERT_TRUE(t.WaitForText("Looping"));
  t.Type("q");
  EXPECT_EQ(t.WaitForExit(), 0);
  const std::string& out = t.Output();
  EXPECT_EQ(out.find("\x1b[?1049h"), 0u) << ::testing::PrintToString(out.substr(0, 40));
  EXPECT_NE(out.find("\x1b[?69$p"), std::string::npos) << "the margins were asked";
  EXPECT_EQ(out.find('\x18'), std::string::npos);
  const size_t left = out.rfind("\x1b[?1049l");
  ASSERT_NE(left, std::string::npos);
  EXPECT_EQ(out.substr(left + 8), "");
}

TEST_F(PlayerScreen, OrderKeysAndVolumeKeysAct) {
  ModuleDesign design = ShortTestSong(16, 31);  // 9.9 s an order: time to look
  design.patterns.push_back(design.patterns[0]);
  design.orders = {0, 1, 0, 1};
  std::string song = dir_.Write("FOUR.MOD", WriteMod(design));
  PlayerInTerminal t({"-L", song}, device_);
  ASSERT_TRUE(t.WaitForText("Order    : 000/003"));
  t.Type("\x1b[C\x1b[C");
  ASSERT_TRUE(t.WaitForText("Order    : 002/003"));
  t.Type("\x1b[D");
  ASSERT_TRUE(t.WaitForText("Order    : 001/003"));
  t.Type("++");
  ASSERT_TRUE(t.WaitForText("Volume   : +4.0 dB"));
  t.Type("---");
  ASSERT_TRUE(t.WaitForText("Volume   : -2.0 dB"));
  t.Type("\x1b");
  EXPECT_EQ(t.WaitForExit(), 0);
}

// , and . move 5 s back and forward, < and > 30 s; the legend names them.
TEST_F(PlayerScreen, SeekKeysMoveByTime) {
  ModuleDesign design = ShortTestSong(16, 31);  // 9.9 s an order, 39.7 s in all
  design.patterns.push_back(design.patterns[0]);
  design.orders = {0, 1, 0, 1};
  std::string song = dir_.Write("LONG.MOD", WriteMod(design));
  PlayerInTerminal t({"-L", song}, device_);
  ASSERT_TRUE(t.WaitForText("Time     : 00:00 / 00:39"));
  EXPECT_TRUE(t.WaitFor([&] { return t.Row(25).find(",.<> 5/30s") != std::string::npos; }))
      << t.Row(25);
  // The seconds the time field shows.
  auto shown = [&] {
    const std::string row = t.Row(6);
    const size_t at = row.find("Time     : ");
    if (at == std::string::npos) return -1;
    return std::stoi(row.substr(at + 11, 2)) * 60 + std::stoi(row.substr(at + 14, 2));
  };
  struct Step {
    const char* keys;
    int from, to;  // the time shown after them, within this window
  };
  for (const Step& step :
       {Step{".", 5, 8}, Step{">", 35, 38}, Step{"<", 5, 9}, Step{",", 0, 4}, Step{",,,", 0, 1}}) {
    t.Type(step.keys);
    EXPECT_TRUE(t.WaitFor([&] { return shown() >= step.from && shown() <= step.to; }))
        << step.keys << ": " << t.Row(6);
  }
  t.Type("\x1b");
  EXPECT_EQ(t.WaitForExit(), 0);
}

// F1, ? and h show the help, which names the keys of every view; any key goes
// back to the song (also Esc and Q, which then stop nothing), and the song plays
// on meanwhile.
TEST_F(PlayerScreen, HelpShowsEveryKeyAndAnyKeyGoesBack) {
  PlayerInTerminal t({song_}, device_);
  ASSERT_TRUE(t.WaitForText("Esc/Q Stop"));
  EXPECT_TRUE(t.WaitFor([&] { return t.Row(25).find("? Help") != std::string::npos; }))
      << t.Row(25);
  for (const char* keys : {"?", "h", "\x1bOP", "\x1b[11~"}) {
    t.Type(keys);
    ASSERT_TRUE(t.WaitForText("Any key goes back")) << keys;
    for (const char* named :
         {"Esc, Q, Ctrl+C", "Space", "Left, Right", ", .", "< >", "+ -", "F1, ?, h", "Tab",
          "1-9, 0", "s, a digit", "n, p", "Channel and pattern views", "Up, Down",
          "Samples and instruments, song message", "PgUp, PgDn", "Home, End"}) {
      EXPECT_TRUE(t.ScreenHas(named)) << keys << ": " << named;
    }
    EXPECT_FALSE(t.ScreenHas("Instruments"));
    // Esc, Q and any other key go back; the player still plays.
    t.Type(keys[0] == '?' ? "\x1b" : keys[0] == 'h' ? "q" : "x");
    ASSERT_TRUE(t.WaitFor([&] {
      return t.ScreenHas("Instruments") && t.Row(25).find("Esc/Q Stop") != std::string::npos;
    })) << keys;
    EXPECT_FALSE(t.ScreenHas("Any key goes back"));
  }
  t.Type("q");
  EXPECT_EQ(t.WaitForExit(), 0);
}

// Tab goes from the channels past the pattern to every sample and instrument with
// its whole name, scrolled by the cursor keys, then to the message, and back; the song plays on
// and its header stays. Names are drawn as written: code page 437 pictures in a
// MOD too, and a name's control bytes reach the terminal as blanks.
TEST_F(PlayerScreen, TabShowsEverySampleInFullScrolledByTheCursorKeys) {
  ModuleDesign design = ShortTestSong(32, 6);
  design.samples.clear();
  for (int i = 1; i <= 99; ++i) {
    SynthSample sample;
    // As long as a MOD's names are (an S3M's may be longer).
    sample.name = "sample " + std::to_string(i) + " named whole";
    sample.name.resize(22, '.');
    design.samples.push_back(sample);
  }
  design.samples[5].name = "\xDB\xB2\xB1\xB0 shades \x1b[31m red";
  const std::string s3m = dir_.Write("MANY.S3M", WriteS3m(design));
  design.samples.resize(31);
  const std::string mod = dir_.Write("SHADES.MOD", WriteMod(design));
  // The row that shows `text`, or 0.
  auto row_of = [](PlayerInTerminal& t, const std::string& text) {
    for (int r = 1; r <= 25; ++r)
      if (t.Row(r).find(text) != std::string::npos) return r;
    return 0;
  };
  for (const std::string& song : {s3m, mod}) {
    SCOPED_TRACE(song);
    const bool is_mod = song == mod;
    PlayerInTerminal t({song}, device_);
    ASSERT_TRUE(t.WaitForText("Esc/Q Stop"));
    t.Type("\t\t");  // past the pattern
    ASSERT_TRUE(t.WaitForText("Samples and instruments"));
    EXPECT_TRUE(t.ScreenHas(is_mod ? "Samples (31)" : "Samples (99)"));
    EXPECT_TRUE(t.ScreenHas(" 01 sample 1 named whole..")) << t.Row(11);
    EXPECT_TRUE(t.ScreenHas("Time     : 00:")) << "the header stays";
    EXPECT_TRUE(t.ScreenHas("Scroll")) << t.Row(25);
    // The pictures as code page 437 draws them, the control as a blank.
    const int shades = row_of(t, " shades  [31m red");
    ASSERT_GT(shades, 0);
    const std::string row = t.Row(shades);
    // (The full block is sent as a blank in its colour.)
    const int at = static_cast<int>(row.find(" shades")) - 3;
    const char32_t expected[] = {U'\u2593', U'\u2592', U'\u2591'};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(t.Cell(at + 1 + i, shades).chars[0], expected[i]) << i;
    const char* last = is_mod ? " 31 sample 31 named whole." : " 99 sample 99 named whole.";
    EXPECT_FALSE(t.ScreenHas(last));
    struct Step {
      const char* keys;
      const char* shows;   // at the list's top, below the heading scrolled off
      const char* hidden;  // no more on the screen
    };
    for (const Step& step :
         {Step{"\x1b[F", last, " 01 sample 1 "}, Step{"\x1b[H", " 01 sample 1 ", last},
          Step{"\x1b[B\x1b[B", " 02 sample 2 ", "Samples ("},
          Step{"\x1b[6~", " 15 sample 15 ", " 02 sample 2 "},
          Step{"\x1b[5~\x1b[A\x1b[A", "Samples (", " 25 sample 25 "}}) {
      t.Type(step.keys);
      EXPECT_TRUE(t.WaitFor([&] { return t.ScreenHas(step.shows) && !t.ScreenHas(step.hidden); }))
          << step.keys << ": " << t.Row(10) << "\n"
          << t.Row(23);
    }
    // The song still plays: the subsong keys scroll here, and Esc still stops after
    // the message view and the channels again.
    t.Type("\t");
    ASSERT_TRUE(t.WaitForText("This song carries no message."));
    EXPECT_TRUE(t.ScreenHas("Song message"));
    t.Type("\t");
    EXPECT_TRUE(t.WaitFor([&] { return t.ScreenHas("Channels") && !t.ScreenHas("Song message"); }));
    t.Type("\x1b");
    EXPECT_EQ(t.WaitForExit(), 0);
  }
}

// Tab shows the pattern: the rows around the playing one, which is highlighted in
// the middle and moves with the song, each channel's note, instrument, volume and
// effect; as many channels as fit, and how many of them that is.
TEST_F(PlayerScreen, PatternViewMovesWithTheSong) {
  ModuleDesign eight = ShortTestSong(32, 6);
  eight.channels = 8;
  eight.patterns[0].events.push_back({0, 7, Note(2, 4), 2});
  struct Case {
    std::string file;
    const char* channels;  // the heading's note of the channels not shown, or ""
  };
  for (const Case& c :
       {Case{song_, ""}, Case{dir_.Write("EIGHT.XM", WriteXm(eight)), "5 of 8 channels"}}) {
    SCOPED_TRACE(c.file);
    PlayerInTerminal t({c.file}, device_);
    ASSERT_TRUE(t.WaitForText("Esc/Q Stop"));
    t.Type("\t");
    ASSERT_TRUE(t.WaitForText(" Pattern "));
    EXPECT_TRUE(t.ScreenHas("01            02            03            04")) << t.Row(10);
    EXPECT_TRUE(t.ScreenHas("C-5 01 .. ... C-4 02 .. ..."));
    EXPECT_EQ(t.ScreenHas("5 of 8 channels"), *c.channels != 0) << t.Row(9);
    // The highlighted row (on cyan), always the middle one of rows 11-23, by its number.
    auto playing = [&]() {
      const VTermScreenCell cell = t.Cell(4, 17);
      if (!VTERM_COLOR_IS_INDEXED(&cell.bg) || cell.bg.indexed.idx != 6) return -1;
      const std::string row = t.Row(17);
      return std::isdigit(static_cast<unsigned char>(row[3])) ? std::stoi(row.substr(3, 3)) : -1;
    };
    int first = -1;
    ASSERT_TRUE(t.WaitFor([&] { return (first = playing()) >= 0; })) << t.Row(17);
    EXPECT_TRUE(t.WaitFor([&] { return playing() >= 0 && playing() != first; }))
        << "the rows move: " << t.Row(17);
    t.Type("q");
    EXPECT_EQ(t.WaitForExit(), 0);
  }
}

// The digits mute their channels, s and a digit plays one alone, u sounds them all
// again; the channel view shows which are muted.
TEST_F(PlayerScreen, ChannelsMutedAndPlayedAloneAreShown) {
  PlayerInTerminal t({song_}, device_);
  ASSERT_TRUE(t.WaitForText("Esc/Q Stop"));
  // The channels' level rows are 11-14; which of them say "muted".
  auto muted = [&] {
    std::string marks;
    for (int row = 11; row <= 14; ++row) {
      std::string label = std::to_string(row - 10);
      label.insert(label.begin(), '0');
      label += " muted";
      marks += t.Row(row).substr(3, 8) == label ? 'm' : '-';
    }
    return marks;
  };
  struct Step {
    const char* keys;
    const char* muted;
  };
  for (const Step& step :
       {Step{"2", "-m--"}, Step{"4", "-m-m"}, Step{"2", "---m"}, Step{"s1", "-mmm"},
        Step{"s1", "----"}, Step{"s3", "mm-m"}, Step{"u", "----"}}) {
    t.Type(step.keys);
    EXPECT_TRUE(t.WaitFor([&] { return muted() == step.muted; })) << step.keys << ": " << muted();
  }
  t.Type("q");
  EXPECT_EQ(t.WaitForExit(), 0);
}

// A module read from standard input ("-") plays with its screen, and the keys
// come from the terminal the screen is on.
TEST_F(PlayerScreen, ModuleFromStandardInputTakesKeysFromTheTerminal) {
  PlayerInTerminal t({"-c", "exec \"$0\" - < \"$1\"", testing::DmpPath(), song_}, device_, 25,
                     false, "/bin/sh");
  ASSERT_TRUE(t.WaitForText("File     : (standard input)"));
  ASSERT_TRUE(t.WaitForText("Esc/Q Stop"));
  t.Type("\t");
  ASSERT_TRUE(t.WaitForText(" Pattern "));
  t.Type("q");
  EXPECT_EQ(t.WaitForExit(), 0);
}

// A module of four subsongs plays them all, one after the other, each with its
// own length, and ends after the last (with -L); the title line tells which one
// plays. With one chosen (-J1) it stays on that one, and the keys move to the
// previous or the next, never beyond the first or the last.
TEST_F(PlayerScreen, SubsongsPlayInOrderAndTheKeysMoveBetweenThem) {
  const std::string song = dir_.Write("FOUR.S3M", WriteS3m(SubsongTestSong(4)));
  {
    PlayerInTerminal t({"-L", song}, device_);
    struct Shown {
      const char* subsong;
      const char* length;
    };
    for (const Shown& shown : {Shown{"subsong 1/4", "/ 00:00"}, Shown{"subsong 2/4", "/ 00:01"},
                               Shown{"subsong 3/4", "/ 00:02"}, Shown{"subsong 4/4", "/ 00:03"}}) {
      ASSERT_TRUE(t.WaitFor([&] {
        return t.Row(1).find(std::string(shown.subsong) + "  Playing once") != std::string::npos &&
               t.ScreenHas(shown.length);
      })) << shown.subsong;
    }
    EXPECT_EQ(t.WaitForExit(), 0);
  }
  PlayerInTerminal t({"-J1", song}, device_);
  ASSERT_TRUE(t.WaitForText("subsong 1/4  Looping"));
  EXPECT_TRUE(t.WaitFor([&] { return t.Row(25).find(" Subsong") != std::string::npos; }))
      << "the keys' legend";
  struct Step {
    const char* keys;
    const char* shows;
  };
  for (const Step& step :
       {Step{"\x1b[B\x1b[B", "subsong 3/4"}, Step{"\x1b[6~\x1b[B", "subsong 4/4"},
        Step{"\x1b[A", "subsong 3/4"}, Step{"\x1b[5~\x1b[A\x1b[A", "subsong 1/4"}}) {
    t.Type(step.keys);
    ASSERT_TRUE(t.WaitForText(step.shows)) << step.keys;
  }
  t.Type("\x1b");
  EXPECT_EQ(t.WaitForExit(), 0);
}

// Left and Right stay within the subsong that plays, also the one chosen with -L
// (as QUELT's queue plays it): Left on its first order goes to its start and the
// song plays on from there, Right on its last order stays, and the time is the
// time into that subsong, never beyond its length.
TEST_F(PlayerScreen, OrderKeysStayWithinTheSubsong) {
  // Subsong 2 is orders 3 to 5, 1.92 s each: 5.76 s in all.
  const std::string song = dir_.Write("FOUR.S3M", WriteS3m(SubsongTestSong(4, 3)));
  PlayerInTerminal t({"-L", "-J2", song}, device_);
  ASSERT_TRUE(t.WaitForText("subsong 2/4  Playing once"));
  ASSERT_TRUE(t.WaitForText("Order    : 003/011"));
  t.Type("\x1b[D");
  // It plays on into the subsong's next order (the key did not end it).
  ASSERT_TRUE(t.WaitForText("Order    : 004/011")) << t.Row(6);
  EXPECT_TRUE(t.Row(1).find("subsong 2/4") != std::string::npos) << t.Row(1);
  t.Type("\x1b[C\x1b[C\x1b[C");
  ASSERT_TRUE(t.WaitForText("Order    : 005/011"));
  ASSERT_TRUE(t.WaitForText("Time     : 00:0"));
  EXPECT_TRUE(t.ScreenHas("/ 00:05")) << t.Row(6);
  const std::string row = t.Row(6);
  const size_t time = row.find("Time     : ");
  ASSERT_NE(time, std::string::npos) << row;
  EXPECT_LE(row.substr(time + 11, 5), "00:05") << row;
  t.Type("\x1b");
  EXPECT_EQ(t.WaitForExit(), 0);
}

// Every way the player is stopped gives the terminal back: the user's screen and
// the line discipline's modes as they were. A signal that ends it is its status.
TEST_F(PlayerScreen, TerminalIsGivenBackOnEveryWayOut) {
  struct WayOut {
    const char* name;
    std::function<void(PlayerInTerminal&)> stop;
    int status;
  };
  const WayOut ways[] = {
      {"Esc", [](PlayerInTerminal& t) { t.Type("\x1b"); }, 0},
      {"q", [](PlayerInTerminal& t) { t.Type("q"); }, 0},
      {"Ctrl+C", [](PlayerInTerminal& t) { t.Type("\x03"); }, 0},
      {"SIGTERM", [](PlayerInTerminal& t) { kill(t.Pid(), SIGTERM); }, 128 + SIGTERM},
      {"SIGHUP", [](PlayerInTerminal& t) { kill(t.Pid(), SIGHUP); }, 128 + SIGHUP},
      {"SIGSEGV", [](PlayerInTerminal& t) { kill(t.Pid(), SIGSEGV); }, 128 + SIGSEGV},
  };
  for (const WayOut& way : ways) {
    PlayerInTerminal t({song_}, device_);
    ASSERT_TRUE(t.WaitForText("quelt test song")) << way.name;
    EXPECT_FALSE(t.ScreenHas("before the player")) << way.name;
    way.stop(t);
    EXPECT_EQ(t.WaitForExit(), way.status) << way.name;
    EXPECT_TRUE(t.ScreenHas("before the player")) << way.name;
    EXPECT_FALSE(t.ScreenHas("quelt test song")) << way.name;
    EXPECT_TRUE(t.TerminalModesRestored()) << way.name;
  }
}

// The cursor styles (DECSCUSR) a program sent, in order.
std::vector<int> CursorStylesSent(const std::string& out) {
  std::vector<int> styles;
  for (size_t at = out.find(" q"); at != std::string::npos; at = out.find(" q", at + 2)) {
    size_t start = at;
    while (start > 0 && out[start - 1] >= '0' && out[start - 1] <= '9') --start;
    if (start >= 2 && out.compare(start - 2, 2, "\x1b[") == 0)
      styles.push_back(start == at ? 0 : std::stoi(out.substr(start, at - start)));
  }
  return styles;
}

// The cursor is given back in the style the user's terminal had (here a steady
// bar): alone the player asks for the style and puts exactly it back; started
// from QUELT, which decided the profile, it sets none (its cursor is hidden
// throughout). The emulator saves the style with the cursor on the alternate
// screen, so alone the bytes tell what a terminal that does not is left with.
TEST_F(PlayerScreen, TheCursorStyleIsGivenBackAsFound) {
  for (bool under_quelt : {false, true}) {
    SCOPED_TRACE(under_quelt ? "under QUELT" : "alone");
    quelt::testing::PtyOptions options;
    options.program = testing::DmpPath();
    options.args = {song_};
    options.env["SDL_AUDIODRIVER"] = "disk";
    options.env["SDL_DISKAUDIOFILE"] = device_;
    options.unset_env = {"PULSE_SERVER"};
    options.initial_screen = "\x1b[6 q";
    if (under_quelt) {
      options.env[kAlternateScreenVariable] = "1";
      options.env[kDecidedProfileVariable] = "colours=truecolor";
      options.initial_screen += "\x1b[?1049h";
    } else {
      options.unset_env.push_back(kAlternateScreenVariable);
      options.unset_env.push_back(kDecidedProfileVariable);
    }
    quelt::testing::PtyTerminal term(options);
    ASSERT_TRUE(term.WaitForText("quelt test song")) << term.Output();
    term.Send("q");
    ASSERT_TRUE(term.WaitForExit());
    EXPECT_EQ(CursorStylesSent(term.Output()),
              under_quelt ? std::vector<int>{} : std::vector<int>{6});
    EXPECT_EQ(term.Screen().CursorShape(), VTERM_PROP_CURSORSHAPE_BAR_LEFT);
    EXPECT_FALSE(term.Screen().CursorBlink());
    EXPECT_TRUE(term.Screen().CursorVisible());
  }
}

// Started from QUELT the player draws over QUELT's alternate screen and leaves its
// picture there, as a DOS program does; the user's own screen never shows between.
TEST_F(PlayerScreen, UnderQueltDrawsOverTheShellsScreenAndStaysOnIt) {
  PlayerInTerminal t({song_}, device_, 25, /*under_quelt=*/true);
  ASSERT_TRUE(t.WaitForText("quelt test song"));
  t.Type("q");
  EXPECT_EQ(t.WaitForExit(), 0);
  EXPECT_TRUE(t.ScreenHas("quelt test song"));
  EXPECT_FALSE(t.ScreenHas("before the player"));
  EXPECT_TRUE(t.TerminalModesRestored());
}

// A file it cannot play or a missing device end the player before it takes the
// terminal: the message stands on the user's screen, the modes are untouched.
TEST_F(PlayerScreen, FailuresLeaveTheTerminalAlone) {
  std::string text = dir_.Write("NOTE.TXT", {'h', 'i', '\n'});
  PlayerInTerminal bad_file({text}, device_);
  EXPECT_EQ(bad_file.WaitForExit(), 1);
  EXPECT_TRUE(bad_file.ScreenHas("is not a module file"));
  EXPECT_TRUE(bad_file.ScreenHas("before the player"));
  EXPECT_TRUE(bad_file.TerminalModesRestored());
}

TEST_F(PlayerScreen, QuietModeDrawsNothingButKeysWork) {
  PlayerInTerminal t({"-x", song_}, device_);
  // Wait until the device has sound, which means the player is past its start.
  auto started = [&] {
    std::error_code ec;
    auto n = std::filesystem::file_size(device_, ec);
    return !ec && n > 44100 * 4;
  };
  ASSERT_TRUE(t.WaitFor(started));
  EXPECT_TRUE(t.ScreenHas("before the player"));
  EXPECT_FALSE(t.ScreenHas("quelt test song"));
  t.Type("q");
  EXPECT_EQ(t.WaitForExit(), 0);
  EXPECT_TRUE(t.TerminalModesRestored());
}

// The player draws with the colours QUELT would choose on the same terminal: the
// ones QUELT decided when started from it (no question asked), else the
// environment's and the terminal's own answers to the same questions. The title
// row is cyan (DAC colour 3: 0,170,170).
TEST_F(PlayerScreen, ColoursAreChosenAsTheShellChoosesThem) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    quelt::testing::VtermAnswers answers;
    bool asks;            // the questions went out
    int title_index;      // the title's background index; -1: 24-bit or default
    bool mono;            // the terminal's default colours, reverse video
    bool palette_loaded;  // OSC 4 set the 16 colours (and OSC 104 gave them back)
  };
  quelt::testing::VtermAnswers none, direct, palette;
  none.any = false;
  palette.status_strings = false;
  palette.palette = true;
  const Case cases[] = {
      {"a terminal that keeps direct colour", {}, direct, true, -1, false, false},
      {"a terminal whose palette can be set", {}, palette, true, 6, false, true},
      {"a terminal that answers nothing", {}, none, true, 6, false, false},
      {"NO_COLOR: monochrome", {{"NO_COLOR", "1"}}, direct, true, -1, true, false},
      {"QUELT decided 256 colours",
       {{kAlternateScreenVariable, "1"},
        {kDecidedProfileVariable, "colours=256 palette=no margins=no"}},
       direct,
       false,
       37,
       false,
       false},
      {"QUELT decided monochrome",
       {{kAlternateScreenVariable, "1"}, {kDecidedProfileVariable, "colours=mono"}},
       direct,
       false,
       -1,
       true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    quelt::testing::PtyOptions options;
    options.program = testing::DmpPath();
    options.args = {song_};
    options.env = c.env;
    options.env["TERM"] = "xterm";
    options.env["SDL_AUDIODRIVER"] = "disk";
    options.env["SDL_DISKAUDIOFILE"] = device_;
    options.unset_env = {"COLORTERM", "PULSE_SERVER"};
    if (!c.env.count(kAlternateScreenVariable))
      options.unset_env.push_back(kAlternateScreenVariable);
    if (!c.env.count(kDecidedProfileVariable)) options.unset_env.push_back(kDecidedProfileVariable);
    options.answers = c.answers;
    quelt::testing::PtyTerminal term(options);
    ASSERT_TRUE(term.WaitForText("quelt test song")) << term.Output();
    EXPECT_EQ(term.Output().find("\x1b[c") != std::string::npos, c.asks);
    const quelt::testing::VtermScreen& screen = term.Screen();
    if (c.mono) {
      EXPECT_TRUE(screen.BgDefaultAt(3, 1));
    } else {
      EXPECT_EQ(screen.BgIndexAt(3, 1), c.title_index);
      if (c.title_index < 0) {
        EXPECT_EQ(screen.BgAt(3, 1), (quelt::testing::Rgb8{0, 170, 170}));
      }
    }
    EXPECT_EQ(screen.PaletteSets() > 0, c.palette_loaded);
    term.Send("q");
    ASSERT_TRUE(term.WaitForExit());
    EXPECT_EQ(screen.PaletteResets() > 0, c.palette_loaded);
    EXPECT_TRUE(term.TermiosRestored());
  }
}

// The status screen fits the terminal: the panels where 80 columns and enough rows
// are there, else the parts that fit, the most important first, never a row cut
// off; a resize while the song plays is followed.
class PlayerFits : public PlayerScreen {
 protected:
  // under_quelt: started from QUELT, over whose screen it draws.
  quelt::testing::PtyOptions Options(int columns, int rows, bool under_quelt = false) {
    quelt::testing::PtyOptions options;
    options.program = testing::DmpPath();
    options.args = {song_};
    options.columns = columns;
    options.rows = rows;
    options.env["SDL_AUDIODRIVER"] = "disk";
    options.env["SDL_DISKAUDIOFILE"] = device_;
    options.env[kDecidedProfileVariable] = "colours=16";
    options.unset_env = {"PULSE_SERVER"};
    if (under_quelt) {
      options.env[kAlternateScreenVariable] = "1";
      options.initial_screen = "\x1b[?1049hthe shell's screen";
    } else {
      options.unset_env.push_back(kAlternateScreenVariable);
    }
    return options;
  }

  // The parts the screen shows, by the text that marks each.
  static std::set<std::string> Parts(const quelt::testing::VtermScreen& screen) {
    static const std::pair<const char*, const char*> kMarks[] = {
        {"file", "File     : TUNE.XM"},
        {"title", "Title    : quelt test song"},
        {"position", "Order    : 000/"},
        {"time", "Time     : 00:"},
        {"state", "Looping"},
        {"keys", "Esc/Q Stop"},
        {"volume", "Volume   : "},
        {"channels", "Channels : 4"},
        {"speed", "Speed    : "},
        {"format", "Format   : "},
        {"output", "Output   : "},
        {"names", "Instruments"}};
    std::set<std::string> parts;
    for (const auto& [part, mark] : kMarks) {
      if (screen.Contains(mark)) parts.insert(part);
    }
    for (int row = 1; row <= screen.Rows(); ++row) {
      std::string text = screen.RowText(row);
      size_t at = text.find("Channels");
      if (at != std::string::npos && text.compare(at, 10, "Channels :") != 0)
        parts.insert("levels");
    }
    return parts;
  }
};

const std::set<std::string> kEveryPart = {"file",   "title",  "position", "time",  "state",
                                          "keys",   "volume", "channels", "speed", "format",
                                          "output", "levels", "names"};

TEST_F(PlayerFits, EachTerminalSizeShowsTheMostImportantParts) {
  struct Case {
    int columns, rows;
    std::set<std::string> parts;
    int keys_row;  // the key legend's row
    bool under_quelt = false;
  };
  const std::set<std::string> lines = {"file",   "title",    "position", "time",   "state", "keys",
                                       "volume", "channels", "speed",    "format", "output"};
  std::set<std::string> lines_and_levels = lines;
  lines_and_levels.insert("levels");
  const Case cases[] = {
      {80, 25, kEveryPart, 25},
      {80, 24, kEveryPart, 24},
      {80, 24, kEveryPart, 24, /*under_quelt=*/true},
      {80, 12, lines, 12},
      {60, 20, kEveryPart, 20},
      {60, 14, lines_and_levels, 14},
      {40, 8, {"file", "title", "position", "time", "state", "keys", "volume", "channels"}, 8},
      {30, 4, {"file", "title", "position", "time"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows) +
                 (c.under_quelt ? " under QUELT" : ""));
    quelt::testing::PtyTerminal term(Options(c.columns, c.rows, c.under_quelt));
    ASSERT_TRUE(term.WaitForText("File     : TUNE.XM")) << term.Output();
    const quelt::testing::VtermScreen& screen = term.Screen();
    // A picture may come in more than one read: it is waited for whole.
    term.WaitUntil([&] { return Parts(screen) == c.parts; });
    EXPECT_EQ(Parts(screen), c.parts);
    if (c.keys_row > 0) {
      EXPECT_EQ(screen.RowText(c.keys_row).substr(1, 10), "Esc/Q Stop");
    }
    // Every cell is the player's: nothing of what the terminal showed before.
    EXPECT_FALSE(screen.Contains("the shell's screen"));
    EXPECT_FALSE(screen.Contains("Please enlarge"));
    term.Send("q");
    ASSERT_TRUE(term.WaitForExit());
    EXPECT_TRUE(term.TermiosRestored());
  }
}

TEST_F(PlayerFits, FollowsAResizeWhilePlaying) {
  quelt::testing::PtyTerminal term(Options(80, 25));
  ASSERT_TRUE(term.WaitForText("Instruments"));
  const quelt::testing::VtermScreen& screen = term.Screen();
  term.Resize(40, 8);
  ASSERT_TRUE(term.WaitUntil([&] {
    return screen.RowText(8).substr(1, 10) == "Esc/Q Stop" && !screen.Contains("Instruments");
  })) << screen.RowText(8);
  EXPECT_EQ(Parts(screen), (std::set<std::string>{"file", "title", "position", "time", "state",
                                                  "keys", "volume", "channels"}));
  // The keys still act on the small screen.
  term.Send(" ");
  ASSERT_TRUE(term.WaitForText("PAUSED"));
  term.Resize(80, 24);
  ASSERT_TRUE(term.WaitUntil([&] { return screen.RowText(24).substr(1, 10) == "Esc/Q Stop"; }));
  ASSERT_TRUE(term.WaitForText("Instruments"));
  EXPECT_TRUE(screen.Contains("PAUSED"));
  // The panels' frame is back.
  EXPECT_EQ(screen.CodepointAt(2, 2), U'\u2553');
  term.Send(" ");
  ASSERT_TRUE(term.WaitForText("Looping"));
  term.Send("q");
  ASSERT_TRUE(term.WaitForExit());
  EXPECT_EQ(WEXITSTATUS(term.WaitStatus()), 0);
}

// On a larger terminal the pattern, the lists and the help take all of it: every
// channel of an eight-channel song, more of the pattern's rows, more lines; the
// channel view stays the 80x25 picture, centred (rows 10-34, columns 27-106 of
// 132x43), and nothing of a wider view is left around it.
TEST_F(PlayerFits, OtherViewsUseALargerTerminal) {
  ModuleDesign eight = ShortTestSong(32, 6);
  eight.channels = 8;
  eight.patterns[0].events.push_back({0, 7, Note(2, 4), 2});
  quelt::testing::PtyOptions options = Options(132, 43);
  options.args = {dir_.Write("EIGHT.XM", WriteXm(eight))};
  quelt::testing::PtyTerminal term(options);
  const quelt::testing::VtermScreen& screen = term.Screen();
  ASSERT_TRUE(term.WaitForText("Esc/Q Stop"));
  EXPECT_EQ(screen.RowText(34).substr(27, 10), "Esc/Q Stop") << "the channel view is 80x25";
  term.Send("\t");
  ASSERT_TRUE(term.WaitUntil([&] {
    return screen.Contains(" Pattern ") && screen.RowText(43).substr(1, 10) == "Esc/Q Stop";
  })) << screen.RowText(43);
  EXPECT_TRUE(screen.Contains("05            06            07            08"));
  EXPECT_FALSE(screen.Contains("of 8 channels"));
  // 31 rows of the pattern: rows 11 to 41 (the playing one in the middle, row 26).
  EXPECT_TRUE(term.WaitUntil([&] {
    return screen.LookAt(4, 26).bg_index == screen.LookAt(3, 1).bg_index;
  })) << "the playing row's bar";
  // The samples list shows as many lines as there are rows for them.
  term.Send("\t");
  ASSERT_TRUE(term.WaitForText("Samples and instruments"));
  EXPECT_TRUE(screen.Contains(" 04 noise"));
  term.Send("\t\t");
  ASSERT_TRUE(term.WaitUntil([&] {
    return screen.Contains("Instruments 4, samples 4") &&
           screen.RowText(34).substr(27, 10) == "Esc/Q Stop";
  }));
  // Around the 80x25 picture nothing is left of the wider views.
  EXPECT_TRUE(term.WaitUntil([&] {
    for (int row = 1; row <= 43; ++row) {
      std::string text = screen.RowText(row);
      if (row >= 10 && row <= 34) text.replace(26, 80, 80, ' ');
      if (text.find_first_not_of(' ') != std::string::npos) return false;
    }
    return true;
  })) << screen.RowText(35);
  term.Send("q");
  ASSERT_TRUE(term.WaitForExit());
}

// The cells a picture covers: the smallest rectangle holding every cell whose
// background is not black (a smaller screen stands on black), 1-based.
struct PictureBox {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const PictureBox&) const = default;
};

std::ostream& operator<<(std::ostream& out, const PictureBox& box) {
  return out << "columns " << box.left << "-" << box.right << ", rows " << box.top << "-"
             << box.bottom;
}

PictureBox PictureOn(const quelt::testing::VtermScreen& screen) {
  constexpr quelt::testing::Rgb8 kBlack{};
  PictureBox box{screen.Columns() + 1, screen.Rows() + 1, 0, 0};
  for (int row = 1; row <= screen.Rows(); ++row) {
    for (int column = 1; column <= screen.Columns(); ++column) {
      if (screen.BgAt(column, row) == kBlack) continue;
      box.left = std::min(box.left, column);
      box.top = std::min(box.top, row);
      box.right = std::max(box.right, column);
      box.bottom = std::max(box.bottom, row);
    }
  }
  return box;
}

// On a terminal larger than 80x25 the channel view stands where QUELT's screen
// stands, alone and started from QUELT, so nothing jumps sideways when a play
// starts: both pictures are read back and their places compared.
class ChannelViewInALargerTerminal : public PlayerFits,
                                     public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(ChannelViewInALargerTerminal, StandsWhereQueltsScreenStands) {
  const int columns = GetParam().first, rows = GetParam().second;
  quelt::testing::ScratchDisk disk;
  disk.MakeDir("MODS");
  std::filesystem::copy(song_, disk.Host("MODS/A.XM"));  // listed first
  quelt::testing::WriteHostFile(disk.Host("MODS/QUELT.CFG"), quelt::testing::ConfigRecord(""));
  const std::string main_screen = "Current working path is H:\\MODS\\*.*";
  // What the shell's screen covers there: the 80x25 screen in the middle.
  const PictureBox centred{(columns - 80) / 2 + 1, (rows - 25) / 2 + 1, (columns - 80) / 2 + 80,
                           (rows - 25) / 2 + 25};
  quelt::testing::PtyOptions shell = quelt::testing::QueltOptions(disk, "MODS");
  shell.columns = columns;
  shell.rows = rows;
  shell.unset_env = {"COMSPEC", "PULSE_SERVER"};
  shell.env["SDL_AUDIODRIVER"] = "disk";
  shell.env["SDL_DISKAUDIOFILE"] = device_;
  quelt::testing::PtyTerminal quelt(shell);
  ASSERT_TRUE(quelt::testing::PassSplash(quelt, main_screen)) << quelt.Screen().RowText(2);
  ASSERT_TRUE(quelt.WaitForQuiet());
  const PictureBox shell_box = PictureOn(quelt.Screen());
  EXPECT_EQ(shell_box, centred) << "QUELT's main screen";

  quelt.Send(quelt::testing::kKeyEnter);
  ASSERT_TRUE(quelt.WaitForText("Filename: A.XM"));
  quelt.Send("c");
  // The levels move while the song plays: the picture is waited for, not quiet.
  EXPECT_TRUE(quelt.WaitUntil([&] {
    return quelt.Screen().Contains("Esc/Q Stop") && PictureOn(quelt.Screen()) == shell_box;
  })) << "dmp started from QUELT covers "
      << PictureOn(quelt.Screen());
  quelt.Send("q");
  ASSERT_TRUE(quelt.WaitForText(main_screen));
  ASSERT_NO_FATAL_FAILURE(quelt::testing::QuitQuelt(quelt));

  quelt::testing::PtyTerminal alone(Options(columns, rows));
  EXPECT_TRUE(alone.WaitUntil([&] {
    return alone.Screen().Contains("Esc/Q Stop") && PictureOn(alone.Screen()) == shell_box;
  })) << "dmp alone covers "
      << PictureOn(alone.Screen());
  alone.Send("q");
  ASSERT_TRUE(alone.WaitForExit());
}

INSTANTIATE_TEST_SUITE_P(PlayerFits, ChannelViewInALargerTerminal,
                         ::testing::Values(std::pair{110, 28}, std::pair{88, 28}),
                         [](const ::testing::TestParamInfo<std::pair<int, int>>& param) {
                           return std::to_string(param.param.first) + "x" +
                                  std::to_string(param.param.second);
                         });

// --- the parts under the screen ---------------------------------------------------

// The bytes terminals send, through the shared input tokenizer, to the player's keys.
TEST(PlayerKeys, TerminalBytesBecomePlayerKeys) {
  struct Case {
    std::string bytes;
    std::vector<PlayerKey> keys;
  };
  using K = PlayerKey;
  const Case cases[] = {
      {"q", {K::kStop}},
      {"Q", {K::kStop}},
      {"\x03", {K::kStop}},
      {"\x1b", {K::kStop}},
      {" ", {K::kPause}},
      {"+=-_", {K::kVolumeUp, K::kVolumeUp, K::kVolumeDown, K::kVolumeDown}},
      {"\x1b[C\x1b[D", {K::kNextOrder, K::kPreviousOrder}},
      {"\x1bOC\x1bOD", {K::kNextOrder, K::kPreviousOrder}},
      {"\x1b[1;5C\x1b[1;5D", {K::kNextOrder, K::kPreviousOrder}},
      {"\x1b[1;3C", {K::kNextOrder}},
      {"\x1bOk\x1bOm", {K::kVolumeUp, K::kVolumeDown}},
      {"\x1b[A\x1b[B\x1b[5~\x1b[6~",
       {K::kPreviousSubsong, K::kNextSubsong, K::kPreviousSubsong, K::kNextSubsong}},
      {",.<>", {K::kSeekBack, K::kSeekForward, K::kSeekBackLong, K::kSeekForwardLong}},
      {"?hH\x1bOP\x1b[11~", {K::kHelp, K::kHelp, K::kHelp, K::kHelp, K::kHelp}},
      {"\tsSuU", {K::kNextView, K::kSolo, K::kSolo, K::kSoundAll, K::kSoundAll}},
      {"\x1b[15~x", {K::kOther, K::kOther}},
  };
  for (const Case& c : cases) {
    std::vector<PlayerKey> keys;
    std::string_view input = c.bytes;
    TokenizerState state;
    while (!input.empty()) {
      Token r = NextToken(input, state, false);
      if (r.kind == TokenKind::kNeedMore) r = NextToken(input, state, true);  // no more bytes
      ASSERT_GT(r.consumed, 0u) << c.bytes;
      if (r.kind == TokenKind::kKey) keys.push_back(PlayerKeyOf(r.key));
      input.remove_prefix(r.consumed);
      state = r.next;
    }
    EXPECT_EQ(keys, c.keys) << c.bytes;
  }
}

// The player's panels are the toolkit's panel, drawn into the player's grid.
TEST(PlayerGrid, PanelHasTheShellsFrame) {
  CellGrid grid(80, 30);
  DrawBoxOn(grid.View(), 1, 26, 6, 29);
  const uint8_t expected[4][6][2] = {
      {{0xDB, 0x01}, {0xD6, 0x19}, {0xC4, 0x19}, {0xC4, 0x19}, {0xDB, 0x01}, {0xDB, 0x01}},
      {{0xDB, 0x01}, {0xBA, 0x19}, {0xDB, 0x01}, {0xDB, 0x01}, {0xBA, 0x10}, {0xDB, 0x01}},
      {{0xDB, 0x01}, {0xBA, 0x19}, {0xDB, 0x01}, {0xDB, 0x01}, {0xBA, 0x10}, {0xDB, 0x01}},
      {{0xDB, 0x01}, {0xDB, 0x01}, {0xC4, 0x10}, {0xC4, 0x10}, {0xBD, 0x10}, {0xDB, 0x01}}};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 6; ++c) {
      EXPECT_EQ(grid.CharAt(c + 1, r + 26), expected[r][c][0]) << c + 1 << "," << r + 26;
      EXPECT_EQ(grid.AttrAt(c + 1, r + 26), expected[r][c][1]) << c + 1 << "," << r + 26;
    }
  }
  EXPECT_EQ(grid.CharAt(7, 26), ' ');
  EXPECT_EQ(grid.AttrAt(7, 26), 0x07);
  EXPECT_EQ(grid.CharAt(1, 25), ' ');
}

// A frame drawn as the player draws it, the changes of the moment over the
// background drawn at the first frame, is the whole picture of that moment: at
// every size, whatever moved since (state, subsong, position, speed, volume,
// time, levels) leaves nothing of its old value behind.
TEST(PlayerGrid, ChangesOverTheFirstBackgroundGiveTheWholePicture) {
  // Each cell as its character and attribute.
  auto picture = [](const CellGrid& grid) {
    std::vector<std::pair<uint8_t, uint8_t>> cells;
    for (int row = 1; row <= grid.Rows(); ++row)
      for (int column = 1; column <= grid.Columns(); ++column)
        cells.emplace_back(grid.CharAt(column, row), grid.AttrAt(column, row));
    return cells;
  };
  StatusView first;
  first.file_name = "TUNE.XM";
  first.info.title = "a song";
  first.info.format = "FastTracker 2";
  first.info.channels = 6;
  first.info.orders = 12;
  first.info.subsong_seconds = {125, 61};
  for (int i = 0; i < 9; ++i) first.info.names.push_back("instrument " + std::to_string(i + 1));
  first.info.patterns = 9;
  first.info.instruments = 9;
  first.info.samples = 14;
  first.info.tracker = "FastTracker v2.00";
  first.position = {
      0, 3, 4, 17, 64, 6, 125, 80.5, {}, 12, {false, true, false, false, false, false}};
  first.shown_levels = {0.9f, 0.5f, 0.2f, 0.0f, 1.0f, 0.05f};
  StatusView now = first;
  now.paused = true;
  now.volume_offset_mb = -400;
  now.position = {1, 0, 1, 2, 32, 3, 140, 1.0, {}, 3, {true, false, false, false, false, true}};
  now.shown_levels = {0.0f, 0.1f, 0.9f, 0.4f, 0.0f, 1.0f};
  first.info.sample_names = {"a sample", "another"};
  first.info.message = "a message\nof two lines";
  first.pattern_lines = {12,
                         {"C-5 01 v64 A0F D-5 02 .. ...", "... .. .. ... ... .. .. ...",
                          "E-5 01 .. ... ... .. .. ..."}};
  const PatternLines later = {0, {"^^^ .. .. ... === .. .. ..."}};
  for (ScreenView screen :
       {ScreenView::kChannels, ScreenView::kPattern, ScreenView::kNames, ScreenView::kMessage})
    for (auto [columns, rows] :
         {std::pair{80, 25}, {80, 50}, {80, 14}, {79, 25}, {60, 20}, {40, 8}, {80, 3}, {20, 4}}) {
      SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows) + " view " +
                   std::to_string(static_cast<int>(screen)));
      first.screen = now.screen = screen;
      now.info = first.info;
      now.pattern_lines = later;
      CellGrid background(columns, rows);
      DrawStatusBackground(background, first);
      CellGrid frame = background;
      DrawStatusChanges(frame, first);
      CellGrid whole_first(columns, rows);
      DrawStatusScreen(whole_first, first);
      ASSERT_EQ(picture(frame), picture(whole_first));
      frame = background;
      DrawStatusChanges(frame, now);
      CellGrid whole_now(columns, rows);
      DrawStatusScreen(whole_now, now);
      EXPECT_NE(picture(whole_now), picture(whole_first)) << "the moments look different";
      EXPECT_EQ(picture(frame), picture(whole_now));
    }
}

// The message view's lines: the message's own lines (LF, CR LF or CR), a long one
// broken at a blank where it has one, controls as blanks, blank lines at the end
// left out; a song without a message says so. The list scrolls no further than
// its last line at the bottom.
TEST(PlayerGrid, MessageLinesAndScrolling) {
  StatusView view;
  view.screen = ScreenView::kMessage;
  struct Case {
    std::string message;
    std::vector<std::string> lines;  // at a width of 20
  };
  const Case cases[] = {
      {"", {"This song carries no message."}},
      {"one\ntwo\r\nthree\rfour\n\n\n", {"one", "two", "three", "four"}},
      {"a\tb\x1b[31mc\x07", {"a b [31mc "}},
      {"the quick brown fox jumps over the lazy dog",
       {"the quick brown fox", "jumps over the lazy", "dog"}},
      {"abcdefghijklmnopqrstuvwxyz", {"abcdefghijklmnopqrst", "uvwxyz"}},
      {"\n\nbelow two blank lines", {"", "", "below two blank", "lines"}},
      {"caf\xC3\xA9 \xE2\x96\x91", {"caf\x82 \xB0"}},
  };
  for (const Case& c : cases) {
    view.info.message = c.message;
    std::vector<std::string> lines;
    for (const ListLine& line : ListLines(view, 20)) lines.push_back(line.text);
    EXPECT_EQ(lines, c.lines) << c.message;
  }
  // 40 lines in a list of 14 rows (80x25) scroll up to line 27 at the top.
  view.info.message.clear();
  for (int i = 1; i <= 40; ++i) view.info.message += "line " + std::to_string(i) + "\n";
  EXPECT_EQ(ListAreaOf(80, 25).rows, 14);
  EXPECT_EQ(LastScroll(view, 80, 25), 26);
  EXPECT_EQ(LastScroll(view, 80, 50), 1);
  EXPECT_EQ(LastScroll(view, 80, 60), 0);
  view.scroll = 99;  // drawn at the last place it can be
  CellGrid grid(80, 25);
  DrawStatusScreen(grid, view);
  EXPECT_EQ(grid.RowText(10).substr(3, 7), "line 27");
  EXPECT_EQ(grid.RowText(23).substr(3, 7), "line 40");
}

// A MOD's text comes from the library read as ISO 8859-1; one with code page 437
// shades, blocks or frames in it is read as the bytes it was written in, any
// other is kept (its letters are letters).
TEST(PlayerGrid, AmigaTextIsReadAsWritten) {
  const std::pair<const char*, const char*> cases[] = {
      {"M\xC3\xBCller \xC3\xA4\xC3\x9F", "M\xC3\xBCller \xC3\xA4\xC3\x9F"},  // Müller äß
      {"\xC3\x9B\xC2\xB2\xC2\xB1\xC2\xB0 art",
       "\xE2\x96\x88\xE2\x96\x93\xE2\x96\x92\xE2\x96\x91 art"},  // Û²±° is █▓▒░
      {"\xC2\xB3 \xC3\x84", "\xE2\x94\x82 \xE2\x94\x80"},        // ³ Ä is │ ─
      {"plain ascii", "plain ascii"},
      {"\xC2\xBA\xEF\xBF\xBD", "\xE2\x95\x91\xEF\xBF\xBD"},  // a lost byte stays lost
  };
  for (const auto& [utf8, shown] : cases) EXPECT_EQ(AmigaTextAsWritten(utf8), shown) << utf8;
  EXPECT_TRUE(AmigaTextFormat("mod"));
  EXPECT_FALSE(AmigaTextFormat("s3m"));
  EXPECT_FALSE(AmigaTextFormat("it"));
}

TEST(PlayerGrid, ModuleTextInCodePage437) {
  EXPECT_EQ(Utf8ToCp437("caf\xC3\xA9 \xE2\x94\x80 \xF0\x9F\x8E\xB5", ' '), "caf\x82 \xC4 ?");
  EXPECT_EQ(Utf8ToCp437("a\tb\x7f", ' '), "a b ");
}

}  // namespace
}  // namespace quelt::player
