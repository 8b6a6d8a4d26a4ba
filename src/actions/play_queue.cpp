// PlayQueue: plays the highlighted file, or every tagged file in list order,
// through DMP, with a four-second countdown screen before each file.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "actions/actions.h"
#include "actions/config_file.h"
#include "actions/message_line.h"
#include "actions/work_dir.h"
#include "base/ascii.h"
#include "dos/dos.h"
#include "dos/environment.h"
#include "dos/run_child.h"
#include "machine/console.h"
#include "machine/cp437.h"
#include "machine/machine.h"
#include "state/globals.h"
#include "status/title_line.h"
#include "tui/keyboard.h"
#include "tui/markup.h"
#include "tui/screen_primitives.h"

namespace quelt {

namespace {

constexpr int kTicks = 16;         // quarter-seconds of a countdown
constexpr unsigned kTickMs = 250;  // length of one tick
// The command line's room on the countdown: from column 17, behind
// "Commandline: ", up to the panel's right frame in column 79.
constexpr size_t kShownCommandLine = 78 - 17 + 1;

// The longest player path that leaves room for the longest options (with " -L"
// added) and the longest name (given as ".\" + name): "/C " + player + " " +
// options + " " + name stays within the command tail RunChild passes on, and
// the countdown shows the player and the name whole, with at least "..." for
// the options between them.
constexpr size_t kMaxNameLength = 12;  // an 8.3 name
constexpr size_t kMaxPlayerPath =
    std::min(kMaxCommandTail - 3 - 1 - (kMaxPlayerOptions + 3) - 1 - (2 + kMaxNameLength),
             kShownCommandLine - 1 - 3 - 1 - (2 + kMaxNameLength));
// A player on a drive of its own ("Q:\DMP", any 8.3 name) always fits, so no
// command line is ever cut and the player is handed the listed name whole.
static_assert(kMaxPlayerPath >= 3 + kMaxNameLength);

// The DOS path of the player: the file named DMP in PlayerDir when there is one
// (DMP.COM, DMP.EXE or DMP.BAT do not count), else the dmp installed beside
// QUELT; none when neither exists. The folder the user plays from is never
// looked in: a DMP that came with the modules is a file like any other. A player
// whose DOS path is too long for a command line is named on a drive of its own.
std::optional<std::string> FindPlayer() {
  if (!PlayerDir.empty()) {
    const std::string in_player_dir = JoinDosPath(PlayerDir, "DMP");
    SearchRec rec;
    FindFirst(in_player_dir, kAttrArchive, rec);
    const bool found = rec.result == kDosOk && rec.name == "DMP";
    rec = SearchRec{};  // ends the search
    const std::optional<std::string> host = found ? HostPathOf(in_player_dir) : std::nullopt;
    if (host) return ProgramDosPath(*host, kMaxPlayerPath);
  }
  const std::optional<std::string> installed = InstalledPlayer();
  return installed ? ProgramDosPath(*installed, kMaxPlayerPath) : std::nullopt;
}

// Neither player exists: row 25 says where DMP was looked for.
void ShowNoPlayer() {
  const std::string program_dir = ProgramDirectory();
  const std::optional<std::string> dos_dir = DosPathOf(program_dir);
  const std::string installed = "no dmp in " + (dos_dir ? *dos_dir : program_dir);
  if (PlayerDir.empty())
    WriteMessageLine(" No player: ", installed);
  else
    WriteMessageLine(" No player: no DMP in ", PlayerDir + ", " + installed);
}

// player + " " + options + " " + name (the player a DOS path such as StartDir +
// "\DMP", a root joined without doubling its backslash). A name that begins with
// '-' would be read as an option; it is given as ".\" + name, which names the
// same file.
std::string BuildCommandLine(const std::string& player, const std::string& options,
                             const std::string& name) {
  std::string line = player + ' ';
  line += options;
  line += ' ';
  if (!name.empty() && name[0] == '-') line += ".\\";
  line += name;
  return line;
}

// One labelled line of the countdown panel: the label in yellow, the value in
// bright white, then a line end. A value that would reach the panel's right
// frame (column 80) ends in "..." before it.
void WriteCountdownField(uint8_t row, std::string_view label, std::string_view value) {
  constexpr size_t kColumn = 4;
  MoveCursor(kColumn, row);
  CurrentAttr = 0x1E;
  WriteText(label);
  CurrentAttr = 0x1F;
  WriteText(ShortenedText(value, static_cast<size_t>(kScreenColumns) - kColumn - label.size()));
  WriteLineEnd();
}

// The command line as the countdown shows it, in at most width characters: whole
// when it fits, else with the end of the options left off and "..." in their
// place, so that the player and the file name always show (a player path of at
// most kMaxPlayerPath characters leaves room for them).
std::string ShownCommandLine(const std::string& player, const std::string& options,
                             const std::string& name, size_t width) {
  const std::string line = BuildCommandLine(player, options, name);
  if (line.size() <= width) return line;
  constexpr std::string_view kCut = "...";
  const std::string after = line.substr(player.size() + 1 + options.size());  // " " + name
  const size_t room = width - player.size() - 1 - kCut.size() - after.size();
  return player + ' ' + options.substr(0, room) + std::string(kCut) + after;
}

void DrawCountdownScreen(const std::string& name, const std::string& command_line) {
  // Rows 9-24 stay blank and messages come on row 25: a shorter terminal leaves
  // off blank rows from the middle of them, so nothing moves when a message comes.
  ScreenSpareRows = SpareRows{16, 17};
  MoveCursor(1, 1);
  CurrentAttr = 0x3F;
  std::string title = TitleLine();
  title.resize(kScreenColumns, ' ');
  WriteText(title);
  DrawBox(1, 2, 80, 8);
  WriteCountdownField(3, "Filename: ", name);
  WriteCountdownField(4, "Commandline: ", command_line);
  MoveCursor(4, 6);
  WriteMarkup(
      "||17Program will resume in ||1D3 ||17seconds defaulted to continue. Valid options are:");
  MoveCursor(4, 7);
  WriteMarkup(
      "||17[||1ES||17]||1Fkip file           ||17[||1EQ||17]||1Fuit playing queue           "
      "||17[||1EC||17]||1Fontinue with queue");
}

// The letter a countdown key stands for: its character upper-cased, or 0 for no
// key. A key without a character (negative KeyCode) is never one of the letters,
// even when the low byte of its value happens to be the code of one.
uint8_t ChoiceOf(KeyCode key) {
  if (key <= 0) return 0;
  return static_cast<uint8_t>(UpperAscii(static_cast<char>(key & 0xFF)));
}

// Shows the digits 3, 2, 1, 0 at (27, 6), a tick each 250 ms, and looks at one
// key per tick. Returns the choice of the last key read: 'C', 'Q' or 'S' end
// the countdown at once; any other key is dropped with everything behind it.
uint8_t RunCountdown() {
  KeyCode last_key = 0;
  FlushKeys();
  for (int tick = 0; tick < kTicks;) {
    CurrentAttr = 0x1D;
    MoveCursor(27, 6);
    if (tick % 4 == 0) WriteChar(static_cast<uint8_t>('0' + 3 - tick / 4));
    Delay(kTickMs);
    ++tick;
    if (KeyWaiting()) last_key = GetKey();
    uint8_t choice = ChoiceOf(last_key);
    if (choice == 'C' || choice == 'Q' || choice == 'S')
      tick = kTicks;
    else
      FlushKeys();
  }
  return ChoiceOf(last_key);
}

// A listed name that no longer stands for the file it was listed for (the file
// was renamed, replaced or removed since) is not played: the player would be
// handed another file, or none.
void ShowNotTheListedFile(const std::string& name) {
  WriteMessageLine(" File changed since it was listed, not played: ", name);
  WaitAnyKey();  // no clock: the countdown screen has no status panel
}

bool IsTheListedFile(const std::string& name, const FileIdentity& listed) {
  if (!listed.Known()) return true;
  return CurrentDirIsWorkDir() && IdentityOf(name) == listed;
}

// A reported line as code page 437 text for the message line: UTF-8 characters
// that the code page has become their codes, anything else (a control character,
// a character it lacks, a byte that is not UTF-8) a '?'.
std::string MessageText(std::string_view text) {
  return Utf8ToCp437(text, '?');
}

// The name the player calls a listed file by: its host name (the player is
// handed the host path), as code page 437 text; empty when it names none now.
std::string HostNameText(const std::string& name) {
  const std::optional<std::string> host = HostPathOf(name);
  if (!host) return {};
  return MessageText(host->substr(host->rfind('/') + 1));
}

// A play that ended in failure is told on row 25 over the countdown screen: the
// line the player (or the command interpreter) last wrote on its error output,
// and its exit status when it wrote none; for an interpreter that could not be
// started, the reason when one is known, else its path. A blank stays before
// the prompt. A line too long for the row shortens the file's name in it (to
// its 8.3 name, else cut), so that the cause shows whole; one still too long
// ends in "...". The queue goes on after a key.
void ShowPlayFailure(const ChildResult& result, const std::string& comspec,
                     const std::string& name) {
  if (result.status < 0)
    WriteInterpreterFailure(comspec, result.report);
  else if (result.report.empty())
    WriteMessageLine(" Play failed, exit status " + std::to_string(result.status));
  else
    WriteReportNamingFile(" Play failed (" + std::to_string(result.status) + "): ",
                          MessageText(result.report), HostNameText(name), name);
  WaitAnyKey();  // no clock: the countdown screen has no status panel
}

}  // namespace

std::optional<std::string> PlayerCommandPath() {
  return FindPlayer();
}

void PlayQueue(FileList list, uint8_t current_index, uint8_t count) {
  // The player is handed bare names, which only name the listed files while the
  // listed directory is the current one (it may have gone away under F7).
  if (!CurrentDirIsWorkDir()) {
    SavedScreen browser = SaveScreen();
    WriteMessageLine(" Not in the listed directory, nothing played: ", WorkDir);
    AcknowledgeMessage();
    RestoreScreen(browser);
    return;
  }
  const std::optional<std::string> player = FindPlayer();
  if (!player) {
    SavedScreen browser = SaveScreen();
    ShowNoPlayer();
    AcknowledgeMessage();
    RestoreScreen(browser);
    return;
  }
  // The list arrives as a private copy: the marks made below stay in it.
  SavedScreen saved = SaveScreen();
  const uint8_t saved_attr = CurrentAttr;
  CurrentAttr = 0x0F;
  ClearScreen();

  std::string options;
  ReadPlayerOptions(options);  // nothing readable: no options
  const int entries = count < kMaxEntries ? count : kMaxEntries;
  if (TaggedCount == 0 && current_index >= 1 && current_index <= entries)
    SetTag(list.Entry(current_index), true);
  if (TaggedCount > 1 && options.find("-L") == std::string::npos) options += " -L";

  bool done = false;
  for (int position = 1; position <= entries && !done; ++position) {
    const ListEntry& entry = list.Entry(position);
    if (!IsTagged(entry)) continue;
    const std::string name = EntryFileName(entry);
    CurrentAttr = 0x00;
    ClearScreen();
    const std::string command_line = BuildCommandLine(*player, options, name);
    DrawCountdownScreen(name, ShownCommandLine(*player, options, name, kShownCommandLine));
    const uint8_t choice = RunCountdown();
    if (choice == 'Q') done = true;
    if (choice == 'Q' || choice == 'S') continue;
    const std::string tail = "/C " + command_line;  // fits: see kMaxPlayerPath
    if (!IsTheListedFile(name, list.Identity(position))) {
      ShowNotTheListedFile(name);
      continue;
    }
    const std::string comspec = GetEnvironmentVariable("COMSPEC");
    const ChildResult result = RunChild(comspec, tail);
    if (result.Failed()) ShowPlayFailure(result, comspec, name);
  }

  CurrentAttr = saved_attr;
  RestoreScreen(saved);
}

}  // namespace quelt
