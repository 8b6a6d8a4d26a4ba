/*
 * Prints the facts of each named module as text, one file after another. RunInfo loads a file,
 * sends load errors and notes to stderr, and passes the song's info to InfoText, which builds the
 * whole block as one string before it goes to stdout. A file that fails to load does not stop the
 * ones after it.
 */
#include "player/info_mode.h"

#include <cstdio>

#include "player/player.h"
#include "terminal_link/terminal_text.h"

namespace quelt::player {

namespace {

// "m:ss.mmm", or "h:mm:ss.mmm" from an hour on.
std::string Duration(double seconds) {
  // Written as a negation so that NaN becomes 0 as well as negative lengths.
  if (!(seconds > 0)) seconds = 0;
  // Rounding comes before the split into fields, so 59.9996 gives 60000 and prints as 1:00.000,
  // not 0:60.000.
  const long millis = static_cast<long>(seconds * 1000 + 0.5);
  char buf[48];
  if (millis >= 3600000) {
    std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld.%03ld", millis / 3600000, millis / 60000 % 60,
                  millis / 1000 % 60, millis % 1000);
  } else {
    std::snprintf(buf, sizeof buf, "%ld:%02ld.%03ld", millis / 60000, millis / 1000 % 60,
                  millis % 1000);
  }
  return buf;
}

}  // namespace

std::string InfoText(const std::string& name, const SongInfo& info) {
  std::string out;
  // Module text and file names may hold any byte: controls are shown as text.
  auto line = [&out](const std::string& key, const std::string& value) {
    out += key + ": " + TerminalSafeText(value) + "\n";
  };
  line("file", name == "-" ? "(standard input)" : name);
  line("format", info.format);
  line("tracker", info.tracker);
  line("title", info.title);
  const size_t subsongs = info.subsong_seconds.size();
  line("subsongs", std::to_string(subsongs));
  for (size_t i = 0; i < subsongs; ++i) {
    line(subsongs == 1 ? "duration" : "duration " + std::to_string(i + 1),
         Duration(info.subsong_seconds[i]));
  }
  line("channels", std::to_string(info.channels));
  line("orders", std::to_string(info.orders));
  line("patterns", std::to_string(info.patterns));
  line("instruments", std::to_string(info.instruments));
  line("samples", std::to_string(info.samples));
  // Only the first line is shown; without a line break find_first_of gives npos and substr takes
  // the whole message.
  line("message", info.message.substr(0, info.message.find_first_of("\r\n")));
  return out;
}

int RunInfo(const CommandLine& command) {
  int status = kExitPlayed;
  bool first = true;
  for (const std::string& file : command.files) {
    std::string error;
    std::unique_ptr<Song> song = Song::Load(file, error);
    if (!song) {
      // Flushing stdout first keeps the error after the blocks already printed when both streams
      // share a destination.
      std::fflush(stdout);
      std::fprintf(stderr, "dmp: %s\n", TerminalSafeText(error).c_str());
      // Stays set even if later files load.
      status = kExitBadFile;
      continue;
    }
    if (!song->LoadNote().empty()) {
      std::fflush(stdout);
      std::fprintf(stderr, "dmp: %s\n", TerminalSafeText(song->LoadNote()).c_str());
    }
    // Only printed files clear the flag, so a failed first file leaves no leading blank line.
    if (!first) std::fputs("\n", stdout);
    first = false;
    std::fputs(InfoText(file, song->Info()).c_str(), stdout);
  }
  return status;
}

}  // namespace quelt::player
