// Packaging: `make install` puts the stripped programs, the man pages and the
// licence under the PREFIX given on its command line (under DESTDIR when set),
// whatever prefix the build tree was configured with; and the programs configure
// without any of the test libraries.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string output;
};

Outcome Shell(const std::string& command) {
  Outcome outcome;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return outcome;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) outcome.output.append(buffer, n);
  const int status = pclose(pipe);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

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
    char pattern[] = "/tmp/quelt-install-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    scratch_ = pattern;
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
                                             "share/doc/quelt/copyright"};

TEST_F(Install, GoesUnderThePrefixGivenEachTimeAndUnderDestdir) {
  const fs::path stage = scratch_ / "stage";
  for (const std::string prefix : {"/opt/first", "/opt/second"}) {
    SCOPED_TRACE(prefix);
    const Outcome run = Shell("make -s -C " + Quoted(QUELT_SOURCE_DIR) +
                              " install BUILD=" + Quoted(QUELT_BUILD_DIR) + " PREFIX=" + prefix +
                              " DESTDIR=" + Quoted(stage));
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
  EXPECT_EQ(version.output, "quelt " QUELT_VERSION "\n");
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

}  // namespace
