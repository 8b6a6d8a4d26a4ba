// A storm of random keys through the whole shell on the in-memory machine.
//
// For each seed a long, deterministic stream of keys (the keys the shell acts on
// and others) goes through RunShell in a scratch directory of about thirty
// files, one key at a time: the shell is given the next key only when it waits
// for one, and the checks below run at every such wait. A quit starts the shell
// again. The checks:
//  - the cursor is on the screen (writes outside ScreenMemory are left to the
//    sanitizer build, which runs this test too);
//  - whenever the browser waits, the screen is exactly the main screen: the
//    static regions as at the first wait, the window showing consecutive entries
//    of the list with the bar on the highlighted one, empty rows below the list,
//    the counts, the clock and the path line; and TaggedCount equals the marks of
//    the list;
//  - every dialog gave the screen back: at the browser's next wait the screen
//    differs from the one before the key only where that key changes it (the
//    marks and count for Space, F4 and F5; the window for Up, Down, PgUp, PgDn,
//    Home, End, letters and digits; nothing for F1, F6 without a deletion, F7,
//    F8, Enter, a refused Esc and the keys the browser ignores);
//  - no file disappeared without a Yes to "Kill file?" for it, or a No to
//    "Confirm each file?" for the files tagged then, read from the screen and the
//    selector's highlight when the key was given;
//  - the programs run are those the key asks for: after Enter, DMP through the
//    interpreter in WorkDir for files to be played, in list order; after F7 the
//    interpreter; after any other key none;
//  - the shell keeps answering: every key is taken, the virtual clock does not
//    run away between two keys, and after a quit the shell is back in StartDir.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "actions/work_dir.h"
#include "dos/dos.h"
#include "filelist/file_list.h"
#include "filelist/scan_directory.h"
#include "machine/console.h"
#include "shell/browse_wait_observer.h"
#include "shell/browser.h"
#include "shell/shell_loop.h"
#include "state/globals.h"
#include "status/title_line.h"
#include "support/actions_fixture.h"
#include "support/shell_fixture.h"
#include "support/test_machine.h"

namespace quelt {
namespace {

namespace fs = std::filesystem;
namespace key = testing::key;
using testing::AttrAt;
using testing::CharAt;
using testing::RowText;
using testing::ScreenBytes;
using testing::ScriptExhausted;
using testing::TextAt;

// Ends a storm at its first fault (the fault itself is reported with ADD_FAILURE).
struct StormFault : std::runtime_error {
  StormFault() : std::runtime_error("storm fault") {}
};

// The test machine with a watch on the time and the waits between two keys: a
// shell that stops taking keys ends the storm instead of hanging it.
class StormMachine : public testing::TestMachine {
 public:
  void WaitForKey(uint64_t deadline_us) override {
    TestMachine::WaitForKey(deadline_us);
    Watch();
  }
  void SleepUntil(uint64_t deadline_us) override {
    TestMachine::SleepUntil(deadline_us);
    Watch();
  }
  void Answered() {
    last_answer_ms_ = NowMs();
    waits_ = 0;
  }

 private:
  void Watch() {
    // A whole play queue of thirty files takes about two minutes.
    if (NowMs() - last_answer_ms_ > 30 * 60 * 1000 || ++waits_ > 2'000'000)
      throw std::runtime_error("the shell stopped taking keys");
  }
  uint64_t last_answer_ms_ = 0;
  uint64_t waits_ = 0;
};

// Stand-ins for a key drawn from a group.
constexpr uint16_t kAnyLetter = 0xFFF1, kAnyDigit = 0xFFF2, kAnyPunctuation = 0xFFF3;

struct WeightedKey {
  uint16_t word;
  int weight;
};

constexpr WeightedKey kKeys[] = {
    {key::Enter, 9}, {key::Esc, 5},  {key::Space, 10}, {key::Up, 8},   {key::Down, 10},
    {key::F1, 2},    {key::F2, 2},   {key::F3, 2},     {key::F4, 3},   {key::F5, 2},
    {key::F6, 4},    {key::F7, 1},   {key::F8, 2},     {key::Left, 7}, {key::Right, 7},
    {key::Home, 2},  {key::End, 2},  {key::Ins, 2},    {key::Del, 2},  {key::Backspace, 3},
    {key::Tab, 2},   {key::AltD, 1}, {kAnyLetter, 9},  {kAnyDigit, 3}, {kAnyPunctuation, 2},
    {key::F9, 1},    {key::F10, 1},  {key::PgUp, 1},   {key::PgDn, 1}, {key::CtrlBreak, 1},
};

std::string KeyName(uint16_t word) {
  switch (word) {
    case key::Enter:
      return "Enter";
    case key::Esc:
      return "Esc";
    case key::Space:
      return "Space";
    case key::Up:
      return "Up";
    case key::Down:
      return "Down";
    case key::Left:
      return "Left";
    case key::Right:
      return "Right";
    case key::Home:
      return "Home";
    case key::End:
      return "End";
    case key::Ins:
      return "Ins";
    case key::Del:
      return "Del";
    case key::Backspace:
      return "Backspace";
    case key::Tab:
      return "Tab";
    case key::AltD:
      return "Alt+D";
    case key::PgUp:
      return "PgUp";
    case key::PgDn:
      return "PgDn";
    case key::CtrlBreak:
      return "Ctrl+Break";
    default:
      break;
  }
  if (word >= key::F1 && word <= key::F10 && (word & 0xFF) == 0)
    return "F" + std::to_string((word >> 8) - 0x3A);
  return std::string("'") + static_cast<char>(word & 0xFF) + "'";
}

// What a key typed while the browser waits may change on the main screen.
enum class Change { kNothing, kMarks, kWindow, kAnything };

Change ChangeOf(uint16_t word) {
  switch (word) {
    case key::Space:
    case key::F4:
    case key::F5:
      return Change::kMarks;
    case key::Up:
    case key::Down:
    case key::PgUp:
    case key::PgDn:
    case key::Home:
    case key::End:
      return Change::kWindow;
    case key::F2:
    case key::F3:
      return Change::kAnything;
    default: {
      // A letter or digit moves the bar to a name typed; F6 is told apart by
      // whether a file went.
      const char ch = static_cast<char>(bios_key::CharacterOf(word));
      const bool name_key =
          (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
      return name_key ? Change::kWindow : Change::kNothing;
    }
  }
}

constexpr int kListRows = 18;
constexpr int kListFirstRow = 6;

bool InListPanel(int column, int row) {
  return row >= kListFirstRow && row < kListFirstRow + kListRows && column >= 3 && column <= 51;
}
bool InCountFields(int column, int row) {
  return (row == 20 && column >= 65 && column <= 69) || (row == 21 && column >= 66 && column <= 70);
}
bool InClockFields(int column, int row) {
  return (row == 22 && column >= 64 && column <= 72) || (row == 23 && column >= 64 && column <= 71);
}

std::string TwoDigits(int value) {
  return {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

std::string Trimmed(std::string text) {
  size_t end = text.find_last_not_of(' ');
  text.resize(end == std::string::npos ? 0 : end + 1);
  size_t start = text.find_first_not_of(' ');
  return start == std::string::npos ? std::string() : text.substr(start);
}

// The fixture: about thirty files of the kinds a module folder holds, with
// names that are their own DOS names, names in small letters and long names that
// get aliases; a read-only file; a folder beside them.
const std::vector<std::string> kFixtureFiles = {
    "STORM/ACID.MOD",
    "STORM/BASS.S3M",
    "STORM/CHIP.XM",
    "STORM/DUNE.IT",
    "STORM/ECHO.MOD",
    "STORM/FLUX.MOD",
    "STORM/GLOW.S3M",
    "STORM/HAZE.XM",
    "STORM/IRON.IT",
    "STORM/JAZZ.MOD",
    "STORM/KRAFT.MOD",
    "STORM/LUNA.S3M",
    "STORM/MOON.XM",
    "STORM/NOVA.IT",
    "STORM/ORBIT.MOD",
    "STORM/PULSE.MOD",
    "STORM/QUAKE.S3M",
    "STORM/RAIN.XM",
    "STORM/SKY.IT",
    "STORM/TIDE.MOD",
    "STORM/lower.mod",
    "STORM/small.xm",
    "STORM/long module name.mod",
    "STORM/long module two.mod",
    "STORM/another long one.s3m",
    "STORM/README.TXT",
    "STORM/NOEXT",
    "STORM/X.Y",
    "STORM/ZED.MOD",
    "STORM/SUB/INNER.MOD",
    "STORM/SUB/DEEPER.XM",
    "OUTSIDE.MOD",
    // Names a DOS listing cannot show as they are: escape sequences and
    // control characters, shell syntax, names differing only in case, the
    // longest name the host allows.
    "STORM/esc\x1b[31mred.mod",
    "STORM/tab\there.xm",
    "STORM/semi;rm -rf.mod",
    "STORM/Case.mod",
    "STORM/CASE.MOD",
    "STORM/" + std::string(251, 'n') + ".mod",
};
constexpr const char* kReadOnlyFile = "STORM/FLUX.MOD";

class Storm {
 public:
  Storm(uint32_t seed, int keys) : seed_(seed), budget_(keys), rng_(seed) {
    disk_.MakeDir("STORM/SUB");
    MakeFixtureFiles();
    disk_.MakeFile("STORM/QUELT.CFG", 61);
    disk_.Enter("STORM");
    ConfigDir = PlayerDir = "H:\\STORM";  // the program's folder is the start directory
    machine_.environment["COMSPEC"] = "C:\\COMMAND.COM";
    known_files_ = FilesNow();
    current_ = this;
    OnBrowseWait = [](const FileList& list, uint8_t index, uint8_t bar_row) {
      current_->BrowserWaits(list, index, bar_row);
    };
    machine_.on_script_exhausted = [this](testing::TestMachine&) { NextKey(); };
  }
  ~Storm() {
    OnBrowseWait = nullptr;
    machine_.on_script_exhausted = nullptr;
    current_ = nullptr;
  }

  void Run() {
    try {
      for (;;) {
        ++runs_;
        EXPECT_EQ(RunShell(), 0);
        // Shut-down is back in the directory the shell was started from.
        if (GetCurrentDir() != StartDir) Fault("after a quit the shell is not in StartDir");
      }
    } catch (const ScriptExhausted&) {
      // Every key was given.
    } catch (const StormFault&) {
      return;
    } catch (const std::exception& e) {
      Fault(e.what());
      return;
    }
    EXPECT_EQ(typed_, budget_) << "seed " << seed_;
  }

  int Runs() const { return runs_; }
  int Children() const { return children_ + static_cast<int>(machine_.children.size()); }
  int DirectoriesListed() const { return static_cast<int>(directories_.size()); }
  int BrowserWaitsSeen() const { return browser_waits_; }
  int Deletions() const { return deletions_; }
  int KillDialogs() const { return kill_dialogs_; }

 private:
  // --- the key stream -------------------------------------------------------------

  uint16_t DrawKey() {
    int total = 0;
    for (const WeightedKey& k : kKeys) total += k.weight;
    int pick = std::uniform_int_distribution<int>(0, total - 1)(rng_);
    uint16_t word = 0;
    for (const WeightedKey& k : kKeys) {
      if (pick < k.weight) {
        word = k.word;
        break;
      }
      pick -= k.weight;
    }
    if (word == kAnyLetter) {
      static constexpr char kLetters[] = "CQSYNcqsynABDEFGHIJKLMOPRTUVWXZabdefghijklmoprtuvwxz";
      return key::Char(static_cast<uint8_t>(kLetters[rng_() % (sizeof kLetters - 1)]));
    }
    if (word == kAnyDigit) return key::Char(static_cast<uint8_t>('0' + rng_() % 10));
    if (word == kAnyPunctuation) {
      static constexpr char kPunctuation[] = ".*?\\:-_!";
      return key::Char(static_cast<uint8_t>(kPunctuation[rng_() % (sizeof kPunctuation - 1)]));
    }
    return word;
  }

  // Called whenever the shell waits for a key and none is left: checks, then
  // gives the next key.
  void NextKey() {
    if (typed_ >= budget_) throw ScriptExhausted();
    CheckCursor();
    CheckDeletions();
    if (browser_waiting_) CheckClock();

    if (plan_.empty()) PlanEdit();
    uint16_t word = DrawKey();
    if (!plan_.empty()) {
      word = plan_.front();
      plan_.pop_front();
    }
    // Deleting is tried only inside the scratch disk (drive H:): other places of
    // the machine's file system are not the storm's to delete from.
    while (browser_waiting_ && word == key::F6 && !WorkDir.starts_with("H:")) word = DrawKey();
    NoteConfirmation(word);
    if (browser_waiting_) {
      before_key_ = testing::CopyScreen();
      browser_key_ = word;
      key_run_ = runs_;
      deleted_since_key_ = false;
      countdown_keys_typed_ = false;
      if (word == key::F6) {
        ++kill_dialogs_;
        tagged_at_kill_.clear();
        for (int i = 1; i <= list_->Count; ++i)
          if (IsTagged(list_->Entry(i)))
            if (auto host = HostPathOf(EntryFileName(list_->Entry(i))))
              tagged_at_kill_.insert(*host);
      }
      // What the key may run: the queue plays the tagged files in list order,
      // or the highlighted one when none is tagged; F7 runs the interpreter.
      to_play_.clear();
      if (word == key::Enter && list_->Count > 0) {
        for (int i = 1; i <= list_->Count; ++i)
          if (TaggedCount > 0 ? IsTagged(list_->Entry(i)) : i == index_)
            to_play_.push_back(EntryFileName(list_->Entry(i)));
        TypeAheadForCountdown();
      }
      browser_waiting_ = false;
    }
    Remember(word);
    machine_.Type({word});
    machine_.Answered();
  }

  // Random keys seldom spell a directory or a mask that exists: now and then
  // the field of the F2 or F3 dialog is cleared and such a text typed, one key
  // a wait like every other key.
  void PlanEdit() {
    if (browser_waiting_ || AttrAt(1, 25) == 0x4F || rng_() % 2 != 0) return;
    static const char* const kDirectories[] = {"H:\\STORM", "H:\\STORM\\SUB", "H:\\",   "SUB",
                                               "..",        "H:\\NOWHERE",    "\\STORM"};
    static const char* const kMasks[] = {"*.MOD",   "*.*",   "*.XM",     "A*.*",
                                         "?????.*", "*.ZZZ", "BAD:MASK", "*"};
    const char* text = nullptr;
    if (TextAt(19, 16, 12) == "F2 Directory") text = kDirectories[rng_() % std::size(kDirectories)];
    if (TextAt(23, 16, 12) == "F3 File mask") text = kMasks[rng_() % std::size(kMasks)];
    if (text == nullptr) return;
    plan_.push_back(key::AltD);
    for (const char* c = text; *c; ++c) plan_.push_back(key::Char(static_cast<uint8_t>(*c)));
    plan_.push_back(key::Enter);
  }

  // The countdown before each file reads keys typed while it runs, without
  // waiting for them: a few are typed ahead at later times. They are letters
  // the browser ignores, should they arrive after the queue.
  void TypeAheadForCountdown() {
    static constexpr char kCountdownKeys[] = "CQSCcqsx7";
    const int count = static_cast<int>(rng_() % 4);
    uint64_t at = machine_.NowMs();
    for (int k = 0; k < count && typed_ < budget_ - 1; ++k) {
      at += 200 + rng_() % 4000;
      const uint16_t word =
          key::Char(static_cast<uint8_t>(kCountdownKeys[rng_() % (sizeof kCountdownKeys - 1)]));
      machine_.TypeAt(at, word);
      Remember(word);
      countdown_keys_typed_ = true;
    }
  }

  void Remember(uint16_t word) {
    ++typed_;
    recent_.push_back(KeyName(word));
    if (recent_.size() > 16) recent_.erase(recent_.begin());
  }

  // --- deletions --------------------------------------------------------------------

  std::set<std::string> FilesNow() const {
    std::set<std::string> files;
    std::error_code ignored;
    for (auto& entry : fs::recursive_directory_iterator(disk_.Root(), ignored))
      if (entry.is_regular_file(ignored)) files.insert(entry.path().string());
    return files;
  }

  void MakeFixtureFiles() {
    for (const std::string& name : kFixtureFiles) {
      if (fs::exists(disk_.Host(name))) continue;
      disk_.MakeFile(name, 100 + name.size() * 37, 2020, 1 + name.size() % 12,
                     1 + name.size() % 28);
    }
    fs::permissions(disk_.Host(kReadOnlyFile), fs::perms::owner_read | fs::perms::group_read);
  }

  // The key about to be given, read against the question on the screen: Enter
  // on " Yes " of "Kill file?" allows that file to go; Enter on " No " of
  // "Confirm each file?" allows every file tagged when F6 was pressed to go.
  // A file that could not be deleted is reported on row 25 with a wait for any
  // key, while the question stays on the screen: after a Yes the next wait is
  // that report when the file is still there, and after the No every wait is.
  void NoteConfirmation(uint16_t word) {
    if (browser_waiting_) return;
    bool report = deleting_all_;
    if (yes_for_) {
      report = fs::exists(*yes_for_);
      yes_for_.reset();
    }
    if (report || word != key::Enter) return;
    if (TextAt(30, 18, 10) == "Kill file?" && AttrAt(41, 18) == 0x3F) {
      const std::string name = Trimmed(TextAt(23, 16, 34));
      if (auto host = HostPathOf(name)) {
        allowed_.insert(*host);
        yes_for_ = *host;
      }
    }
    if (TextAt(26, 18, 18) == "Confirm each file?" && AttrAt(50, 18) == 0x3F) {
      allowed_.insert(tagged_at_kill_.begin(), tagged_at_kill_.end());
      deleting_all_ = true;
    }
  }

  void CheckDeletions() {
    std::set<std::string> now = FilesNow();
    for (const std::string& file : known_files_) {
      if (now.count(file)) continue;
      ++deletions_;
      deleted_since_key_ = true;
      if (!allowed_.count(file)) Fault("file deleted without a Yes for it: " + file);
    }
    known_files_ = std::move(now);
  }

  // --- checks at the browser's waits --------------------------------------------------

  void BrowserWaits(const FileList& list, uint8_t index, uint8_t bar_row) {
    ++browser_waits_;
    CheckCursor();
    CheckDeletions();
    allowed_.clear();  // a kill dialog is over
    yes_for_.reset();
    deleting_all_ = false;
    CheckMainScreen(list, index, bar_row);
    CheckScreenGivenBack(list);
    // Deleted files come back now and then, so that the storm keeps a list.
    int left = 0;
    for (const std::string& name : kFixtureFiles)
      if (name.starts_with("STORM/") && fs::exists(disk_.Host(name))) ++left;
    if (left < 10) {
      MakeFixtureFiles();
      known_files_ = FilesNow();
    }
    browser_waiting_ = true;
    list_ = &list;
    index_ = index;
    directories_.insert(WorkDir + "\\" + FileMask);
    CheckChildren();
    children_ += static_cast<int>(machine_.children.size());
    machine_.children.clear();
  }

  void CheckMainScreen(const FileList& list, uint8_t index, uint8_t bar_row) {
    int marks = 0;
    for (int i = 1; i <= list.Count; ++i) marks += IsTagged(list.Entry(i)) ? 1 : 0;
    if (marks != TaggedCount)
      Fault("TaggedCount is " + std::to_string(TaggedCount) + " but the list holds " +
            std::to_string(marks) + " marks");

    // The static regions, as at the first wait of the storm.
    if (!reference_) {
      reference_ = testing::CopyScreen();
      if (TextAt(1, 1, 80) != TitleLine()) Fault("the first browser wait shows no title line");
    }
    for (int row = 1; row <= 24; ++row)
      for (int column = 1; column <= 80; ++column) {
        if (InListPanel(column, row) || InCountFields(column, row) || InClockFields(column, row))
          continue;
        const int at = CellOffset(column, row);
        if (ScreenMemory[at] != (*reference_)[at] || ScreenMemory[at + 1] != (*reference_)[at + 1])
          Fault("the main screen is not intact at (" + std::to_string(column) + ", " +
                std::to_string(row) + ")");
      }

    ExpectField(65, 20, list.Count);
    ExpectField(66, 21, TaggedCount);

    // Row 25: the path line, cut at column 80.
    std::string path = " Current working path is " + WorkDir + "\\" + FileMask;
    path.resize(80, ' ');
    if (RowText(25) != path) Fault("row 25 is not the path line");
    for (int column = 1; column <= 80; ++column)
      if (AttrAt(column, 25) != 0x3F) Fault("the path line is not in 0x3F");

    // The window: consecutive entries, the bar on the highlighted one, empty rows below.
    int shown = 0;
    if (list.Count > 0) {
      shown = list.VisibleRows;
      const int top = index - bar_row + 1;
      if (shown != std::min<int>(list.Count, kListRows) || bar_row < 1 || bar_row > shown ||
          index < 1 || index > list.Count || top < 1 || top + shown - 1 > list.Count)
        Fault("the browser state is out of range: entry " + std::to_string(index) + ", bar row " +
              std::to_string(bar_row) + ", " + std::to_string(shown) + " rows of " +
              std::to_string(list.Count));
      for (int r = 1; r <= shown; ++r) {
        const ListEntry& entry = list.Entry(top + r - 1);
        const uint8_t attr = r == bar_row ? list.HighlightAttr : list.NormalAttr;
        const int row = list.TopRow + r - 1;
        if (entry.size() != kDisplayLineLength) Fault("a display line is not 48 characters");
        for (size_t c = 0; c < entry.size(); ++c) {
          const int column = list.Column + static_cast<int>(c);
          if (CharAt(column, row) != static_cast<uint8_t>(entry[c]) || AttrAt(column, row) != attr)
            Fault("window row " + std::to_string(r) + " does not show entry " +
                  std::to_string(top + r - 1) + " in its colours");
        }
        const bool panel = CharAt(3, row) == 0xDB && AttrAt(3, row) == 0x01;
        const bool blank = CharAt(3, row) == ' ' && AttrAt(3, row) == 0x10;
        if (!panel && !blank) Fault("stray cell left of window row " + std::to_string(r));
      }
    }
    for (int row = kListFirstRow + shown; row < kListFirstRow + kListRows; ++row)
      for (int column = 3; column <= 51; ++column)
        if (CharAt(column, row) != ' ' || AttrAt(column, row) != 0x10)
          Fault("row " + std::to_string(row) + " below the list is not empty");
  }

  // A count: the number and two spaces in 0x1F; no digit after them.
  void ExpectField(int column, int row, int value) {
    const std::string text = std::to_string(value) + "  ";
    if (TextAt(column, row, static_cast<int>(text.size())) != text)
      Fault("the count at row " + std::to_string(row) + " does not read " + std::to_string(value));
    for (int c = column; c < column + static_cast<int>(text.size()); ++c)
      if (AttrAt(c, row) != 0x1F) Fault("a count is not in 0x1F");
    for (int c = column + static_cast<int>(text.size()); c <= column + 4; ++c)
      if (CharAt(c, row) >= '0' && CharAt(c, row) <= '9') Fault("a stale digit after a count");
  }

  // Compared with the screen before the last key the browser was given, only
  // the cells that key changes may differ.
  void CheckScreenGivenBack(const FileList& list) {
    if (!before_key_ || key_run_ != runs_) return;  // a new run of the shell
    Change allowed = ChangeOf(browser_key_);
    if (browser_key_ == key::F6 && deleted_since_key_) allowed = Change::kAnything;
    // Keys typed ahead for the countdown that come once the queue is over reach
    // the browser, where a letter or digit moves the bar.
    if (browser_key_ == key::Enter && countdown_keys_typed_) allowed = Change::kWindow;
    if (allowed == Change::kAnything) return;
    for (int row = 1; row <= 25; ++row)
      for (int column = 1; column <= 80; ++column) {
        if (InClockFields(column, row)) continue;
        const bool mark_cell =
            column == list.Column + 6 && row >= list.TopRow && row < list.TopRow + kListRows;
        if (allowed == Change::kMarks && (mark_cell || (row == 21 && InCountFields(column, row))))
          continue;
        if (allowed == Change::kWindow && InListPanel(column, row)) continue;
        const int at = CellOffset(column, row);
        if (ScreenMemory[at] != (*before_key_)[at] ||
            ScreenMemory[at + 1] != (*before_key_)[at + 1])
          Fault("after " + KeyName(browser_key_) + " the screen was not given back at (" +
                std::to_string(column) + ", " + std::to_string(row) + ")");
      }
  }

  // The programs run since the browser's last key: for Enter, DMP through the
  // interpreter in WorkDir for files that were to be played, in list order (the
  // countdown may skip some); for F7 the interpreter alone; for any other key none.
  void CheckChildren() {
    const std::vector<ChildRun>& runs = machine_.children;
    if (runs.empty()) return;
    if (browser_key_ == key::F7) {
      if (runs.size() != 1 || runs[0].program != "C:\\COMMAND.COM" || !runs[0].tail.empty())
        Fault("F7 ran something else than the command interpreter");
      return;
    }
    if (browser_key_ != key::Enter) Fault("a program ran after " + KeyName(browser_key_));
    // The player: the DMP in the program's folder, or without one the dmp beside
    // this program.
    std::string dmp = PlayerDir;
    if (dmp.back() != '\\') dmp += '\\';
    dmp += "DMP";
    if (!HostPathOf(dmp)) dmp = DosPathOf(QUELT_BUILD_DIR "/dmp").value_or("(no player)");
    dmp = "/C " + dmp + " ";
    size_t next = 0;
    for (const ChildRun& run : runs) {
      if (run.program != "C:\\COMMAND.COM" || !run.tail.starts_with(dmp))
        Fault("the queue ran " + run.program + " " + run.tail);
      if (run.directory != DirectoryPath(WorkDir)) Fault("the queue played in " + run.directory);
      while (next < to_play_.size() && !run.tail.ends_with(" " + to_play_[next])) ++next;
      if (next == to_play_.size()) Fault("the queue played a file out of turn: " + run.tail);
      ++next;
    }
  }

  // While the browser waits, the status panel shows the time and date of now.
  void CheckClock() {
    const LocalDateTime now = machine_.Now();
    const std::string time =
        TwoDigits(now.hour) + ":" + TwoDigits(now.minute) + ":" + TwoDigits(now.second);
    const std::string date =
        TwoDigits(now.month) + "/" + TwoDigits(now.day) + "/" + TwoDigits(now.year % 100) + " ";
    if (TextAt(64, 23, 8) != time) Fault("the clock does not show " + time);
    if (TextAt(64, 22, static_cast<int>(date.size())) != date)
      Fault("the date does not show " + date);
  }

  void CheckCursor() {
    if (CursorColumn() < 1 || CursorColumn() > kScreenColumns || CursorRow() < 1 ||
        CursorRow() > kScreenRows)
      Fault("the cursor is off the screen");
  }

  [[noreturn]] void Fault(const std::string& what) {
    std::ostringstream out;
    out << "seed " << seed_ << ", key " << typed_ << ", run " << runs_ << ": " << what
        << "\nlast keys:";
    for (const std::string& name : recent_) out << ' ' << name;
    out << "\nWorkDir " << WorkDir << ", FileMask " << FileMask << "\nscreen:\n";
    for (int row = 1; row <= 25; ++row) {
      std::string text = RowText(row);
      for (char& c : text)
        if (static_cast<uint8_t>(c) < 0x20 || static_cast<uint8_t>(c) > 0x7E) c = '#';
      out << text << '\n';
    }
    ADD_FAILURE() << out.str();
    throw StormFault();
  }

  static inline Storm* current_ = nullptr;

  const uint32_t seed_;
  const int budget_;
  std::mt19937 rng_;
  testing::ScratchDisk disk_;
  StormMachine machine_;

  int typed_ = 0;
  int runs_ = 0;
  int browser_waits_ = 0;
  int deletions_ = 0;
  int kill_dialogs_ = 0;
  int children_ = 0;
  std::set<std::string> directories_;
  std::vector<std::string> recent_;

  bool browser_waiting_ = false;
  const FileList* list_ = nullptr;
  uint8_t index_ = 1;
  std::vector<std::string> to_play_;
  std::optional<ScreenBytes> reference_;
  std::optional<ScreenBytes> before_key_;
  uint16_t browser_key_ = 0;
  bool countdown_keys_typed_ = false;  // keys were typed ahead for the last Enter's countdown
  int key_run_ = 0;
  bool deleted_since_key_ = false;

  std::set<std::string> known_files_;
  std::set<std::string> allowed_;
  std::set<std::string> tagged_at_kill_;
  std::optional<std::string> yes_for_;
  std::deque<uint16_t> plan_;
  bool deleting_all_ = false;
};

class StormTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(StormTest, EveryKeyLeavesTheShellSound) {
  Storm storm(GetParam(), 5000);
  storm.Run();
  // The storm went where it should: through several runs, many browser waits
  // and kill dialogs that deleted files.
  EXPECT_GT(storm.Runs(), 1);
  EXPECT_GT(storm.BrowserWaitsSeen(), 500);
  EXPECT_GT(storm.KillDialogs(), 5);
  EXPECT_GT(storm.Deletions(), 0);
  EXPECT_GT(storm.Children(), 0);
  std::cout << "seed " << GetParam() << ": " << storm.Runs() << " runs, "
            << storm.BrowserWaitsSeen() << " browser waits, " << storm.KillDialogs()
            << " kill dialogs, " << storm.Deletions() << " files deleted, " << storm.Children()
            << " child runs, " << storm.DirectoriesListed() << " directory/mask pairs listed\n";
}

// Each of these seeds answers "Confirm each file?" with Esc somewhere in its
// stream, which must delete nothing.
INSTANTIATE_TEST_SUITE_P(Seeds, StormTest, ::testing::Values(1u, 2u, 3u, 4u));

}  // namespace
}  // namespace quelt
