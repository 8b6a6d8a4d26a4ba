// The DOS directory search: wildcards, search attributes, host order, sizes,
// packed times and the error results.
#include <dirent.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <set>
#include <vector>

#include "base/restrict_warning.h"
#include "support/descriptor_limit.h"
#include "support/dos_fixture.h"

namespace quelt::testing {
namespace {

// Makes real files and directories in a scratch tree on the host, searches them through FindFirst
// and FindNext, and compares the records with what was made. StartIn, or InitDosDisk after a
// chdir, comes before the first search, since it settles where relative patterns begin. The same
// SearchRec goes from FindFirst to FindNext and carries the search along; a result of 0 means it
// holds an entry, another value ends the loop. DosTimes builds on this fixture and guards the time
// zone, which the whole process shares. Wildcard matching and the packed bit layout are tested
// without files.
class DosSearch : public ScratchTree {
 protected:
  // Keeps the names in the order the search gives them. The loop stops at the first nonzero
  // result, so the check after it is what tells a finished search from one cut short by an error.
  std::vector<std::string> Find(const std::string& pattern, uint8_t attr) {
    std::vector<std::string> out;
    SearchRec rec;
    for (FindFirst(pattern, attr, rec); rec.result == 0; FindNext(rec)) out.push_back(rec.name);
    EXPECT_EQ(rec.result, kDosNoMoreFiles);
    return out;
  }
  // For comparisons where the host's order must not matter. A set also swallows a name returned
  // twice, so tests that care about duplicates count the vector from Find.
  std::set<std::string> FindSet(const std::string& pattern, uint8_t attr) {
    auto v = Find(pattern, attr);
    return std::set<std::string>(v.begin(), v.end());
  }
  // Runs FindFirst alone, so the caller must check result before relying on the other fields. The
  // default 0x37 asks for read-only, hidden, system, directory and archive entries (01h + 02h +
  // 04h + 10h + 20h), all the DOS attribute bits but the volume label, 08h.
  SearchRec FindOne(const std::string& pattern, uint8_t attr = 0x37) {
    SearchRec rec;
    FindFirst(pattern, attr, rec);
    return rec;
  }
};

TEST(DosWildcards, MatchAsDosDoes) {
  // Name and extension are matched as separate fields of 8 and 3 characters. "T?" against "TES"
  // fails because T and ? use up two letters and S is left over; "?A" against "A" fails because ?
  // takes the only letter and nothing remains for the A.
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "TEST.EXE", true},
      {"*.*", "TEST", true},
      {"*", "TEST", true},
      {"*", "TEST.EXE", false},  // no dot: empty extension field
      {"*.", "TEST", true},
      {"*.", "TEST.EXE", false},
      {"???T.???", "TEST", true},
      {"?EST.EXE", "TEST.EXE", true},
      {"T?", "T", true},
      {"T?", "TE", true},  // '?' matches nothing at the field's end
      {"T?", "TES", false},
      {"?A", "A", false},
      {"T*ST.EXE", "TOAST.EXE", true},  // after '*' the rest of the field is ignored
      {"*.M*", "SONG.MOD", true},
      {"*.M*", "SONG.XM", false},
      {"*.MOD", "song.mod", true},
      {"song.mod", "SONG.MOD", true},
      {"LONGFILENAME.MODULE", "LONGFILE.MOD", true},  // over-long fields are cut
      {"LONGFILENAME.MODULE", "LONGFILENAME.MODULE", true},
      {"A?C.M?D", "ABC.MOD", true},
      {"A?C.M?D", "AC.MOD", false},
      {"*.*", "LONGFI~1.MOD", true},
      {"LONGFI~?.MOD", "LONGFI~7.MOD", true},
      {"????????.???", "ABCDEFGH.IJK", true},
      {"???????.???", "ABCDEFGH.IJK", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DosNameMatches(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
}

TEST_F(DosSearch, AttributesAsDosShowsThem) {
  MakeFile("plain.mod", "1234");
  MakeFile("locked.mod");
  // With no write bit left in the mode, the file must show as read-only; ro-dir below checks the
  // same for a directory.
  chmod(Host("locked.mod").c_str(), 0444);
  MakeFile(".hidden.mod");
  MakeDir("folder.mod");
  MakeDir(".hiddendir");
  ASSERT_EQ(mkfifo(Host("pipe.mod").c_str(), 0644), 0);
  ASSERT_EQ(symlink("plain.mod", Host("link.mod").c_str()), 0);
  ASSERT_EQ(symlink("nothing.mod", Host("dangling.mod").c_str()), 0);
  ASSERT_EQ(symlink("folder.mod", Host("dirlink.mod").c_str()), 0);
  MakeDir("ro-dir");
  chmod(Host("ro-dir").c_str(), 0555);
  StartIn();

  // 20h: the ordinary files, read-only ones included, nothing else.
  EXPECT_EQ(FindSet("*.*", 0x20), (std::set<std::string>{"PLAIN.MOD", "LOCKED.MOD", "LINK.MOD"}));
  // The read-only and archive bits neither narrow nor widen a search: 00h and 21h find the same
  // files as 20h above.
  EXPECT_EQ(FindSet("*.*", 0x00), FindSet("*.*", 0x21));
  // The directory bit adds directories to the ordinary files instead of selecting them alone. The
  // hidden directory stays out because 02h was not asked for.
  EXPECT_EQ(FindSet("*.*", 0x10), (std::set<std::string>{"PLAIN.MOD", "LOCKED.MOD", "LINK.MOD",
                                                         "FOLDER.MOD", "DIRLINK.MOD", "RO-DIR"}));
  struct Case {
    const char* name;
    uint8_t attr;
  } cases[] = {
      {"PLAIN.MOD", kAttrArchive},
      {"LOCKED.MOD", kAttrArchive | kAttrReadOnly},
      {"HIDDEN~1.MOD", kAttrArchive | kAttrHidden},
      {"FOLDER.MOD", kAttrDirectory},
      {"HIDDEN~1", kAttrDirectory | kAttrHidden},
      {"PIPE.MOD", kAttrSystem},
      {"LINK.MOD", kAttrArchive},
      {"DANGLING.MOD", kAttrSystem},
      {"DIRLINK.MOD", kAttrDirectory},
      {"RO-DIR", kAttrDirectory | kAttrReadOnly},
  };
  // Ten entries were made and ten are expected. Counting the vector shows up a duplicate or an
  // extra entry such as "." or "..", which a set of names could hide.
  EXPECT_EQ(Find("*.*", 0x37).size(), std::size(cases));
  // Names with a leading dot do not fit the 8.3 form and are found under a short alias. Both
  // become HIDDEN~1 here, told apart only by the extension, so each must still lead to its own
  // attributes.
  for (const Case& c : cases) {
    SearchRec rec = FindOne(c.name);
    ASSERT_EQ(rec.result, 0) << c.name;
    EXPECT_EQ(rec.attr, c.attr) << c.name;
    EXPECT_EQ(rec.name, c.name);
  }
  EXPECT_EQ(FindOne("PLAIN.MOD").size, 4u);
  EXPECT_EQ(FindOne("PIPE.MOD", 0x20).result, kDosNoMoreFiles);  // a system file is not wanted
  EXPECT_EQ(FindOne("HIDDEN~1.MOD", 0x20).result, kDosNoMoreFiles);
}

TEST_F(DosSearch, SocketsAndDevicesAreSystemFiles) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = Host("sock");
  // sun_path is a fixed array. Strictly less leaves room for the terminating zero that the copy
  // below includes.
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Closing the descriptor does not remove the name that bind made in the directory, so the search
  // still finds it.
  close(fd);
  // The process must be in /dev before InitDosDisk, so that the relative name NULL reaches the
  // host's null device. StartIn later returns to the scratch tree for SOCK.
  ASSERT_EQ(chdir("/dev"), 0);
  InitDosDisk(root_);
  EXPECT_EQ(FindOne("NULL").attr, kAttrSystem);
  EXPECT_EQ(FindOne("NULL", 0x20).result, kDosNoMoreFiles);
  StartIn();
  EXPECT_EQ(FindOne("SOCK").attr, kAttrSystem);
}

TEST_F(DosSearch, NamesComeInTheHostsDirectoryOrder) {
  // Since 7919 and 1000 share no factor, the 40 numbers are distinct, and they do not rise with i:
  // 0, 919, 838 and so on. Each name fits 8.3, so its DOS form is just the upper-case one.
  QUELT_RESTRICT_FALSE_POSITIVE_BEGIN
  for (int i = 0; i < 40; ++i) MakeFile("f" + std::to_string(i * 7919 % 1000) + ".mod");
  QUELT_RESTRICT_FALSE_POSITIVE_END
  StartIn();
  std::vector<std::string> host_order;
  DIR* dir = opendir(".");
  while (dirent* d = readdir(dir))
    if (d->d_name[0] != '.') host_order.push_back(UpperAsciiForTest(d->d_name));
  closedir(dir);
  // Comparing vectors makes the order count: a search that sorted its names would fail here unless
  // the host's order happened to be sorted.
  EXPECT_EQ(Find("*.MOD", 0x20), host_order);
}

TEST_F(DosSearch, ErrorResults) {
  MakeDir("sub");
  MakeFile("sub/a.mod");
  StartIn();
  EXPECT_EQ(FindOne("H:\\NOSUCH\\*.*").result, kDosPathNotFound);
  EXPECT_EQ(FindOne("SUB\\A.MOD\\*.*").result, kDosPathNotFound);  // a file is no directory
  EXPECT_EQ(FindOne("Q:\\*.*").result, kDosPathNotFound);
  EXPECT_EQ(FindOne("SUB\\*.XM").result, kDosNoMoreFiles);
  EXPECT_EQ(FindOne("SUB\\B.MOD").result, kDosNoMoreFiles);
  // An empty name after an existing directory is a search without matches, not a missing path.
  EXPECT_EQ(FindOne("SUB\\").result, kDosNoMoreFiles);
  SearchRec rec = FindOne("SUB\\A.MOD");
  ASSERT_EQ(rec.result, 0);
  FindNext(rec);
  EXPECT_EQ(rec.result, kDosNoMoreFiles);
  // Asking again after the end must give the same result, not restart the search or return the
  // last entry.
  FindNext(rec);
  EXPECT_EQ(rec.result, kDosNoMoreFiles);
  // Paths in every accepted form reach the same file.
  for (const char* p : {"H:\\SUB\\A.MOD", "\\sub\\a.mod", "H:/sub/A.MOD", "sub\\..\\SUB\\A.MOD",
                        "H:\\\\SUB\\\\A.MOD", "H:SUB\\A.MOD"})
    EXPECT_EQ(FindOne(p, 0x20).result, 0) << p;
}

// A directory that is there but cannot be opened for want of a descriptor is
// reported as too many open files, never as a path not found or as empty: for a
// pattern whether no descriptor is left or only the one for the directory
// itself (its listing needs another), for one name when none is left.
TEST_F(DosSearch, NoDescriptorLeftIsTooManyOpenFiles) {
  StartIn();
  int made = 0;
  struct Case {
    int spare;
    const char* name;
  };
  for (const auto& [spare, name] : {Case{0, "*.*"}, Case{1, "*.*"}, Case{0, "A.MOD"}}) {
    {
      // A fresh directory each time: a name found before would be known already.
      const std::string dir = "D" + std::to_string(++made);
      MakeDir(dir);
      MakeFile(dir + "/A.MOD");
      const std::string dos = dir + "\\" + name;
      SearchRec rec;
      {
        // The limit lasts only for this inner block, so the control search below runs with
        // descriptors available again.
        DescriptorLimit limit(spare);
        ASSERT_TRUE(limit.ok());
        FindFirst(dos, 0x20, rec);
      }
      EXPECT_EQ(rec.result, kDosTooManyOpenFiles) << dos << " with " << spare << " spare";
      // The same search now succeeds, which shows that the shortage alone caused the error above.
      EXPECT_EQ(FindOne(dos, 0x20).result, 0) << dos << " without the limit";
    }
  }
}

TEST_F(DosSearch, ChangesAreSeenAtOnce) {
  StartIn();
  EXPECT_TRUE(Find("*.*", 0x20).empty());
  for (int i = 0; i < 5; ++i) {
    // Made right after a search, in the same tick of the file system's clock.
    std::string name = "new" + std::to_string(i) + ".mod";
    MakeFile(name);
    EXPECT_EQ(FindOne(UpperAsciiForTest(name), 0x20).result, 0) << name;
    // Exactly one name is expected, so a file left over from an earlier round would fail as well.
    // A listing remembered by the directory's time stamp alone could miss such quick changes.
    EXPECT_EQ(Find("*.*", 0x20), std::vector<std::string>{UpperAsciiForTest(name)});
    unlink(Host(name).c_str());
    EXPECT_EQ(FindOne(UpperAsciiForTest(name), 0x20).result, kDosNoMoreFiles) << name;
    EXPECT_TRUE(Find("*.*", 0x20).empty());
  }
}

TEST_F(DosSearch, ALargeDirectoryIsSearchedCompletely) {
  // Enough entries for the search to look at them in large batches.
  constexpr int kCount = 6000;
  for (int i = 0; i < kCount; ++i)
    MakeFile("entry " + std::to_string(i) + ".dat", std::string(size_t(i % 97), 'x'));
  // Matches *.DAT but must be left out, since 20h does not ask for directories; otherwise the
  // count would be 6001.
  MakeDir("a directory.dat");
  StartIn();
  std::map<std::string, uint32_t> sizes;
  SearchRec rec;
  for (FindFirst("*.DAT", 0x20, rec); rec.result == 0; FindNext(rec)) {
    // emplace reports false for a name already present, so an entry returned twice, or two files
    // sharing one alias, is caught here.
    EXPECT_TRUE(sizes.emplace(rec.name, rec.size).second) << rec.name;
    EXPECT_EQ(rec.attr, kAttrArchive);
  }
  ASSERT_EQ(sizes.size(), size_t(kCount));
  for (auto& [name, size] : sizes) {
    std::optional<std::string> host = HostPathOf(name);
    ASSERT_TRUE(host) << name;
    // The number after the last space identifies the host file behind the alias, and stoi stops at
    // the dot. "entry 100.dat" gives 100, so its size must be 100 % 97 = 3.
    int i = std::stoi(host->substr(host->rfind(' ') + 1));
    EXPECT_EQ(size, uint32_t(i % 97)) << name;
  }
}

TEST_F(DosSearch, SizesAreSixtyFourBits) {
  int fd = open(Host("huge.bin").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, (off_t{1} << 32) + 5), 0);  // sparse
  close(fd);
  fd = open(Host("edge.bin").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_EQ(ftruncate(fd, 0xFFFFFFFFll), 0);
  close(fd);
  MakeFile("empty.bin");
  StartIn();
  // A size cut to 32 bits would read 5 here. EDGE.BIN is the largest value 32 bits hold, which a
  // signed type of that width would show as -1.
  EXPECT_EQ(FindOne("HUGE.BIN").size, (uint64_t{1} << 32) + 5);
  EXPECT_EQ(FindOne("EDGE.BIN").size, 4294967295u);
  EXPECT_EQ(FindOne("EMPTY.BIN").size, 0u);
}

class DosTimes : public DosSearch {
 protected:
  void SetUp() override {
    DosSearch::SetUp();
    const char* tz = std::getenv("TZ");
    // The text is copied because a later setenv may invalidate the pointer from getenv. No value
    // means TZ was unset, which TearDown must tell apart from an empty one.
    old_tz_ = tz ? std::optional<std::string>(tz) : std::nullopt;
  }
  void TearDown() override {
    if (old_tz_)
      setenv("TZ", old_tz_->c_str(), 1);
    else
      unsetenv("TZ");
    // The C library has to reread TZ, or later tests in this process could keep the zone of the
    // last case.
    tzset();
    DosSearch::TearDown();
  }
  void SetTime(const std::string& name, time_t when) {
    timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, Host(name).c_str(), times, 0), 0);
  }
  std::optional<std::string> old_tz_;
};

TEST_F(DosTimes, PackedFromTheLocalTime) {
  // In a TZ string a positive offset lies west of Greenwich: EST5 turns 00:05:06 into 19:05:06 of
  // the day before, and JST-9 into 09:05:06. Times outside 1980 to 2107 are held at the nearest
  // end, because the year has only seven bits counted from 1980.
  struct Case {
    const char* tz;
    time_t when;  // seconds since 1970, UTC
    DateTimeRec shown;
  } cases[] = {
      {"UTC0", 1110153906, {2005, 3, 7, 0, 5, 6}},      // 2005-03-07 00:05:06 UTC
      {"UTC0", 946684799, {1999, 12, 31, 23, 59, 58}},  // odd seconds go down to even
      {"EST5", 1110153906, {2005, 3, 6, 19, 5, 6}},     // five hours behind
      {"JST-9", 1110153906, {2005, 3, 7, 9, 5, 6}},
      {"UTC0", 315532800, {1980, 1, 1, 0, 0, 0}},  // the first DOS second
      {"UTC0", 315532799, {1980, 1, 1, 0, 0, 0}},  // before 1980
      {"UTC0", 0, {1980, 1, 1, 0, 0, 0}},
      {"UTC0", -86400 * 365, {1980, 1, 1, 0, 0, 0}},
      {"UTC0", 4354819199, {2107, 12, 31, 23, 59, 58}},  // 2107-12-31 23:59:59
      {"UTC0", 4354819200, {2107, 12, 31, 23, 59, 58}},  // 2108
      {"UTC0", 7258118400, {2107, 12, 31, 23, 59, 58}},  // 2200
  };
  MakeFile("t.mod");
  StartIn();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tz) + " " + std::to_string(c.when));
    setenv("TZ", c.tz, 1);
    // Needed after each setenv, since a conversion to local time may otherwise go on using the
    // previous zone.
    tzset();
    SetTime("t.mod", c.when);
    SearchRec rec = FindOne("T.MOD");
    ASSERT_EQ(rec.result, 0);
    EXPECT_EQ(rec.time, PackTime(c.shown));
    DateTimeRec got = UnpackTime(rec.time);
    EXPECT_EQ(got.year, c.shown.year);
    EXPECT_EQ(got.month, c.shown.month);
    EXPECT_EQ(got.day, c.shown.day);
    EXPECT_EQ(got.hour, c.shown.hour);
    EXPECT_EQ(got.minute, c.shown.minute);
    EXPECT_EQ(got.second, c.shown.second);
  }
}

TEST(DosPackedTime, LayoutOfTheBits) {
  // 2005-03-07 13:45:58: date (25 << 9 | 3 << 5 | 7), time (13 << 11 | 45 << 5 | 29).
  EXPECT_EQ(PackTime({2005, 3, 7, 13, 45, 58}),
            (uint32_t{25 << 9 | 3 << 5 | 7} << 16) | (13 << 11 | 45 << 5 | 29));
  // The upper half FF9Fh holds 127, 12 and 31, and 1980 + 127 = 2107; the lower half BF7Dh holds
  // 23, 59 and 29, and the seconds are stored halved, so 29 reads back as 58.
  DateTimeRec top = UnpackTime(0xFF9FBF7D);  // 2107-12-31 23:59:58
  EXPECT_EQ(top.year, 2107);
  EXPECT_EQ(top.month, 12);
  EXPECT_EQ(top.day, 31);
  EXPECT_EQ(top.hour, 23);
  EXPECT_EQ(top.minute, 59);
  EXPECT_EQ(top.second, 58);
}

}  // namespace
}  // namespace quelt::testing
