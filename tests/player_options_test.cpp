/*
 * Checks how a list of command-line arguments becomes a CommandLine: an action, the files, the
 * settings, the warnings and an error text. The tests hand their arguments to Parse and look only
 * at the result, so no module is opened, no sound device is touched and the file names need not
 * exist. Two grades of fault are kept apart: a faulty short option leaves the action at kPlay and
 * adds a warning, while a missing file or a bad value of a long option turns the action into
 * kUsageError. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "player/options.h"

namespace quelt::player {
namespace {

// The arguments come without the program's own name: the first element is already an option or a
// file.
CommandLine Parse(std::vector<std::string> args) {
  return ParseCommandLine(args);
}

TEST(PlayerOptions, DefaultsWithOnlyAFile) {
  CommandLine line = Parse({"song.mod"});
  EXPECT_EQ(line.action, CommandAction::kPlay);
  EXPECT_EQ(line.file, "song.mod");
  EXPECT_TRUE(line.warnings.empty());
  // These defaults are relied on further down: -Z43 falls back to 25 rows, and -A31 gives the same
  // gain of 0 as no -A at all.
  const PlayerSettings& s = line.settings;
  EXPECT_FALSE(s.no_looping);
  EXPECT_EQ(s.sample_rate, 44100);
  EXPECT_EQ(s.Channels(), 2);
  EXPECT_EQ(s.FilterTaps(), 4);
  EXPECT_EQ(s.GainMillibel(), 0);
  EXPECT_EQ(s.separation, 100);
  EXPECT_EQ(s.screen_rows, 25);
  EXPECT_TRUE(s.wav_file.empty());
}

// Each option in the form the configure dialog shows it, as QUELT passes it
// (upper case) and as a user may type it (lower case).
TEST(PlayerOptions, EachOptionInEitherCase) {
  struct Case {
    std::string option;
    // A plain function pointer is enough because the lambdas in the table capture nothing; a check
    // that needs a capture would not convert to it.
    bool (*check)(const PlayerSettings&);
  };
  // The gains are hundredths of a decibel relative to level 31, that is 2000 * log10(level / 31),
  // rounded. Level 62 is twice 31 and gives 602; level 15 gives 2000 * log10(0.4839) = -630.5,
  // hence -631.
  const Case cases[] = {
      {"-L", [](const PlayerSettings& s) { return s.no_looping; }},
      {"-S22050", [](const PlayerSettings& s) { return s.sample_rate == 22050; }},
      {"-M", [](const PlayerSettings& s) { return s.mono && s.Channels() == 1; }},
      {"-Q", [](const PlayerSettings& s) { return s.quality && s.FilterTaps() == 8; }},
      {"-A62", [](const PlayerSettings& s) { return s.GainMillibel() == 602; }},
      {"-A31", [](const PlayerSettings& s) { return s.GainMillibel() == 0; }},
      {"-A15", [](const PlayerSettings& s) { return s.GainMillibel() == -631; }},
      {"-N50", [](const PlayerSettings& s) { return s.separation == 50; }},
      {"-X", [](const PlayerSettings& s) { return s.quiet_screen; }},
      {"-T4096", [](const PlayerSettings& s) { return s.buffer_frames == 4096; }},
      {"-Z50", [](const PlayerSettings& s) { return s.screen_rows == 50; }},
  };
  for (const Case& c : cases) {
    std::string lower = c.option;
    // The cast to unsigned char comes first because std::tolower is undefined for negative values
    // other than EOF, which a plain char may hold.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (const std::string& written : {c.option, lower}) {
      CommandLine line = Parse({written, "SONG.MOD"});
      EXPECT_EQ(line.action, CommandAction::kPlay) << written;
      // warnings.front() is evaluated only when the expectation fails, and then the list holds at
      // least one entry; on a pass the empty list is not touched.
      EXPECT_TRUE(line.warnings.empty()) << written << ": " << line.warnings.front();
      EXPECT_TRUE(c.check(line.settings)) << written;
      EXPECT_EQ(line.file, "SONG.MOD") << written;
    }
  }
}

TEST(PlayerOptions, SoundCardOptionsAreAcceptedAndChangeNothing) {
  // The reference is a parse without options instead of literal values, so this test still holds
  // if a default changes.
  CommandLine plain = Parse({"x.mod"});
  CommandLine line =
      Parse({"-C5", "-P220", "-I7", "-D1", "-8", "-G", "-GT", "-E", "-F10", "-B", "-gt", "x.mod"});
  EXPECT_EQ(line.action, CommandAction::kPlay);
  EXPECT_TRUE(line.warnings.empty());
  EXPECT_EQ(line.settings.sample_rate, plain.settings.sample_rate);
  EXPECT_EQ(line.settings.Channels(), plain.settings.Channels());
  EXPECT_EQ(line.settings.GainMillibel(), plain.settings.GainMillibel());
  EXPECT_EQ(line.settings.FilterTaps(), plain.settings.FilterTaps());
  EXPECT_FALSE(line.settings.no_looping);
}

// Faulty options get one warning each and playing goes on with the rest.
TEST(PlayerOptions, BadOptionsWarnAndPlayingGoesOn) {
  struct Case {
    std::vector<std::string> args;
    std::string warning_part;
  };
  // -LQ is one unknown option, not -L and -Q together: short options cannot be bundled. A number
  // that is missing or not numeric and a number outside the range get different messages.
  const Case cases[] = {
      {{"-W", "a.mod"}, "unknown option -W"},
      {{"--shuffel", "a.mod"}, "unknown option --shuffel"},
      {{"-LQ", "a.mod"}, "unknown option -LQ"},
      {{"-S", "a.mod"}, "-S needs a number"},
      {{"-Sfast", "a.mod"}, "-Sfast needs a number"},
      {{"-S1000", "a.mod"}, "out of range"},
      {{"-Z43", "a.mod"}, "25 or 50"},
  };
  for (const Case& c : cases) {
    CommandLine line = Parse(c.args);
    EXPECT_EQ(line.action, CommandAction::kPlay) << c.args[0];
    EXPECT_EQ(line.file, "a.mod");
    // This must stop the test on failure, since the next line indexes the first warning. Exactly
    // one is required, so a fault reported twice fails too.
    ASSERT_EQ(line.warnings.size(), 1u) << c.args[0];
    EXPECT_NE(line.warnings[0].find(c.warning_part), std::string::npos) << line.warnings[0];
  }
  // A sample rate out of range is moved to the nearer limit, not dropped. A row count is not: 43
  // lies closer to 50 but still gives the default 25.
  EXPECT_EQ(Parse({"-S1000", "a.mod"}).settings.sample_rate, kMinSampleRate);
  EXPECT_EQ(Parse({"-S999999", "a.mod"}).settings.sample_rate, kMaxSampleRate);
  EXPECT_EQ(Parse({"-Z43", "a.mod"}).settings.screen_rows, 25);
}

TEST(PlayerOptions, LongOptions) {
  EXPECT_EQ(Parse({"--help"}).action, CommandAction::kHelp);
  EXPECT_EQ(Parse({"--version"}).action, CommandAction::kVersion);
  EXPECT_EQ(Parse({"--wav", "out.wav", "a.mod"}).settings.wav_file, "out.wav");
  EXPECT_EQ(Parse({"--wav=out.wav", "a.mod"}).settings.wav_file, "out.wav");
  // The value of --wav is the argument after it; when it comes last, the file named earlier is not
  // taken in its place.
  EXPECT_EQ(Parse({"a.mod", "--wav"}).action, CommandAction::kUsageError);
  EXPECT_EQ(Parse({}).action, CommandAction::kUsageError);
  EXPECT_EQ(Parse({"-L"}).action, CommandAction::kUsageError);
  // --info takes every file named, without a warning for the second.
  const CommandLine info = Parse({"a.mod", "--info", "b.xm"});
  EXPECT_EQ(info.action, CommandAction::kInfo);
  EXPECT_EQ(info.files, (std::vector<std::string>{"a.mod", "b.xm"}));
  EXPECT_TRUE(info.warnings.empty());
  EXPECT_EQ(Parse({"--info"}).action, CommandAction::kUsageError);
  // --help wins over --info although it comes second and a file is named.
  EXPECT_EQ(Parse({"--info", "--help", "a.mod"}).action, CommandAction::kHelp);
  // "-" alone is standard input, a file like any other.
  const CommandLine input = Parse({"-L", "-"});
  EXPECT_EQ(input.action, CommandAction::kPlay);
  EXPECT_EQ(input.file, "-");
  EXPECT_TRUE(input.warnings.empty());
  // After "--" a name that starts with a hyphen is a file.
  EXPECT_EQ(Parse({"--", "-odd.mod"}).file, "-odd.mod");
}

// Every file named plays, in their order or with --shuffle in a random one; a
// WAV file is rendered from one module, and standard input is read as the only
// file, so either among several files is refused.
TEST(PlayerOptions, SeveralFilesPlayAndWhatCannotBeOneOfThemIsRefused) {
  // Options may stand between the files. The files keep the order given, even with --shuffle, and
  // `file` is the first of `files`.
  const CommandLine line = Parse({"-L", "a.mod", "b.xm", "--shuffle", "c.it"});
  EXPECT_EQ(line.action, CommandAction::kPlay);
  EXPECT_EQ(line.files, (std::vector<std::string>{"a.mod", "b.xm", "c.it"}));
  EXPECT_EQ(line.file, "a.mod");
  EXPECT_TRUE(line.warnings.empty()) << line.warnings.front();
  EXPECT_TRUE(line.settings.shuffle);
  EXPECT_TRUE(line.settings.no_looping);
  EXPECT_FALSE(Parse({"a.mod", "b.xm"}).settings.shuffle);
  // One file with either is as before.
  EXPECT_EQ(Parse({"--wav", "o.wav", "--shuffle", "a.mod"}).action, CommandAction::kPlay);
  struct Refused {
    std::vector<std::string> args;
    std::string error_part;
  };
  // The count in the message is that of the module files alone: the output name is not included,
  // whether it follows --wav or an equals sign.
  const Refused refused[] = {
      {{"--wav", "o.wav", "a.mod", "b.mod"}, "--wav renders one module file; 2 were given"},
      {{"a.mod", "--wav=o.wav", "b.mod", "c.mod"}, "3 were given"},
      {{"a.mod", "-"}, "standard input"},
      {{"-", "-"}, "standard input"},
  };
  for (const Refused& r : refused) {
    const CommandLine bad = Parse(r.args);
    EXPECT_EQ(bad.action, CommandAction::kUsageError) << r.args[0];
    EXPECT_NE(bad.error.find(r.error_part), std::string::npos) << bad.error;
  }
}

// --seek and --end-time take seconds, m:ss or h:mm:ss, after "=" or as the next
// argument; anything else, or an end not after the start, is a usage error.
TEST(PlayerOptions, SeekAndEndTime) {
  struct Case {
    std::vector<std::string> args;
    double seek;
    double end;
  };
  // Each colon multiplies what came before by 60: 1:02:03.5 is 1 * 3600 + 2 * 60 + 3.5 = 3723.5
  // seconds. A lone number may exceed 59, as 90 does. An end of 0 in this table means that no end
  // was given.
  const Case good[] = {
      {{"--seek", "90", "a.mod"}, 90, 0},
      {{"--seek=1:30", "a.mod"}, 90, 0},
      {{"--SEEK", "1:02:03.5", "a.mod"}, 3723.5, 0},
      {{"--seek", "0.25", "--end-time", "0:01", "a.mod"}, 0.25, 1},
      {{"--end-time=12.5", "a.mod"}, 0, 12.5},
      {{"--seek", "00:59", "a.mod"}, 59, 0},
  };
  for (const Case& c : good) {
    const CommandLine line = Parse(c.args);
    ASSERT_EQ(line.action, CommandAction::kPlay) << c.args[0] << " " << line.error;
    EXPECT_DOUBLE_EQ(line.settings.seek_seconds, c.seek) << c.args[1];
    EXPECT_DOUBLE_EQ(line.settings.end_seconds, c.end) << c.args[1];
    EXPECT_EQ(line.file, "a.mod");
  }
  // After a colon the seconds must stay below 60, a fraction is allowed only in the last field and
  // needs a digit before its point, and no field may be empty. -5 is taken as the value of --seek,
  // not as an option. An explicit end of 0 is refused, as is an end equal to the start. Each row
  // needs two arguments or more, because the failure message reads args[1].
  const std::vector<std::string> bad[] = {
      {"--seek", "1:60", "a.mod"},
      {"--seek", "1:2:3:4", "a.mod"},
      {"--seek", "abc", "a.mod"},
      {"--seek", "-5", "a.mod"},
      {"--seek=", "a.mod"},
      {"a.mod", "--seek"},
      {"--seek", "1::2", "a.mod"},
      {"--seek", ".5", "a.mod"},
      {"--seek", "1.5:00", "a.mod"},
      {"--end-time", "0", "a.mod"},
      {"--end-time", "x", "a.mod"},
      {"--seek", "20", "--end-time", "10", "a.mod"},
      {"--seek", "10", "--end-time", "10", "a.mod"},
  };
  for (const std::vector<std::string>& args : bad) {
    const CommandLine line = Parse(args);
    EXPECT_EQ(line.action, CommandAction::kUsageError) << args[0] << " " << args[1];
    EXPECT_FALSE(line.error.empty());
  }
  EXPECT_NE(Parse({"--seek", "1:75", "a.mod"}).error.find("'1:75'"), std::string::npos)
      << "the message quotes what was given";
  EXPECT_EQ(Parse({"--help", "--seek", "5", "a.mod"}).action, CommandAction::kHelp);
}

TEST(PlayerOptions, HelpNamesEveryOptionAndSaysTheSoundCardOnesAreIgnored) {
  std::string help = HelpText();
  for (const char* option :
       {"-S", "-M", "-Q", "-A",    "-N",     "-L",         "-X",     "-T",
        "-Z", "-C", "-P", "-I",    "-D",     "-8",         "-GT",    "-G",
        "-E", "-F", "-B", "--wav", "--seek", "--end-time", "--info", "--shuffle"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  size_t sound_card = help.find("Sound-card set-up");
  ASSERT_NE(sound_card, std::string::npos);
  // The search starts at the sound-card section, so the word appearing earlier in the help does
  // not satisfy it.
  EXPECT_NE(help.find("ignored", sound_card), std::string::npos);
}

}  // namespace
}  // namespace quelt::player
