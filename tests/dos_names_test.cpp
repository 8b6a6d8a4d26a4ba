// DOS names of host files: 8.3 names in capitals, aliases for the rest, unique
// per directory, independent of listing order and stable across changes.
#include <map>
#include <set>
#include <vector>

#include "support/dos_fixture.h"

namespace quelt::testing {
namespace {

class DosNames : public ScratchTree {
 protected:
  // Every DOS name of the working directory (all attributes) to its host path.
  std::map<std::string, std::string> Names() const {
    std::map<std::string, std::string> out;
    SearchRec rec;
    for (FindFirst("*.*", 0x37, rec); rec.result == 0; FindNext(rec)) {
      std::optional<std::string> host = HostPathOf(rec.name);
      out[rec.name] = host ? host->substr(HostCwd().size() + 1) : "?";
    }
    return out;
  }
};

TEST_F(DosNames, HostNameToDosName) {
  struct Case {
    const char* host;
    const char* dos;
  } cases[] = {
      {"readme.txt", "README.TXT"},
      {"DMP", "DMP"},
      {"$(id)", "$(ID)"},  // every character is one DOS allows
      {"long file name.mod", "LONGFI~1.MOD"},
      {"song.html", "SONG~1.HTM"},
      {"verylongname", "VERYLO~1"},
      {"12345678.1234", "123456~1.123"},
      {"a.b.c", "AB~1.C"},  // extra dots dropped, the last extension kept
      {"tar.gz.part", "TARGZ~1.PAR"},
      {".bashrc", "BASHRC~1"},  // leading dot dropped (the file is hidden)
      {"..two", "TWO~1"},
      {"foo.", "FOO~1"},
      {"test [test].mod", "TEST_T~1.MOD"},
      {"a+b=c;d,e.txt", "A_B_C_~1.TXT"},
      {";touch x", "_TOUCH~1"},
      {"ctl\x01\x1f.txt", "CTL__~1.TXT"},
      {"f\xc3\xbcr elise.mod", "F_RELI~1.MOD"},  // one UTF-8 character, one '_'
      {"\xff\xfe.xm", "__~1.XM"},                // bytes that are no UTF-8, one each
      {"x.\xe2\x82\xac", "X~1._"},
      {" spaced .it", "SPACED~1.IT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    std::string dir = "d" + std::to_string(&c - cases);
    MakeDir(dir);
    MakeFile(dir + "/" + c.host);
    StartIn(dir);
    auto names = Names();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names.begin()->first, c.dos);
    EXPECT_EQ(names.begin()->second, c.host);
  }
}

TEST_F(DosNames, CollisionsAreNumberedInSortedOrder) {
  // Made in reverse order: the numbers still follow the sorted host names.
  for (int i = 12; i >= 1; --i)
    MakeFile("long file " + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".mod");
  MakeFile("LONGFI~1.MOD");  // a real 8.3 name takes precedence over an alias
  StartIn();
  auto names = Names();
  EXPECT_EQ(names["LONGFI~1.MOD"], "LONGFI~1.MOD");
  EXPECT_EQ(names["LONGFI~2.MOD"], "long file 01.mod");
  EXPECT_EQ(names["LONGFI~9.MOD"], "long file 08.mod");
  EXPECT_EQ(names["LONGF~10.MOD"], "long file 09.mod");
  EXPECT_EQ(names["LONGF~13.MOD"], "long file 12.mod");
  EXPECT_EQ(names.size(), 13u);
}

TEST_F(DosNames, CaseTwinsGetDifferentNames) {
  MakeFile("readme.txt", "small");
  MakeFile("README.TXT", "capital");
  MakeFile("ReadMe.Txt", "mixed");
  StartIn();
  auto names = Names();
  ASSERT_EQ(names.size(), 3u);
  // Sorted bytewise the capital spelling comes first and keeps the plain name.
  EXPECT_EQ(names["README.TXT"], "README.TXT");
  EXPECT_EQ(names["README~1.TXT"], "ReadMe.Txt");
  EXPECT_EQ(names["README~2.TXT"], "readme.txt");
}

TEST_F(DosNames, SameContentsGiveSameNamesWhateverTheCreationOrder) {
  std::vector<std::string> hosts = {"my song b.mod", "My Song A.mod", "my song c.mod",
                                    "MYSONG~1.MOD",  "mysong.mod",    "my-song.mod"};
  MakeDir("one");
  MakeDir("two");
  for (const auto& h : hosts) MakeFile("one/" + h);
  for (auto it = hosts.rbegin(); it != hosts.rend(); ++it) MakeFile("two/" + *it);
  StartIn("one");
  auto first = Names();
  ASSERT_EQ(ChangeDir("..\\TWO"), 0);
  EXPECT_EQ(Names(), first);
  std::set<std::string> dos;
  for (auto& [name, host] : first) dos.insert(name);
  EXPECT_EQ(dos.size(), hosts.size());
}

TEST_F(DosNames, AliasesStayWithTheirFilesAcrossCreationsAndDeletions) {
  MakeFile("long file b.mod", "b");
  StartIn();
  EXPECT_EQ(Names()["LONGFI~1.MOD"], "long file b.mod");

  // A name that sorts first, created later, does not take the alias.
  MakeFile("long file a.mod", "a");
  auto names = Names();
  EXPECT_EQ(names["LONGFI~1.MOD"], "long file b.mod");
  EXPECT_EQ(names["LONGFI~2.MOD"], "long file a.mod");

  // Once its file is gone, the alias names nothing for the rest of the run:
  // neither a new file nor an old one takes its place.
  unlink(Host("long file b.mod").c_str());
  MakeFile("long file c.mod", "c");
  names = Names();
  EXPECT_EQ(names.count("LONGFI~1.MOD"), 0u);
  EXPECT_EQ(names["LONGFI~2.MOD"], "long file a.mod");
  EXPECT_EQ(names["LONGFI~3.MOD"], "long file c.mod");
  SearchRec rec;
  FindFirst("LONGFI~1.MOD", 0x20, rec);
  EXPECT_NE(rec.result, 0);
  EXPECT_EQ(EraseFile("LONGFI~1.MOD"), kDosFileNotFound);
  EXPECT_EQ(Read("long file a.mod"), "a");
  EXPECT_EQ(Read("long file c.mod"), "c");

  // The same host name coming back is a new file: it gets a number never given
  // before, and the old alias still names nothing.
  MakeFile("long file b.mod", "b again");
  names = Names();
  EXPECT_EQ(names.count("LONGFI~1.MOD"), 0u);
  EXPECT_EQ(names["LONGFI~4.MOD"], "long file b.mod");
  // A deletion by an alias hits exactly the file that alias stood for.
  EXPECT_EQ(EraseFile("LONGFI~3.MOD"), 0);
  EXPECT_FALSE(Exists("long file c.mod"));
  EXPECT_TRUE(Exists("long file a.mod"));
  EXPECT_TRUE(Exists("long file b.mod"));
}

TEST_F(DosNames, ACaseTwinCreatedLaterLeavesTheFirstNameInPlace) {
  MakeFile("track.mod", "first");
  StartIn();
  EXPECT_EQ(Names()["TRACK.MOD"], "track.mod");
  MakeFile("TRACK.MOD", "second");
  auto names = Names();
  EXPECT_EQ(names["TRACK.MOD"], "track.mod");
  EXPECT_EQ(names["TRACK~1.MOD"], "TRACK.MOD");
}

TEST_F(DosNames, ManyCollisionsStayUniqueAndValid) {
  for (int i = 0; i < 150; ++i) MakeFile("collision name " + std::to_string(i) + ".data");
  StartIn();
  auto names = Names();
  ASSERT_EQ(names.size(), 150u);
  for (auto& [dos, host] : names) {
    SCOPED_TRACE(dos);
    EXPECT_LE(dos.size(), 12u);
    size_t dot = dos.find('.');
    EXPECT_LE(dot, 8u);
    EXPECT_EQ(dos.substr(dot), ".DAT");
    for (char c : dos)
      EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '~' || c == '.');
  }
  EXPECT_EQ(names.count("COLLIS~1.DAT"), 1u);
  EXPECT_EQ(names.count("COLL~100.DAT"), 1u);
  EXPECT_EQ(names.count("COLL~150.DAT"), 1u);
}

TEST_F(DosNames, DirectoryNamesAreAliasedAndResolvedTheSameWay) {
  MakeDir("My Music/old stuff");
  MakeFile("My Music/old stuff/tune.mod");
  StartIn();
  EXPECT_EQ(Names()["MYMUSI~1"], "My Music");
  EXPECT_EQ(ChangeDir("mymusi~1\\OLDSTU~1"), 0);
  EXPECT_EQ(GetCurrentDir(), "H:\\MYMUSI~1\\OLDSTU~1");
  EXPECT_EQ(HostCwd(), Host("My Music/old stuff"));
}

}  // namespace
}  // namespace quelt::testing
