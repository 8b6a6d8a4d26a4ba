// Packaging: `make install` puts the stripped programs, the man pages and the
// licence under the PREFIX given on its command line (under DESTDIR when set),
// whatever prefix the build tree was configured with, and `make uninstall` takes
// them away again; the programs configure without any of the test libraries and
// bind their symbols at start; make takes its job count from -j; `make test` in a
// package build installs nothing and names the tests it skipped; QUELT
// installed in a home directory plays from any folder with the player installed
// beside it; and a release is one version throughout: the man pages and
// CHANGELOG name it with one date, and `make dist` packs the committed tree.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "dos/dos.h"
#include "songwriter/module_writer.h"
#include "support/processes.h"
#include "support/pulse_server.h"
#include "support/quelt_e2e.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using quelt::testing::Outcome;
using quelt::testing::Shell;

// make as a user runs it: outside a Debian package build, whose settings (a
// package build strips nothing itself) would otherwise reach it from the tests'
// own environment when the tests run inside one, and outside the make that runs
// the tests (its -j and its command line's variables come in MAKEFLAGS, and those
// variables in the environment too: `make test JOBS=4 SKIP_MISSING=1`).
const std::string kMakeEnv =
    "env -u DEB_RULES_REQUIRES_ROOT -u MAKEFLAGS -u MFLAGS -u MAKELEVEL -u JOBS -u SKIP_MISSING ";
const std::string kMake = kMakeEnv + "make -s -C ";

std::string Quoted(const fs::path& path) {
  return "'" + path.string() + "'";
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = quelt::testing::MakeScratchDir("quelt-install");
    ASSERT_FALSE(scratch_.empty());
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(scratch_, ignored);
  }
  fs::path scratch_;
};

const std::vector<std::string> kInstalled = {"bin/quelt",
                                             "bin/quelt-command",
                                             "bin/dmp",
                                             "share/man/man1/quelt.1",
                                             "share/man/man1/dmp.1",
                                             "share/man/man1/quelt-command.1",
                                             "share/applications/quelt.desktop",
                                             "share/icons/hicolor/scalable/apps/quelt.svg",
                                             "share/icons/hicolor/48x48/apps/quelt.png",
                                             "share/bash-completion/completions/dmp",
                                             "share/bash-completion/completions/quelt",
                                             "share/fish/vendor_completions.d/dmp.fish",
                                             "share/fish/vendor_completions.d/quelt.fish",
                                             "share/zsh/site-functions/_dmp",
                                             "share/zsh/site-functions/_quelt",
                                             "share/doc/quelt/copyright"};

TEST_F(Install, GoesUnderThePrefixGivenEachTimeAndUnderDestdir) {
  const fs::path stage = scratch_ / "stage";
  for (const std::string prefix : {"/opt/first", "/opt/second"}) {
    SCOPED_TRACE(prefix);
    const Outcome run =
        Shell(kMake + Quoted(QUELT_SOURCE_DIR) + " install BUILD=" + Quoted(QUELT_BUILD_DIR) +
              " PREFIX=" + prefix + " DESTDIR=" + Quoted(stage));
    ASSERT_EQ(run.status, 0) << run.output;
    for (const std::string& file : kInstalled)
      EXPECT_TRUE(fs::is_regular_file(stage / prefix.substr(1) / file)) << file;
  }
  // Nothing went anywhere else under the staging root.
  std::vector<std::string> tops;
  for (const auto& entry : fs::directory_iterator(stage / "opt"))
    tops.push_back(entry.path().filename().string());
  std::sort(tops.begin(), tops.end());
  EXPECT_EQ(tops, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(fs::directory_iterator(stage).operator*().path().filename(), "opt");

  const fs::path installed = stage / "opt/second";
  EXPECT_EQ(ReadAll(installed / "share/doc/quelt/copyright"),
            ReadAll(fs::path(QUELT_SOURCE_DIR) / "LICENSE"));
  EXPECT_NE(ReadAll(installed / "share/doc/quelt/copyright").find("MIT License"),
            std::string::npos);
  // The programs carry no symbol table; the built ones still do.
  for (const std::string program : {"quelt", "quelt-command", "dmp"}) {
    SCOPED_TRACE(program);
    const Outcome sections = Shell("readelf -S " + Quoted(installed / "bin" / program));
    ASSERT_EQ(sections.status, 0) << sections.output;
    EXPECT_EQ(sections.output.find(".symtab"), std::string::npos);
  }
  const Outcome built = Shell("readelf -S " + Quoted(fs::path(QUELT_BUILD_DIR) / "quelt"));
  EXPECT_NE(built.output.find(".symtab"), std::string::npos);
  const Outcome version = Shell(Quoted(installed / "bin/quelt") + " --version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, "quelt " QUELT_VERSION "\n" QUELT_COPYRIGHT "\n" QUELT_LICENCE "\n");
}

// With BUILD_TESTING off the configure step asks for none of GoogleTest, Google
// Benchmark and libvterm: each is made unfindable, and it still succeeds.
TEST_F(Install, ProgramsConfigureWithoutTheTestLibraries) {
  const fs::path empty_pkgconfig = scratch_ / "pkgconfig";
  fs::create_directories(empty_pkgconfig);
  // libvterm hidden: pkg-config searches one folder that links every module of
  // its usual path but vterm.
  const Outcome search_path = Shell("pkg-config --variable pc_path pkg-config");
  ASSERT_EQ(search_path.status, 0) << search_path.output;
  std::stringstream dirs(search_path.output.substr(0, search_path.output.find('\n')));
  for (std::string dir; std::getline(dirs, dir, ':');) {
    std::error_code missing;
    for (const auto& entry : fs::directory_iterator(dir, missing)) {
      const fs::path name = entry.path().filename();
      if (name.extension() != ".pc" || name == "vterm.pc" || fs::exists(empty_pkgconfig / name))
        continue;
      fs::create_symlink(entry.path(), empty_pkgconfig / name);
    }
  }
  ASSERT_TRUE(fs::exists(empty_pkgconfig / "libopenmpt.pc"));
  ASSERT_FALSE(fs::exists(empty_pkgconfig / "vterm.pc"));
  const Outcome configure = Shell("PKG_CONFIG_LIBDIR=" + Quoted(empty_pkgconfig) + " cmake -S " +
                                  Quoted(QUELT_SOURCE_DIR) + " -B " + Quoted(scratch_ / "build") +
                                  " -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"
                                  " -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON");
  ASSERT_EQ(configure.status, 0) << configure.output;
  const std::string makefile = ReadAll(scratch_ / "build/Makefile");
  for (const std::string target : {"quelt:", "quelt-command:", "dmp:"})
    EXPECT_NE(makefile.find("\n" + target), std::string::npos) << target;
  EXPECT_EQ(makefile.find("\nstatus_test:"), std::string::npos);
  // The same tree with the tests wants the libraries, and says so.
  const Outcome with_tests =
      Shell("PKG_CONFIG_LIBDIR=" + Quoted(empty_pkgconfig) + " cmake -S " +
            Quoted(QUELT_SOURCE_DIR) + " -B " + Quoted(scratch_ / "build") + " -DBUILD_TESTING=ON");
  EXPECT_NE(with_tests.status, 0);
  EXPECT_NE(with_tests.output.find("vterm"), std::string::npos) << with_tests.output;
}

// The helper's directory as the shell looks for it: relative to the program's
// own directory when both are relative, absolute when given so, nothing (beside
// quelt) by default.
TEST_F(Install, TheHelperDirectoryIsCompiledInAsConfigured) {
  struct Case {
    std::string setting;  // -D arguments
    std::string helper_dir;
  };
  const Case cases[] = {
      {"", ""},
      {"-DQUELT_INSTALL_LIBEXECDIR=libexec/quelt", "../libexec/quelt"},
      {"-DCMAKE_INSTALL_BINDIR=games -DQUELT_INSTALL_LIBEXECDIR=lib/quelt", "../lib/quelt"},
      {"-DQUELT_INSTALL_LIBEXECDIR=/usr/lib/quelt", "/usr/lib/quelt"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    const fs::path tree = scratch_ / ("build" + std::to_string(n++));
    const Outcome configure = Shell("cmake -S " + Quoted(QUELT_SOURCE_DIR) + " -B " + Quoted(tree) +
                                    " -DBUILD_TESTING=OFF " + c.setting);
    ASSERT_EQ(configure.status, 0) << configure.output;
    const std::string flags = ReadAll(tree / "CMakeFiles/quelt_dos.dir/flags.make");
    EXPECT_NE(flags.find("-DQUELT_HELPER_DIR=\\\"" + c.helper_dir + "\\\""), std::string::npos)
        << flags;
  }
}

// `make install` hands BINDIR, MANDIR and LIBEXECDIR to the build tree (only when
// they changed) and PREFIX and DESTDIR to the install step; it never installs a
// package. A stand-in cmake records what it is asked.
TEST_F(Install, MakeInstallPassesTheDirectoriesOn) {
  const fs::path bin = scratch_ / "bin", tree = scratch_ / "tree", log = scratch_ / "cmake.log";
  fs::create_directories(bin);
  fs::create_directories(tree);
  quelt::testing::WriteHostFile(bin / "cmake", "#!/bin/sh\necho \"$*\" >>" + Quoted(log) + "\n");
  fs::permissions(bin / "cmake", fs::perms::owner_all);
  quelt::testing::WriteHostFile(tree / "CMakeCache.txt",
                                "CMAKE_INSTALL_BINDIR:PATH=bin\nCMAKE_INSTALL_MANDIR:PATH=\n"
                                "QUELT_INSTALL_LIBEXECDIR:STRING=bin\n");
  const std::string make = "PATH=" + Quoted(bin) + ":\"$PATH\" " + kMake +
                           Quoted(QUELT_SOURCE_DIR) + " install BUILD=" + Quoted(tree);
  Outcome run = Shell(make + " PREFIX=/opt/q DESTDIR=/stage");
  ASSERT_EQ(run.status, 0) << run.output;
  std::string calls = ReadAll(log);
  EXPECT_EQ(calls.find("-S . -B"), std::string::npos) << "nothing changed: " << calls;
  EXPECT_NE(calls.find("--install " + tree.string() + " --prefix /opt/q --strip"),
            std::string::npos)
      << calls;
  fs::remove(log);
  run = Shell(make + " PREFIX=/opt/q BINDIR=games MANDIR=/usr/share/man LIBEXECDIR=lib/quelt");
  ASSERT_EQ(run.status, 0) << run.output;
  calls = ReadAll(log);
  for (const std::string setting :
       {"-DCMAKE_INSTALL_BINDIR:PATH=games", "-DCMAKE_INSTALL_MANDIR:PATH=/usr/share/man",
        "-DQUELT_INSTALL_LIBEXECDIR:STRING=lib/quelt"})
    EXPECT_NE(calls.find(setting), std::string::npos) << setting << " in " << calls;
  EXPECT_LT(calls.find("-S . -B"), calls.find("--install")) << calls;
  EXPECT_EQ(run.output.find("apt-get install"), std::string::npos) << run.output;
}

// Every path under root, relative to it, a folder's with a slash at its end.
std::vector<std::string> TreeOf(const fs::path& root) {
  std::vector<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    paths.push_back(fs::relative(entry.path(), root).string() + (entry.is_directory() ? "/" : ""));
  std::sort(paths.begin(), paths.end());
  return paths;
}

// `make uninstall` with the PREFIX and DESTDIR of `make install` removes what the
// install put there and the folders it made, and leaves what was there before:
// an empty folder the install put files into, another program's man page beside
// QUELT's. A user's prefix, and a package's staging root under /usr (where the zsh
// completions go elsewhere).
TEST_F(Install, UninstallLeavesThePrefixAsItWas) {
  const std::pair<std::string, std::string> cases[] = {
      {(scratch_ / "user/.local").string(), ""},
      {"/usr", (scratch_ / "stage").string()},
  };
  for (const auto& [prefix, destdir] : cases) {
    SCOPED_TRACE(prefix);
    const fs::path root = destdir + prefix;
    const fs::path top = destdir.empty() ? root.parent_path() : fs::path(destdir);
    fs::create_directories(root / "bin");
    fs::create_directories(root / "share/man/man1");
    quelt::testing::WriteHostFile(root / "share/man/man1/other.1", ".TH OTHER 1\n");
    const std::vector<std::string> before = TreeOf(top);
    const std::string make = kMake + Quoted(QUELT_SOURCE_DIR) +
                             " BUILD=" + Quoted(QUELT_BUILD_DIR) + " PREFIX=" + Quoted(prefix) +
                             " DESTDIR=" + (destdir.empty() ? "" : Quoted(destdir));
    const Outcome install = Shell(make + " install");
    ASSERT_EQ(install.status, 0) << install.output;
    ASSERT_TRUE(fs::is_regular_file(root / "bin/quelt"));
    ASSERT_TRUE(fs::is_regular_file(root / "share/man/man1/quelt.1"));
    const Outcome uninstall = Shell(make + " uninstall");
    ASSERT_EQ(uninstall.status, 0) << uninstall.output;
    EXPECT_EQ(TreeOf(top), before) << uninstall.output;
  }
}

// Installs from one build tree at the same time (make -j, tests side by side)
// each succeed, and each one's new directories stay on the list uninstall reads.
TEST_F(Install, InstallsSideBySideFromOneBuildTreeEachSucceed) {
  constexpr int kInstalls = 4;
  std::string command;
  for (int i = 0; i < kInstalls; ++i)
    command += Quoted(fs::path(QUELT_SOURCE_DIR) / "scripts/install.sh") + " install " +
               Quoted(QUELT_BUILD_DIR) + " " + Quoted(scratch_ / std::to_string(i)) +
               " /opt/side >/dev/null & jobs=\"$jobs $!\"; ";
  command += "status=0; for job in $jobs; do wait $job || status=1; done; exit $status";
  const Outcome run = Shell(command);
  EXPECT_EQ(run.status, 0) << run.output;
  const std::string made = ReadAll(fs::path(QUELT_BUILD_DIR) / "install-made-dirs");
  for (int i = 0; i < kInstalls; ++i) {
    const std::string top = (scratch_ / std::to_string(i) / "opt/side/bin").string() + "\n";
    EXPECT_NE(made.find(top), std::string::npos) << top;
  }
}

// The programs bind every symbol when they start (-z now), so that their
// relocations can be made read-only, as a distribution's hardening asks.
TEST_F(Install, ProgramsBindTheirSymbolsAtStart) {
  for (const std::string program : {"quelt", "quelt-command", "dmp"}) {
    SCOPED_TRACE(program);
    const Outcome dynamic = Shell("readelf -d " + Quoted(fs::path(QUELT_BUILD_DIR) / program));
    ASSERT_EQ(dynamic.status, 0) << dynamic.output;
    EXPECT_NE(dynamic.output.find("BIND_NOW"), std::string::npos) << dynamic.output;
  }
}

// The build and ctest take their job count from make's own -j (a package build's
// parallel=N arrives as that), else one a processor; a dry run shows the commands.
TEST_F(Install, MakeTakesItsJobCountFromMinusJ) {
  const fs::path tree = scratch_ / "tree";
  fs::create_directories(tree);
  quelt::testing::WriteHostFile(tree / "CMakeCache.txt", "");
  const Outcome nproc = Shell("nproc");
  ASSERT_EQ(nproc.status, 0);
  const std::string processors = nproc.output.substr(0, nproc.output.find('\n'));
  const std::pair<std::string, std::string> cases[] = {
      {"-j3", "3"}, {"-j 2", "2"}, {"-kj5", "5"}, {"", processors}, {"-j", processors}};
  for (const auto& [flags, jobs] : cases) {
    SCOPED_TRACE("make " + flags);
    const Outcome run = Shell(kMake + Quoted(QUELT_SOURCE_DIR) + " -n " + flags +
                              " programs test SKIP_MISSING=1 BUILD=" + Quoted(tree));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("cmake --build " + tree.string() + " -j " + jobs + " --target quelt"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("ctest --test-dir " + tree.string() + " --output-on-failure -j " +
                              jobs + " "),
              std::string::npos)
        << run.output;
  }
}

// The make that CMake runs under `make -jN` takes N as its own count, quietly: it
// is not handed make's job slots, which it would give up with a warning.
TEST_F(Install, MakeMinusJBuildsWithoutAJobserverWarning) {
  const Outcome run =
      Shell(kMake + Quoted(QUELT_SOURCE_DIR) + " -j2 programs BUILD=" + Quoted(QUELT_BUILD_DIR));
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output.find("jobserver"), std::string::npos) << run.output;
}

// Outside a package build `make test` sees to every package the tests use; inside
// one (dpkg-buildpackage sets DEB_RULES_REQUIRES_ROOT), or with SKIP_MISSING=1, it
// only checks for what the tests are built from and installs nothing.
TEST_F(Install, MakeTestInAPackageBuildNeedsOnlyWhatTheTestsAreBuiltFrom) {
  const fs::path tree = scratch_ / "tree";
  fs::create_directories(tree);
  quelt::testing::WriteHostFile(tree / "CMakeCache.txt", "");
  const std::string target = Quoted(QUELT_SOURCE_DIR) + " -n test BUILD=" + Quoted(tree);
  struct Case {
    std::string make;
    bool installs;
  };
  const Case cases[] = {
      {kMake + target, true},
      {kMakeEnv + "DEB_RULES_REQUIRES_ROOT=no make -s -C " + target, false},
      {kMake + target + " SKIP_MISSING=1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.make);
    const Outcome run = Shell(c.make);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("scripts/deps.sh test\n") != std::string::npos, c.installs)
        << run.output;
    EXPECT_NE(run.output.find("scripts/deps.sh --check test-build"), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("scripts/deps.sh --check test\n"), std::string::npos) << run.output;
  }
}

// After the tests, the skipped ones are named with the reason each gave, from
// ctest's log; a run that skipped none adds nothing.
TEST_F(Install, TheSkippedTestsAreNamedWithTheirReasons) {
  const fs::path log = scratch_ / "Testing/Temporary/LastTest.log";
  fs::create_directories(log.parent_path());
  quelt::testing::WriteHostFile(log,
                                "Start testing: Jan 02 09:47 UTC\n"
                                "3/4 Testing: Terminals.Zutty\n"
                                "[ RUN      ] Terminals.Zutty\n"
                                "/src/tests/t.cpp:12: Skipped\n"
                                "no real terminal: zutty did not start:\n"
                                "cannot open display\n"
                                "Google Test trace:\n"
                                "/src/tests/t.cpp:10: 80x24\n"
                                "[  SKIPPED ] Terminals.Zutty (1 ms)\n"
                                "[  SKIPPED ] 1 test, listed below:\n"
                                "[  SKIPPED ] Terminals.Zutty\n"
                                "1/4 Testing: Sound.Plays\n"
                                "[  PASSED  ] 1 test.\n"
                                "2/4 Testing: Shells.Fish\n"
                                "/src/tests/t.cpp:40: Skipped\n"
                                "fish is not installed\n"
                                "[  SKIPPED ] Shells.Fish (0 ms)\n"
                                "4/4 Testing: Keys.Broken\n"
                                "/src/tests/t.cpp:60: Failure\n"
                                "[  FAILED  ] Keys.Broken (0 ms)\n");
  const std::string script = Quoted(fs::path(QUELT_SOURCE_DIR) / "scripts/skipped-tests.sh");
  const Outcome listed = Shell(script + " " + Quoted(scratch_));
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.output,
            "2 tests skipped:\n"
            "  Shells.Fish: fish is not installed\n"
            "  Terminals.Zutty: no real terminal: zutty did not start: cannot open display\n");
  quelt::testing::WriteHostFile(log, "1/1 Testing: Sound.Plays\n[  PASSED  ] 1 test.\n");
  const Outcome none = Shell(script + " " + Quoted(scratch_));
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.output, "");
}

// A user's own installation, `make install PREFIX=$HOME/.local`, and a folder of
// modules: Enter plays the module with the dmp installed beside quelt, through a
// sound server's null sink, and the countdown shows its DOS path. QUELT.CFG is
// made, with its notice, once, in ~/.config/quelt, never in the music folder.
// With no player, row 25 names the place it was looked for.
TEST_F(Install, InstalledQueltPlaysInAFolderWithoutDmp) {
  quelt::testing::PulseServer server;
  if (!server.Failure().empty()) GTEST_SKIP() << "no sound server: " << server.Failure();
  const fs::path home = scratch_ / "home";
  fs::create_directories(home / "mods");
  const Outcome run =
      Shell(kMake + Quoted(QUELT_SOURCE_DIR) + " install BUILD=" + Quoted(QUELT_BUILD_DIR) +
            " PREFIX=" + Quoted(home / ".local"));
  ASSERT_EQ(run.status, 0) << run.output;
  const std::vector<uint8_t> song = quelt::songwriter::WriteMod(quelt::songwriter::ShortTestSong());
  quelt::testing::WriteHostFile(home / "mods/SONG.MOD", std::string(song.begin(), song.end()));

  quelt::testing::PtyOptions options;
  options.program = (home / ".local/bin/quelt").string();
  options.env["HOME"] = home.string();
  for (const auto& [name, value] : server.ClientEnv()) options.env[name] = value;
  options.unset_env = {"COMSPEC", "QUELT_HOME"};
  options.cwd = (home / "mods").string();
  options.drop_permission_override = true;
  {
    quelt::testing::MonitorRecording recording(server);
    ASSERT_TRUE(recording.WaitUntilListening());
    quelt::testing::PtyTerminal term(options);
    ASSERT_TRUE(quelt::testing::PassSplash(term, "Current working path is H:\\MODS\\*.*"));
    // A fresh user has no QUELT.CFG: the browser makes one after a key.
    ASSERT_TRUE(term.WaitForText("Rebuilding missing QUELT.CFG file..."));
    term.Send("x");
    ASSERT_TRUE(term.WaitUntil([&] { return !term.Screen().Contains("Rebuilding"); }));
    term.Send(quelt::testing::kKeyEnter);
    ASSERT_TRUE(term.WaitForText("Filename: SONG.MOD")) << term.Screen().RowText(25);
    const std::string command_line = term.Screen().RowText(4);
    EXPECT_NE(command_line.find("Commandline: H:\\"), std::string::npos) << command_line;
    EXPECT_NE(command_line.find("\\BIN\\DMP  SONG.MOD"), std::string::npos) << command_line;
    const auto pressed = std::chrono::steady_clock::now();
    term.Send("c");
    std::chrono::steady_clock::time_point sound;
    EXPECT_TRUE(term.WaitUntil([&] { return recording.FirstSoundAt(pressed, sound); }))
        << term.Screen().RowText(25);
    term.Send("q");  // the song loops: the player's key ends it
    ASSERT_TRUE(term.WaitForText("Current working path is H:\\MODS\\*.*"));
    EXPECT_FALSE(term.Screen().Contains("Play failed"));
    term.Send(quelt::testing::kKeyEsc);
    ASSERT_TRUE(term.WaitForText("Quit QUELT?"));
    term.Send(quelt::testing::kKeyEnter);
    ASSERT_TRUE(term.WaitForExit());
  }
  EXPECT_EQ(ReadAll(home / ".config/quelt/QUELT.CFG"), quelt::testing::ConfigRecord(""));
  EXPECT_FALSE(fs::exists(home / "mods/QUELT.CFG"));
  fs::remove(home / ".local/bin/dmp");
  quelt::testing::PtyTerminal term(options);
  ASSERT_TRUE(quelt::testing::PassSplash(term, "Current working path is H:\\MODS\\*.*"));
  ASSERT_TRUE(term.WaitForText("SONG.MOD"));
  EXPECT_FALSE(term.Screen().Contains("Rebuilding")) << "QUELT.CFG is made once";
  term.Send(quelt::testing::kKeyEnter);
  ASSERT_TRUE(term.WaitForText(" No player: no dmp in H:\\")) << term.Screen().RowText(25);
  EXPECT_FALSE(term.Screen().Contains("Filename: SONG.MOD")) << "no countdown without a player";
  term.Send("x");
  ASSERT_TRUE(term.WaitForText("Current working path is H:\\MODS\\*.*"));
  term.Send(quelt::testing::kKeyEsc);
  ASSERT_TRUE(term.WaitForText("Quit QUELT?"));
  term.Send(quelt::testing::kKeyEnter);
  ASSERT_TRUE(term.WaitForExit());
}

// Installed under a prefix so deep that the DOS path of its bin folder has 76
// characters (the player's 80, the interpreter's more than a program path may
// hold): plays and F7 still run, the interpreter and the player reached on a
// drive of their own, and the countdown's command line stays inside its panel.
TEST_F(Install, ADeepInstallPlaysAndRunsF7) {
  const fs::path home = scratch_ / "home";
  fs::path prefix = home;
  for (int i = 0; i < 7; ++i) prefix /= "AAAAAAAA";
  prefix /= "BBBBBB";
  fs::create_directories(home / "mods");
  fs::create_directories(home / ".config/quelt");
  const Outcome run =
      Shell(kMake + Quoted(QUELT_SOURCE_DIR) + " install BUILD=" + Quoted(QUELT_BUILD_DIR) +
            " PREFIX=" + Quoted(prefix));
  ASSERT_EQ(run.status, 0) << run.output;
  quelt::InitDosDisk(home.string());
  const std::optional<std::string> bin = quelt::DosPathOf((prefix / "bin").string());
  ASSERT_TRUE(bin);
  ASSERT_EQ(bin->size(), 76u) << *bin;
  const std::vector<uint8_t> song = quelt::songwriter::WriteMod(quelt::songwriter::ShortTestSong());
  quelt::testing::WriteHostFile(home / "mods/SONG.MOD", std::string(song.begin(), song.end()));
  // The player renders to a file: no sound device is needed.
  quelt::testing::WriteHostFile(home / ".config/quelt/QUELT.CFG",
                                quelt::testing::ConfigRecord("--wav ../OUT.WAV"));

  quelt::testing::PtyOptions options;
  options.program = (prefix / "bin/quelt").string();
  options.env["HOME"] = home.string();
  options.env["SHELL"] = "/bin/sh";
  options.env["PS1"] = "F7> ";
  options.unset_env = {"COMSPEC", "QUELT_HOME", "ENV"};
  options.cwd = (home / "mods").string();
  quelt::testing::PtyTerminal term(options);
  ASSERT_TRUE(quelt::testing::PassSplash(term, "Current working path is H:\\MODS\\*.*"));
  ASSERT_TRUE(term.WaitForText("SONG.MOD"));
  term.Send(quelt::testing::kKeyEnter);
  ASSERT_TRUE(term.WaitForText("Filename: SONG.MOD")) << term.Screen().RowText(25);
  const std::string shown = "Commandline: Q:\\DMP --wav ../OUT.WAV SONG.MOD";
  EXPECT_EQ(term.Screen().RowText(4).substr(3, shown.size()), shown);
  EXPECT_EQ(term.Screen().Cp437At(79, 4), 0xBA) << "the panel's right frame";
  term.Send("c");
  ASSERT_TRUE(term.WaitForText("Current working path is H:\\MODS\\*.*", std::chrono::seconds(20)))
      << term.Screen().RowText(25);
  EXPECT_EQ(ReadAll(home / "OUT.WAV").substr(0, 4), "RIFF");
  term.Send(quelt::testing::kKeyF7);
  ASSERT_TRUE(term.WaitForText("F7> ")) << term.Screen().RowText(25);
  term.Send("EXIT\r");
  ASSERT_TRUE(term.WaitForText("Current working path is H:\\MODS\\*.*"));
  EXPECT_FALSE(term.Screen().Contains("Cannot start"));
  term.Send(quelt::testing::kKeyEsc);
  ASSERT_TRUE(term.WaitForText("Quit QUELT?"));
  term.Send(quelt::testing::kKeyEnter);
  ASSERT_TRUE(term.WaitForExit());
}

// The version of the build (CMake's project version) is the one the man pages
// name, and CHANGELOG has a section for it, dated the day the pages carry.
TEST(Release, ManPagesAndChangelogNameTheBuildsVersionWithOneDate) {
  const fs::path source = QUELT_SOURCE_DIR;
  const std::string changelog = ReadAll(source / "CHANGELOG.md");
  const std::string heading = "\n## " QUELT_VERSION " \u2014 ";
  const size_t at = changelog.find(heading);
  ASSERT_NE(at, std::string::npos) << "CHANGELOG has no section for " QUELT_VERSION;
  const std::string date = changelog.substr(at + heading.size(), 10);
  int pages = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(source / "docs")) {
    if (entry.path().extension() != ".1") continue;
    ++pages;
    SCOPED_TRACE(entry.path().filename().string());
    std::string page = ReadAll(entry.path());
    const std::string th = page.substr(0, page.find('\n'));
    EXPECT_NE(th.find(" \"" + date + "\" \"QUELT " QUELT_VERSION "\" "), std::string::npos) << th;
  }
  EXPECT_EQ(pages, 3);
}

// `make dist` packs the files of the commit checked out, all under
// quelt-VERSION/, and nothing of a build tree or any other untracked file.
TEST_F(Install, DistPacksTheCommittedTreeAndNoBuildOutput) {
  const fs::path source = QUELT_SOURCE_DIR;
  if (!fs::exists(source / ".git")) GTEST_SKIP() << "the sources are not a git checkout";
  const Outcome dist = Shell(kMake + Quoted(source) + " dist DIST_DIR=" + Quoted(scratch_));
  ASSERT_EQ(dist.status, 0) << dist.output;
  const fs::path tarball = scratch_ / "quelt-" QUELT_VERSION ".tar.gz";
  ASSERT_TRUE(fs::is_regular_file(tarball)) << dist.output;

  const std::string prefix = "quelt-" QUELT_VERSION "/";
  const Outcome listing = Shell("tar tzf " + Quoted(tarball));
  ASSERT_EQ(listing.status, 0) << listing.output;
  std::set<std::string> packed;
  std::istringstream lines(listing.output);
  for (std::string line; std::getline(lines, line);) {
    ASSERT_TRUE(line.starts_with(prefix)) << line;
    if (!line.ends_with('/')) packed.insert(line.substr(prefix.size()));
  }
  const Outcome tracked = Shell("git -C " + Quoted(source) + " ls-tree -r --name-only HEAD");
  ASSERT_EQ(tracked.status, 0) << tracked.output;
  std::set<std::string> committed;
  std::istringstream names(tracked.output);
  for (std::string name; std::getline(names, name);) committed.insert(name);
  EXPECT_EQ(packed, committed);
  for (const char* file : {"CMakeLists.txt", "Makefile", "docs/quelt.1", "src/shell/main.cpp"})
    EXPECT_TRUE(packed.contains(file)) << file;

  // The build tree, when it lies in the sources, left out whole.
  const fs::path build = fs::weakly_canonical(QUELT_BUILD_DIR);
  const std::string inside = fs::relative(build, fs::weakly_canonical(source)).string();
  if (!inside.starts_with("..")) {
    for (const std::string& file : packed) EXPECT_FALSE(file.starts_with(inside + "/")) << file;
  }
  // The packed CMakeLists.txt is the one of this version.
  const Outcome cmake = Shell("tar xzOf " + Quoted(tarball) + " " + prefix + "CMakeLists.txt");
  EXPECT_NE(cmake.output.find("project(quelt VERSION " QUELT_VERSION " "), std::string::npos)
      << "the commit checked out names another version than this build: commit the change";
}

}  // namespace
