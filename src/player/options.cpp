/*
 * Turns the argument list into a CommandLine: the action to take, the settings, the files named,
 * and the warnings or the one error to show. ParseCommandLine walks the arguments once, hands
 * options with one hyphen to TakeShortOption and the playing options with two to
 * TakePlayingOption, and both write into the same CommandLine as they go. A bad short option costs
 * a warning and the walk goes on; a bad value of a long one sets kUsageError and ends it. Rules
 * between options wait for CheckPlayingOptions, after the walk, so they hold in whatever order the
 * options stand.
 */
#include "player/options.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "base/ascii.h"

namespace quelt::player {

namespace {

// Nine digits at most, so that whatever passes fits an int (999999999 is below 2^31) and can be
// converted without overflow. A sign, a blank or an empty text fails.
bool AllDigits(std::string_view text) {
  if (text.empty() || text.size() > 9) return false;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
  }
  return true;
}

// Reads the number attached to a value option and keeps it within [low, high],
// with a warning when it had to be moved. Returns false (and warns) when there
// is no number at all.
bool TakeNumber(const std::string& written, std::string_view value, int low, int high, int& out,
                std::vector<std::string>& warnings) {
  // `out` is left as it was here, so the setting keeps its default or what an earlier option gave
  // it. The example in the warning is built from the option's own first two characters and the low
  // limit: "-Sfast" suggests -S8000.
  if (!AllDigits(value)) {
    warnings.push_back("option " + written + " needs a number (like " + written.substr(0, 2) +
                       std::to_string(low) + "); ignored");
    return false;
  }
  // The copy gives atoi the ending null that a string_view does not promise.
  int number = std::atoi(std::string(value).c_str());
  if (number < low || number > high) {
    // The nearer limit is taken and the option still counts: -S4000 warns and plays at 8000.
    int kept = number < low ? low : high;
    warnings.push_back("option " + written + " is out of range " + std::to_string(low) + "-" +
                       std::to_string(high) + "; using " + std::to_string(kept));
    number = kept;
  }
  out = number;
  return true;
}

// One DOS-style option ("-S44100"). `body` is the option without the hyphen.
void TakeShortOption(const std::string& written, CommandLine& line) {
  // Only this copy is in upper case; `written` keeps the user's spelling for the warnings. The
  // first character is dropped unseen, so the caller must have checked that it is the hyphen.
  std::string body = UpperAscii(std::string_view(written).substr(1));
  PlayerSettings& s = line.settings;
  std::vector<std::string>& warnings = line.warnings;
  if (body.empty()) {
    warnings.push_back("empty option '-' ignored");
    return;
  }
  if (body == "H" || body == "?") {
    line.action = CommandAction::kHelp;
    return;
  }
  // Options that would set up a sound card by hand: accepted, with or without
  // a value, and they change nothing here.
  if (body == "GT" || body == "G" || body == "8" || body == "E" || body == "B") return;
  // `body` is not empty from here on, as the check above has returned for a lone hyphen.
  char letter = body[0];
  std::string_view value = std::string_view(body).substr(1);
  switch (letter) {
    case 'C':
    case 'P':
    case 'I':
    case 'D':
    case 'F':
      // What follows these letters is not looked at, so -P220 passes as silently as -P.
      return;
    case 'S':
      TakeNumber(written, value, kMinSampleRate, kMaxSampleRate, s.sample_rate, warnings);
      return;
    case 'A':
      TakeNumber(written, value, 1, kMaxAmplify, s.amplify, warnings);
      return;
    case 'N':
      TakeNumber(written, value, 0, kMaxSeparation, s.separation, warnings);
      return;
    case 'T':
      TakeNumber(written, value, kMinBufferFrames, kMaxBufferFrames, s.buffer_frames, warnings);
      return;
    case 'J':
      TakeNumber(written, value, 1, kMaxSubsong, s.subsong, warnings);
      return;
    case 'Z': {
      // Read into a local first, as a number within 1-999 may still be no screen size: -Z30 is
      // warned about and screen_rows stays as it was.
      int rows = 0;
      if (!TakeNumber(written, value, 1, 999, rows, warnings)) return;
      if (rows == 25 || rows == 50) {
        s.screen_rows = rows;
      } else {
        warnings.push_back("option " + written + ": screen size is 25 or 50; ignored");
      }
      return;
    }
    default:
      break;
  }
  // The flags are compared with the whole body, so letters cannot be run together: -LM sets
  // neither flag and ends as an unknown option.
  bool* flag = nullptr;
  if (body == "L") flag = &s.no_looping;
  if (body == "M") flag = &s.mono;
  if (body == "Q") flag = &s.quality;
  if (body == "X") flag = &s.quiet_screen;
  if (flag != nullptr) {
    *flag = true;
    return;
  }
  warnings.push_back("unknown option " + written + " ignored");
}

// The value of a long option that takes one: after "=" or the next argument.
// False (and the usage error set) when there is none or it is empty.
bool TakeLongValue(const std::vector<std::string>& args, size_t& i, size_t equals,
                   std::string& value, const std::string& need, CommandLine& line) {
  // `i` is the caller's loop index: moving it on here keeps the value from being read again as a
  // file or an option. After an "=" the next argument is never taken, so "--seek=" is an error
  // even with a time behind it.
  if (equals == std::string::npos && i + 1 < args.size()) value = args[++i];
  if (!value.empty()) return true;
  line.action = CommandAction::kUsageError;
  line.error = need;
  return false;
}

// --seek T (`seek`) or --end-time T; false (and the usage error set) for a bad
// time, or an end time of 0.
bool TakeTimeOption(const std::vector<std::string>& args, size_t& i, size_t equals,
                    std::string& value, bool seek, CommandLine& line) {
  const std::string option = seek ? "--seek" : "--end-time";
  const std::string need = option + " needs a time (seconds, m:ss or h:mm:ss, like 90 or 1:30)";
  if (!TakeLongValue(args, i, equals, value, need, line)) return false;
  double& out = seek ? line.settings.seek_seconds : line.settings.end_seconds;
  // A start at 0 is allowed, but an end at 0 is not, since end_seconds uses 0 to mean that no end
  // was given.
  if (ParseTime(value, out) && (seek || out > 0)) return true;
  line.action = CommandAction::kUsageError;
  // Parsing again tells the two failures apart: "--end-time 0:00" reads well and is called no time
  // after the start, while "--end-time abc" does not read and gets the message on the format.
  line.error = !seek && out <= 0 && ParseTime(value, out)
                   ? "--end-time " + value + " is no time after the start"
                   : need + ", not '" + value + "'";
  return false;
}

// The long options of the play beyond --wav: --amiga, --info, --shuffle, --seek
// and --end-time. kNo when `name` is none of them; kFailed (and the usage error set)
// for a bad value.
enum class Taken { kNo, kYes, kFailed };
// `name` must come in upper case and without its "=value". The answer has three cases because the
// caller goes on differently after each: warn of an unknown option, read the next argument, or
// stop.
Taken TakePlayingOption(const std::string& name, const std::vector<std::string>& args, size_t& i,
                        size_t equals, std::string& value, CommandLine& line) {
  if (name == "--AMIGA") {
    line.settings.amiga = true;
  } else if (name == "--INFO") {
    // Taken only from kPlay, so a --help or --version read earlier stands; one read later replaces
    // --info.
    if (line.action == CommandAction::kPlay) line.action = CommandAction::kInfo;
  } else if (name == "--SHUFFLE") {
    line.settings.shuffle = true;
  } else if (name == "--SEEK" || name == "--END-TIME") {
    if (!TakeTimeOption(args, i, equals, value, name == "--SEEK", line)) return Taken::kFailed;
  } else {
    return Taken::kNo;
  }
  return Taken::kYes;
}

// What those options ask once the whole line is read: an end after the start;
// for --info a file at least; a WAV file rendered from one module, and standard
// input ("-") only as the one file played (it is read once, and the keys then
// come from the terminal). False (and the usage error set) when that is not so.
bool CheckPlayingOptions(CommandLine& line) {
  const PlayerSettings& s = line.settings;
  // Returns false so that a check can set the error and leave in a single return statement.
  auto refuse = [&line](std::string error) {
    line.action = CommandAction::kUsageError;
    line.error = std::move(error);
    return false;
  };
  // Leaves before the rules on playing, so --info takes several files, "-" among them, and does
  // not look at the times.
  if (line.action == CommandAction::kInfo)
    return !line.files.empty() || refuse("--info needs a module file (try --help)");
  if (line.action != CommandAction::kPlay) return true;
  // An end of 0 is no limit and passes. Equal times are refused too: --seek 90 with --end-time
  // 1:30 compares 90 with 90.
  if (s.end_seconds > 0 && s.end_seconds <= s.seek_seconds)
    return refuse("--end-time is not after --seek: nothing would play");
  // The rules below concern several files only. No file at all also passes here and is reported by
  // ParseCommandLine afterwards.
  if (line.files.size() < 2) return true;
  const std::string count = std::to_string(line.files.size());
  if (!s.wav_file.empty()) return refuse("--wav renders one module file; " + count + " were given");
  if (std::find(line.files.begin(), line.files.end(), "-") != line.files.end())
    return refuse("- (standard input) plays alone, not as one of " + count + " files");
  return true;
}

}  // namespace

// Works from the left, one part a round, and writes `seconds` only on success, so a refused text
// leaves the caller's value alone.
bool ParseTime(std::string_view text, double& seconds) {
  // Up to three parts split by ':', each of digits; the last may have a fraction.
  double total = 0;
  int parts = 0;
  while (true) {
    const size_t colon = text.find(':');
    std::string_view part = text.substr(0, colon);
    const bool last = colon == std::string_view::npos;
    std::string_view whole = part, fraction;
    // Only the last part is split at a point; in "1.5:30" the point stays in `whole` and fails the
    // digit check. "12." is read as 12, but ".5" is refused, its whole part being empty.
    if (last && part.find('.') != std::string_view::npos) {
      whole = part.substr(0, part.find('.'));
      fraction = part.substr(part.find('.') + 1);
      if (!fraction.empty() && !AllDigits(fraction)) return false;
    }
    // An empty part fails here, which refuses "", ":30" and "1:"; so does a fourth part.
    if (!AllDigits(whole) || ++parts > 3) return false;
    // Read digit by digit: the locale's decimal point is not asked.
    double value = 0, scale = 1;
    // The scale shrinks tenfold before each digit of the fraction is added: ".25" gives 2 * 0.1 +
    // 5 * 0.01. The first part has no upper limit of 60, so "90:00" is 5400 seconds, while "1:90"
    // is refused.
    for (char ch : whole) value = value * 10 + (ch - '0');
    for (char ch : fraction) value += (ch - '0') * (scale /= 10);
    // The minutes and seconds after the first part are under 60.
    if (parts > 1 && value >= 60) return false;
    // Each further part moves the earlier ones up by 60: "1:02:03.5" goes 1, 62, 3723.5.
    total = total * 60 + value;
    if (last) break;
    text.remove_prefix(colon + 1);
  }
  seconds = total;
  return true;
}

// The gain is 2000 * log10(amplify / 31), rounded: 31 gives 0, 62 gives 602 and 255 gives 1830. An
// amplify below 1 counts as 1 (-2983), as the logarithm of 0 has no finite value.
int PlayerSettings::GainMillibel() const {
  int a = amplify < 1 ? 1 : amplify;
  return static_cast<int>(
      std::lround(2000.0 * std::log10(a / static_cast<double>(kNormalAmplify))));
}

// Reads the options in order, a later one replacing the value of an earlier one. A usage error
// returns at once with the rest of the line unread, so the first error is the one reported.
CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  bool options_done = false;
  bool have_file = false;
  // An index rather than a range loop, because options that take the next argument as their value
  // move `i` past it.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!options_done && arg.size() >= 2 && arg[0] == '-' && arg[1] == '-') {
      if (arg == "--") {
        // Everything after "--" is a file, which lets a name that starts with a hyphen be given.
        options_done = true;
        continue;
      }
      std::string name = UpperAscii(arg);
      std::string value;
      size_t equals = arg.find('=');
      if (equals != std::string::npos) {
        // Only the name is put in upper case; the value may be a file name and keeps its case. The
        // split is at the first "=", so "--wav=a=b.wav" names the file "a=b.wav".
        name = UpperAscii(arg.substr(0, equals));
        value = arg.substr(equals + 1);
      }
      if (name == "--HELP") {
        line.action = CommandAction::kHelp;
      } else if (name == "--VERSION") {
        // Help wins over the version whichever of them comes first.
        if (line.action != CommandAction::kHelp) line.action = CommandAction::kVersion;
      } else if (name == "--WAV") {
        if (equals == std::string::npos) {
          if (i + 1 >= args.size()) {
            line.action = CommandAction::kUsageError;
            line.error = "--wav needs a file name";
            return line;
          }
          value = args[++i];
        }
        // Catches both "--wav=" and an empty next argument. An empty wav_file means playing on the
        // device, so it must not be stored from here.
        if (value.empty()) {
          line.action = CommandAction::kUsageError;
          line.error = "--wav needs a file name";
          return line;
        }
        line.settings.wav_file = value;
      } else if (const Taken taken = TakePlayingOption(name, args, i, equals, value, line);
                 taken != Taken::kNo) {
        if (taken == Taken::kFailed) return line;
      } else {
        line.warnings.push_back("unknown option " + arg + " ignored");
      }
      continue;
    }
    // "-" alone names standard input as the file.
    const bool standard_input = arg == "-";
    // Of the arguments that start with a slash only "/?" is an option; the others, such as
    // absolute paths, go on to be files.
    if (!options_done && !standard_input && arg.size() >= 1 && (arg[0] == '-' || arg == "/?")) {
      if (arg == "/?") {
        line.action = CommandAction::kHelp;
      } else {
        TakeShortOption(arg, line);
      }
      continue;
    }
    line.files.push_back(arg);
    // `file` keeps the first name, while `files` takes each of them.
    if (have_file) continue;
    line.file = arg;
    have_file = true;
  }
  if (!CheckPlayingOptions(line)) return line;
  // Asked last and only for playing: help and version need no file, and --info has had its own
  // check.
  if (line.action == CommandAction::kPlay && !have_file) {
    line.action = CommandAction::kUsageError;
    line.error = "no module file given (try --help)";
  }
  return line;
}

// The literals are joined by the compiler, so each of the three macros must be defined as a string
// literal.
std::string VersionText() {
  return "dmp " QUELT_VERSION "\n" QUELT_COPYRIGHT "\n" QUELT_LICENCE "\n";
}

// The limits and defaults in this text are written out by hand, so a change to the constants in
// options.h has to be made here too.
std::string HelpText() {
  return "Usage: dmp [options] file...\n"
         "       dmp --info file...\n"
         "Plays module files (MOD, S3M, XM, IT, MTM, 669, STM, FAR, ULT, MED, OKT and every\n"
         "other format libopenmpt reads) on the sound device, one after the other, with a\n"
         "status screen. A file that cannot be played is reported and passed over.\n"
         "A packed module is unpacked first (up to 64 MiB): a zip archive (.mdz, .s3z, .xmz,\n"
         "  .itz, .zip; its first module plays) or a gzip, bzip2 or xz file (.gz, .bz2, .xz).\n"
         "Options take their values attached (-S44100) and may be written in either case.\n"
         "A file named - is read from standard input (up to 64 MiB, packed or not).\n"
         "\n"
         "  -Sxxx   Sampling rate in Hz, 8000-192000 (default 44100)\n"
         "  -M      Mono output\n"
         "  -Q      Quality mode: 8-tap windowed-sinc interpolation (default: 4-tap cubic)\n"
         "  -Axx    Amplify by xx/31: 31 is normal, 62 is +6 dB, 1-255\n"
         "  -Nxx    Default panning: stereo separation in percent, 0 (mono) - 200 (default 100)\n"
         "  -L      No looping: stop at the end of the song (without -L the song repeats\n"
         "          until it is stopped)\n"
         "  -X      Quiet screen mode: no status screen; the keys still work\n"
         "  -Txxxx  Buffer size of the sound device in sample frames, 256-32768 (default 2048)\n"
         "  -Zxx    Screen size: 25 or 50 rows for the status screen (as far as the\n"
         "          terminal has them)\n"
         "  -Jxx    Play subsong xx alone (1 is the first); without -J every subsong of\n"
         "          the module plays, one after the other\n"
         "  -C -P -I -D -8 -G -GT -E -F -B\n"
         "          Sound-card set-up by hand (device, port, interrupt,\n"
         "          DMA, 8-bit, GUS, extended tempos, digital effect, EMS): accepted and\n"
         "          ignored; the sound goes to the system's sound server (or SDL2's audio)\n"
         "\n"
         "  --wav FILE  Render one module file to a 16-bit WAV file instead of the sound\n"
         "              device. The song is rendered once to its end, with or without -L.\n"
         "  --shuffle     Play the files in a random order, each once\n"
         "  --amiga       The Amiga's sound (its resampler and filter) for the Amiga's\n"
         "                formats (MOD and its kin), in place of the interpolation\n"
         "  --info FILE...  Print what each file holds (format, tracker, title, the length of\n"
         "                each subsong, the counts, the message's first line), one key: value\n"
         "                a line, without playing; status 1 if a file cannot be read\n"
         "  --seek T      Start at time T of the song (seconds, m:ss or h:mm:ss: 90,\n"
         "                1:30, 1:02:03.5); without -J the subsongs count one after the other\n"
         "  --end-time T  Stop at time T of the song (also with --wav, and when it loops)\n"
         "  --help      Show this help\n"
         "  --version   Show the version\n"
         "\n"
         "Keys while playing: Esc or Q stop, Space pause, Left/Right previous/next order,\n"
         "Up/Down (or PgUp/PgDn) previous/next subsong, , and . back/forward 5 s, < and >\n"
         "back/forward 30 s, +/- volume, n/p next/previous file (p on the first file\n"
         "starts it again, n on the last ends as the last file's end does), Ctrl+C stop,\n"
         "F1 (or ? or h) the help of every key; any key goes back from it. Tab: the next\n"
         "view (channels, pattern, samples and instruments, song message); in the lists\n"
         "Up/Down, PgUp/PgDn, Home/End scroll. 1-9 and 0 mute channels 1-10 or sound them\n"
         "again, s and a digit play that channel alone (again: all of them), u sounds\n"
         "every channel.\n"
         "QUELT_TRACE=FILE appends to FILE what the terminal sends, the tokens made of it,\n"
         "the questions asked at the start and the profile chosen, for a report of a\n"
         "terminal that misbehaves; a FILE that cannot be opened is said in one line and\n"
         "the player plays on without a trace.\n"
         "Exit status: 0 played, 1 bad command line or a file that could not be played\n"
         "(the others still play), 2 no sound device. A play ended by SIGTERM, SIGHUP,\n"
         "SIGINT or SIGQUIT ends the player by that signal once the terminal is given back\n"
         "(a shell shows 128 + its number: 143 for SIGTERM).\n";
}

}  // namespace quelt::player
