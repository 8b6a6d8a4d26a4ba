// Typed files and file erasure: DOS results, read-only files refused for every
// user, and creation that never leaves a half-written file behind.
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <array>
#include <cstring>

#include "support/dos_fixture.h"

namespace quelt::testing {
namespace {

// Exercises typed file operations and erasure on real files in a scratch directory, comparing DOS
// result codes with what is left on the host. The tests lay out host files, call StartIn, then
// name files by DOS paths while checking the outcome by host paths. Creation runs from Create
// through WriteRecord to Close, and the target changes only at Close. Several tests break that
// path with a blocking directory, a size limit, a kill, a signal or a missing Close, and then
// check the old file and look for stray temporary files.
constexpr size_t kRecord = 61;

// The array starts uninitialised, so fill sets all 61 bytes. Tests use different letters so that
// the contents read back show which write reached the file.
std::array<char, kRecord> Record(char fill) {
  std::array<char, kRecord> r;
  r.fill(fill);
  return r;
}

class DosFiles : public ScratchTree {
 protected:
  // No temporary file of a creation is left in the directory.
  void ExpectNoLeftovers(const std::string& dir = "") {
    // rfind with position 0 can match only at the start of the name, so this is a prefix test. The
    // listing does not descend, so files created in a subdirectory need that directory passed as
    // dir.
    for (auto& entry : std::filesystem::directory_iterator(Host(dir)))
      EXPECT_EQ(entry.path().filename().string().rfind(".quelt-", 0), std::string::npos)
          << entry.path();
  }
};

TEST_F(DosFiles, OpenResults) {
  // 71 bytes, one record and 10 more: opening must succeed although the size is no multiple of the
  // record length.
  MakeFile("cfg.dat", std::string(kRecord, 'a') + std::string(10, 'b'));
  MakeFile("locked.dat", std::string(kRecord, 'r'));
  // Root may write to a 0444 file as far as the host is concerned, so the refusal expected below
  // cannot rest on the host's open failing.
  chmod(Host("locked.dat").c_str(), 0444);
  MakeDir("dir.dat");
  // Nothing ever writes to this pipe, so an ordinary blocking open for reading would hang the test
  // instead of returning a result.
  ASSERT_EQ(mkfifo(Host("pipe.dat").c_str(), 0666), 0);
  StartIn();
  struct Case {
    const char* path;
    uint16_t existing;   // OpenExisting (reading and writing)
    uint16_t read_only;  // OpenReadOnly
  } cases[] = {
      {"CFG.DAT", 0, 0},
      {"cfg.dat", 0, 0},
      {"H:\\CFG.DAT", 0, 0},
      {"LOCKED.DAT", kDosAccessDenied, 0},  // for root as well
      {"DIR.DAT", kDosAccessDenied, kDosAccessDenied},
      {"PIPE.DAT", kDosAccessDenied, kDosAccessDenied},
      {"MISSING.DAT", kDosFileNotFound, kDosFileNotFound},
      {"C*.DAT", kDosFileNotFound, kDosFileNotFound},
      {"NODIR\\CFG.DAT", kDosPathNotFound, kDosPathNotFound},
      {"Q:\\CFG.DAT", kDosPathNotFound, kDosPathNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    TypedFile f;
    EXPECT_EQ(f.OpenExisting(c.path, kRecord), c.existing);
    EXPECT_EQ(f.IsOpen(), c.existing == 0);
    // f is still in scope here, so where it opened the file, g opens the same file a second time
    // alongside it.
    TypedFile g;
    EXPECT_EQ(g.OpenReadOnly(c.path, kRecord), c.read_only);
  }
}

TEST_F(DosFiles, RecordsAreReadAndWrittenInPlace) {
  MakeFile("cfg.dat", std::string(kRecord, 'a') + "tail");
  StartIn();
  TypedFile f;
  ASSERT_EQ(f.OpenExisting("CFG.DAT", kRecord), 0);
  auto r = Record(0);
  size_t got = 0;
  EXPECT_EQ(f.ReadRecord(r.data(), &got), 0);
  EXPECT_EQ(got, kRecord);
  EXPECT_EQ(r, Record('a'));
  // The file has 61 + 4 = 65 bytes and the first read took 61. A short read is a fault, yet the
  // count of bytes that did arrive is still reported.
  EXPECT_EQ(f.ReadRecord(r.data(), &got), kDosReadFault);  // only 4 bytes left
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(f.Close(), 0);
  EXPECT_EQ(f.Close(), kDosInvalidHandle);
  EXPECT_EQ(f.ReadRecord(r.data()), kDosInvalidHandle);

  // The same object can be opened again after Close, and reading or writing starts at the first
  // record.
  ASSERT_EQ(f.OpenExisting("CFG.DAT", kRecord), 0);
  auto w = Record('z');
  EXPECT_EQ(f.WriteRecord(w.data()), 0);
  EXPECT_EQ(f.Close(), 0);
  EXPECT_EQ(Read("cfg.dat"), std::string(kRecord, 'z') + "tail");  // opening does not truncate

  TypedFile ro;
  ASSERT_EQ(ro.OpenReadOnly("CFG.DAT", kRecord), 0);
  // The refusal follows from how the file was opened: the same file accepted a write just above.
  EXPECT_EQ(ro.WriteRecord(w.data()), kDosAccessDenied);
}

TEST_F(DosFiles, CreateReplacesTheFileOnlyAtClose) {
  MakeFile("cfg.dat", "old contents");
  // The mode is set explicitly so that the check after Close can tell that the new file takes over
  // the permissions of the one it replaces.
  chmod(Host("cfg.dat").c_str(), 0640);
  StartIn();
  TypedFile f;
  ASSERT_EQ(f.Create("CFG.DAT", kRecord), 0);
  auto w = Record('n');
  ASSERT_EQ(f.WriteRecord(w.data()), 0);
  EXPECT_EQ(Read("cfg.dat"), "old contents");
  // A file being created can only be written. The refused read must not spoil the creation, as
  // Close still has to succeed.
  EXPECT_EQ(f.ReadRecord(w.data()), kDosAccessDenied);
  ASSERT_EQ(f.Close(), 0);
  EXPECT_EQ(Read("cfg.dat"), std::string(kRecord, 'n'));
  struct stat st;
  ASSERT_EQ(stat(Host("cfg.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ExpectNoLeftovers();
}

TEST_F(DosFiles, CreateMakesANewFileUnderItsDosName) {
  MakeDir("start");
  StartIn();
  TypedFile f;
  ASSERT_EQ(f.Create("H:\\START\\QUELT.CFG", kRecord), 0);
  auto w = Record(0);
  ASSERT_EQ(f.WriteRecord(w.data()), 0);
  ASSERT_EQ(f.Close(), 0);
  // The new host file takes the capital spelling of the DOS path, while START resolves to the
  // existing lower-case directory. Comparing with a sized string makes all 61 zero bytes count.
  EXPECT_EQ(Read("start/QUELT.CFG"), std::string(kRecord, '\0'));
  SearchRec rec;
  FindFirst("START\\QUELT.CFG", 0x20, rec);
  EXPECT_EQ(rec.result, 0);
  EXPECT_EQ(rec.size, kRecord);
  ExpectNoLeftovers("start");

  TypedFile bad;
  EXPECT_EQ(bad.Create("NODIR\\QUELT.CFG", kRecord), kDosPathNotFound);
  EXPECT_EQ(bad.Create("WILD*.CFG", kRecord), kDosPathNotFound);
  // The base name has 11 characters where DOS allows 8. Creation refuses it and does not shorten
  // it to an alias.
  EXPECT_EQ(bad.Create("TOOLONGNAME.CFG", kRecord), kDosPathNotFound);
}

TEST_F(DosFiles, ADosNameKeepsItsHostFileWhenCreatedAgain) {
  MakeFile("quelt.cfg", "old");
  StartIn();
  SearchRec rec;
  // This search must come before the unlink: it ties QUELT.CFG to quelt.cfg while that file still
  // exists, and the creation below has to reuse the spelling.
  FindFirst("QUELT.CFG", 0x20, rec);
  ASSERT_EQ(rec.result, 0);
  unlink(Host("quelt.cfg").c_str());
  TypedFile f;
  ASSERT_EQ(f.Create("QUELT.CFG", kRecord), 0);
  auto w = Record('x');
  ASSERT_EQ(f.WriteRecord(w.data()), 0);
  ASSERT_EQ(f.Close(), 0);
  EXPECT_EQ(Read("quelt.cfg"), std::string(kRecord, 'x'));
  // Needs a host file system that tells case apart; otherwise both spellings would name the one
  // file.
  EXPECT_FALSE(Exists("QUELT.CFG"));
  FindFirst("QUELT.CFG", 0x20, rec);
  EXPECT_EQ(rec.result, 0);
}

TEST_F(DosFiles, CreateReplacesALinkAndNeverWritesThroughIt) {
  MakeDir("real");
  MakeFile("real/target.cfg", "old");
  ASSERT_EQ(symlink("real/target.cfg", Host("link.cfg").c_str()), 0);
  ASSERT_EQ(symlink("real/nothing.cfg", Host("dangling.cfg").c_str()), 0);
  StartIn();
  // Reading goes through the link.
  {
    TypedFile f;
    // A record length of 3 matches the contents "old", so one read takes the whole file.
    ASSERT_EQ(f.OpenReadOnly("LINK.CFG", 3), 0);
    char got[3];
    ASSERT_EQ(f.ReadRecord(got), 0);
    EXPECT_EQ(std::string(got, 3), "old");
  }
  for (const char* name : {"LINK.CFG", "DANGLING.CFG"}) {
    TypedFile f;
    ASSERT_EQ(f.Create(name, kRecord), 0) << name;
    auto w = Record('l');
    ASSERT_EQ(f.WriteRecord(w.data()), 0);
    ASSERT_EQ(f.Close(), 0);
    const std::string host = UpperAsciiForTest(name) == "LINK.CFG" ? "link.cfg" : "dangling.cfg";
    struct stat st;
    // lstat looks at the entry itself. stat would follow a surviving link to its target and report
    // a regular file.
    ASSERT_EQ(lstat(Host(host).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << name << ": the link itself is replaced";
    EXPECT_EQ(Read(host), std::string(kRecord, 'l'));
  }
  EXPECT_EQ(Read("real/target.cfg"), "old");
  // Writing through the dangling link would have created this file.
  EXPECT_FALSE(Exists("real/nothing.cfg"));
}

TEST_F(DosFiles, ALinkToAReadOnlyFileIsNotReplaced) {
  MakeFile("target.cfg", "old");
  chmod(Host("target.cfg").c_str(), 0444);
  ASSERT_EQ(symlink("target.cfg", Host("link.cfg").c_str()), 0);
  StartIn();
  TypedFile f;
  // The link's target decides: its 0444 mode refuses the creation, although a rename would replace
  // only the link.
  EXPECT_EQ(f.Create("LINK.CFG", kRecord), kDosAccessDenied);
  struct stat st;
  ASSERT_EQ(lstat(Host("link.cfg").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(DosFiles, AFailedCreationLeavesTheOldFileAsItWas) {
  MakeFile("locked.cfg", "locked");
  chmod(Host("locked.cfg").c_str(), 0444);
  MakeDir("dir.cfg");
  MakeFile("victim.cfg", "victim");
  StartIn();
  TypedFile f;
  // A read-only target and a directory in the way are refused at once.
  EXPECT_EQ(f.Create("LOCKED.CFG", kRecord), kDosAccessDenied);
  EXPECT_EQ(Read("locked.cfg"), "locked");
  EXPECT_EQ(f.Create("DIR.CFG", kRecord), kDosAccessDenied);

  // A directory put in the way while the file is written: the rename at close
  // fails, and the directory and its contents stay.
  ASSERT_EQ(f.Create("VICTIM.CFG", kRecord), 0);
  auto w = Record('w');
  ASSERT_EQ(f.WriteRecord(w.data()), 0);
  // f is unaffected by this, because its record went to a temporary file and not to victim.cfg.
  unlink(Host("victim.cfg").c_str());
  MakeDir("victim.cfg");
  MakeFile("victim.cfg/inside", "kept");
  // Only failure is required here, not a particular code. Even so, Close must leave the object
  // closed and remove the temporary file.
  EXPECT_NE(f.Close(), 0);
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(Read("victim.cfg/inside"), "kept");
  ExpectNoLeftovers();
}

TEST_F(DosFiles, AFullDiskLeavesTheOldFileAsItWas) {
  MakeFile("cfg.dat", "the old contents");
  StartIn();
  // A file size limit stands in for a full disk: writes past it fail.
  struct sigaction ignore {
  }, old_action{};
  ignore.sa_handler = SIG_IGN;
  // SIGXFSZ would by default kill the process at the first write past the limit. Ignored, it lets
  // the write fail with an error that can be checked.
  sigaction(SIGXFSZ, &ignore, &old_action);
  rlimit old_limit;
  getrlimit(RLIMIT_FSIZE, &old_limit);
  rlimit small = old_limit;
  // Only the soft limit is lowered. The hard limit stays, so the old value can be restored without
  // privileges.
  small.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  TypedFile f;
  // Results are collected and checked only after the limit is lifted, since it covers the whole
  // process and a failing assertion would return with it still in force.
  uint16_t create = f.Create("CFG.DAT", kRecord);
  auto w = Record('f');
  uint16_t first = f.WriteRecord(w.data());
  // The first record ends at byte 61, the second would end at 122, so only 39 of its bytes fit.
  uint16_t second = f.WriteRecord(w.data());  // past 100 bytes
  uint16_t close = f.Close();
  setrlimit(RLIMIT_FSIZE, &old_limit);
  sigaction(SIGXFSZ, &old_action, nullptr);
  EXPECT_EQ(create, 0);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, kDosDiskFull);
  // Close reports the earlier write error again and does not put the incomplete file in place.
  EXPECT_EQ(close, kDosDiskFull);
  EXPECT_EQ(Read("cfg.dat"), "the old contents");
  ExpectNoLeftovers();
}

TEST_F(DosFiles, AnUnclosedCreationIsDropped) {
  MakeFile("cfg.dat", "old");
  StartIn();
  {
    // The inner scope destroys f without a Close, so its destructor has to discard the temporary
    // file.
    TypedFile f;
    ASSERT_EQ(f.Create("CFG.DAT", kRecord), 0);
    auto w = Record('u');
    ASSERT_EQ(f.WriteRecord(w.data()), 0);
  }
  EXPECT_EQ(Read("cfg.dat"), "old");
  ExpectNoLeftovers();
}

// A creation killed outright leaves its temporary file behind. The next
// creation in that directory (or RemoveAbandonedFiles, which QUELT calls at
// start) removes it once it is plainly abandoned: old, and held by no creation.
TEST_F(DosFiles, TemporaryFilesOfKilledCreationsAreRemovedOnceAbandoned) {
  MakeFile("cfg.dat", "old");
  StartIn();
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    TypedFile f;
    // The child makes no assertions; if its creation failed, the parent would find no leftover
    // file and stop there.
    if (f.Create("CFG.DAT", kRecord) == 0) {
      auto w = Record('k');
      f.WriteRecord(w.data());
    }
    // SIGKILL cannot be caught, so neither destructors nor handlers get to clean up.
    raise(SIGKILL);
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(root_))
    if (e.path().filename().string().rfind(".quelt-", 0) == 0)
      left.push_back(e.path().filename().string());
  ASSERT_EQ(left.size(), 1u) << "the killed creation left its temporary file";
  const std::string killed = left[0];

  auto age = [&](const std::string& name, int seconds) {
    timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    // Both access and modification time are set back. Not following links ages .quelt-link01
    // itself and leaves cfg.dat alone.
    ASSERT_EQ(utimensat(AT_FDCWD, Host(name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  };
  MakeFile(".quelt-held01", "a creation still at work");
  MakeFile(".quelt-young1", "just made");
  // Seven characters follow the prefix where the other names have six, so this one must survive
  // however old it is.
  MakeFile(".quelt-toolong", "not a temporary file's name");
  MakeFile(".quelt-other2", "old and free");
  ASSERT_EQ(symlink("cfg.dat", Host(".quelt-link01").c_str()), 0);
  for (const char* name : {".quelt-held01", ".quelt-toolong", ".quelt-other2", ".quelt-link01"})
    age(name, 3600);
  age(killed, 3600);
  int held = open(Host(".quelt-held01").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  // The lock belongs to this open descriptor, so even another open in the same process finds the
  // file held until close(held).
  ASSERT_EQ(flock(held, LOCK_EX), 0);

  // Young, it stays: a creation may have just made it.
  age(killed, 30);
  RemoveAbandonedFiles("H:\\");
  EXPECT_TRUE(Exists(killed));
  age(killed, 3600);

  TypedFile f;
  ASSERT_EQ(f.Create("CFG.DAT", kRecord), 0);
  auto w = Record('n');
  ASSERT_EQ(f.WriteRecord(w.data()), 0);
  ASSERT_EQ(f.Close(), 0);
  EXPECT_EQ(Read("cfg.dat"), std::string(kRecord, 'n'));
  EXPECT_FALSE(Exists(killed));
  EXPECT_FALSE(Exists(".quelt-other2"));
  // Each survivor has one reason to stay: a lock, its age, the length of its name, or being a
  // link.
  EXPECT_TRUE(Exists(".quelt-held01"));
  EXPECT_TRUE(Exists(".quelt-young1"));
  EXPECT_TRUE(Exists(".quelt-toolong"));
  EXPECT_TRUE(Exists(".quelt-link01"));
  close(held);
  MakeFile(".quelt-other3", "old and free");
  age(".quelt-other3", 3600);
  RemoveAbandonedFiles("H:\\");
  EXPECT_FALSE(Exists(".quelt-other3"));
  EXPECT_FALSE(Exists(".quelt-held01"));  // no longer held
}

// A request to end that arrives while a file is being created waits until the
// file is in place: the handler (which would end the program) runs after Close,
// when no temporary file is left.
TEST_F(DosFiles, EndingSignalsWaitUntilTheCreatedFileIsInPlace) {
  MakeFile("cfg.dat", "old");
  StartIn();
  // Static, because a lambda used as a signal handler cannot capture locals; volatile sig_atomic_t
  // is the type a handler may write.
  static volatile sig_atomic_t delivered = 0;
  struct sigaction catcher = {}, old_action = {};
  catcher.sa_handler = [](int) { delivered = delivered + 1; };
  ASSERT_EQ(sigaction(SIGTERM, &catcher, &old_action), 0);
  delivered = 0;
  TypedFile f;
  ASSERT_EQ(f.Create("CFG.DAT", kRecord), 0);
  // raise returns after the handler has run unless the signal is blocked, so a count of 0 on the
  // next line shows that it is being held back.
  raise(SIGTERM);
  EXPECT_EQ(delivered, 0);
  auto w = Record('s');
  ASSERT_EQ(f.WriteRecord(w.data()), 0);
  ASSERT_EQ(f.Close(), 0);
  EXPECT_EQ(delivered, 1);
  sigaction(SIGTERM, &old_action, nullptr);
  EXPECT_EQ(Read("cfg.dat"), std::string(kRecord, 's'));
  ExpectNoLeftovers();
}

TEST_F(DosFiles, EraseResults) {
  MakeFile("gone.mod");
  MakeFile("locked.mod", "locked");
  chmod(Host("locked.mod").c_str(), 0444);
  MakeDir("dir.mod");
  MakeDir("sub");
  MakeFile("sub/inner.mod");
  MakeFile(".hidden");
  ASSERT_EQ(symlink("nowhere", Host("dangling").c_str()), 0);
  StartIn();
  struct Case {
    const char* path;
    uint16_t result;
    const char* host;  // what must be gone (result 0) or still there
  } cases[] = {
      {"GONE.MOD", 0, "gone.mod"},
      {"GONE.MOD", kDosFileNotFound, "gone.mod"},
      {"LOCKED.MOD", kDosAccessDenied, "locked.mod"},  // for root as well
      {"DIR.MOD", kDosAccessDenied, "dir.mod"},
      {"*.MOD", kDosFileNotFound, "sub/inner.mod"},
      {"NODIR\\INNER.MOD", kDosPathNotFound, "sub/inner.mod"},
      {"Q:\\INNER.MOD", kDosPathNotFound, "sub/inner.mod"},
      {"sub\\inner.mod", 0, "sub/inner.mod"},
      {"HIDDEN~1", 0, ".hidden"},
      {"DANGLING", 0, "dangling"},
  };
  // The cases share one tree and depend on their order: GONE.MOD succeeds once and is then
  // missing, and sub/inner.mod must outlast the failing cases before its own erasure.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(EraseFile(c.path), c.result);
    if (c.result == 0) {
      EXPECT_FALSE(Exists(c.host));
    } else if (std::string(c.host) != "gone.mod") {
      // The second GONE.MOD case is left out, as its file went with the first.
      EXPECT_TRUE(Exists(c.host));
    }
  }
  EXPECT_EQ(Read("locked.mod"), "locked");
}

TEST_F(DosFiles, EraseByAliasHitsExactlyThatFile) {
  MakeFile("README.TXT", "capital");
  MakeFile("readme.txt", "small");
  StartIn();
  SearchRec rec;
  // Listing gives out the names in bytewise order: README.TXT keeps the plain name and readme.txt
  // becomes README~1.TXT.
  FindFirst("*.*", 0x20, rec);
  EXPECT_EQ(EraseFile("README~1.TXT"), 0);
  EXPECT_FALSE(Exists("readme.txt"));
  EXPECT_EQ(Read("README.TXT"), "capital");
  // The alias names nothing once its file is gone, and must not fall back to README.TXT.
  EXPECT_EQ(EraseFile("README~1.TXT"), kDosFileNotFound);
  EXPECT_EQ(Read("README.TXT"), "capital");
}

}  // namespace
}  // namespace quelt::testing
