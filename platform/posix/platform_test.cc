#include "platform.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "foreign_holder.h"
#include "stat_time.h"
#include "sync_point.h"
#include "temp_dir.h"
#include "wildcard.h"

namespace {

TEST(WildcardMatchTest, MatchesOnlyStarAndQuestionMark) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case kCases[] = {
      {"*", "a.txt", true},         {"*.txt", "a.txt", true},
      {"*.txt", "a.txt.bak", false}, {"*.txt", ".txt", false},
      {".*", ".profile", true},      {".*", ".", true},
      {"*", ".hidden", false},       {"?.c", "a.c", true},
      {"?.c", "ab.c", false},        {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYcZ", false},    {"[ab].txt", "[ab].txt", true},
      {"[ab].txt", "a.txt", false},  {"A.TXT", "a.txt", false},
      {"**x", "x", true},            {"", "", true},
      {"*.*", "README", false},      {"a\\b", "a\\b", true},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(PathTest, SplitsAndJoins) {
  struct Case {
    const char* path;
    const char* dir;
    const char* fname;
    const char* ext;
  };
  const Case kCases[] = {
      {"notes.txt", "", "notes", ".txt"},
      {"a/b/c.tar.gz", "a/b/", "c.tar", ".gz"},
      {"a.d/readme", "a.d/", "readme", ""},
      {"/abs", "/", "abs", ""},
      {"dir/", "dir/", "", ""},
      {"back\\slash.c", "", "back\\slash", ".c"},
  };
  for (const Case& c : kCases) {
    char drive[MAX_PATH], dir[MAX_PATH], fname[MAX_PATH], ext[MAX_PATH];
    _splitpath(c.path, drive, dir, fname, ext);
    EXPECT_STREQ(drive, "") << c.path;
    EXPECT_STREQ(dir, c.dir) << c.path;
    EXPECT_STREQ(fname, c.fname) << c.path;
    EXPECT_STREQ(ext, c.ext) << c.path;
  }
  char path[MAX_PATH];
  _makepath(path, "", "a/b", "c", "BAK");
  EXPECT_STREQ(path, "a/b/c.BAK");
  _makepath(path, nullptr, "a/", "c", ".txt");
  EXPECT_STREQ(path, "a/c.txt");
  _makepath(path, "", "", "c", "");
  EXPECT_STREQ(path, "c");
}

TEST(StricmpTest, FoldsAsciiLettersOnly) {
  EXPECT_EQ(_stricmp("+T", "+t"), 0);
  EXPECT_EQ(_stricmp("-H", "-h"), 0);
  EXPECT_LT(_stricmp("a", "b"), 0);
  EXPECT_GT(_stricmp("ab", "a"), 0);
  EXPECT_NE(_stricmp("\xc4", "\xe4"), 0);
  EXPECT_NE(_stricmp("[", "{"), 0);
}

// What the system has yet to write, read from /proc/meminfo's text: both
// of its lines, or nothing to go by.
TEST(SyncPointTest, ReadsWhatIsLeftToWrite) {
  struct Case {
    const char* meminfo;
    int64_t bytes;
  };
  const Case kCases[] = {
      {"MemFree:  100 kB\nDirty:    1024 kB\nWriteback:   8 kB\n",
       1032 * 1024},
      {"Dirty: 0 kB\nWriteback: 0 kB", 0},
      {"Dirty:    1024 kB\n", -1},
      {"Dirty: 1 MB\nWriteback: 0 kB\n", -1},
      {"Dirty: x kB\nWriteback: 0 kB\n", -1},
      {"", -1},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(UnwrittenBytes(c.meminfo), c.bytes) << c.meminfo;
#if defined(__linux__) && !defined(PLIM_PORTABLE_POSIX)
  EXPECT_GE(SystemUnwrittenBytes(), 0);
#endif
}

// A sync point waits for the whole file system while little is left to
// write, and for the batch's own files when others have left much.
TEST(SyncPointTest, ChoosesByWhatOthersLeftToWrite) {
  EXPECT_EQ(ChooseSyncWay(-1), SyncWay::kFileSystem);
  EXPECT_EQ(ChooseSyncWay(0), SyncWay::kFileSystem);
  EXPECT_EQ(ChooseSyncWay(64 << 20), SyncWay::kFileSystem);
  EXPECT_EQ(ChooseSyncWay(int64_t{1} << 30), SyncWay::kEachFile);
}

// The calls a sync point makes, recorded by kind and descriptor.  Each
// file sync waits until as many are in flight as the way may have side by
// side (or all are made), so that the test sees how many it has.
class RecordedSyncCalls final : public SyncCalls {
 public:
  RecordedSyncCalls(size_t sideBySide, int failing)
      : sideBySide_(sideBySide), failing_(failing) {}

  int SyncFileSystem(int directory) override {
    return Record("syncfs", directory);
  }
  int StartWrites(int file) override { return Record("start", file); }
  int SyncData(int file) override { return Record("data", file); }
  int SyncFile(int file) override {
    std::unique_lock<std::mutex> lock(mutex_);
    ++inFlight_;
    peak_ = std::max(peak_, inFlight_);
    changed_.notify_all();
    // Bounded, so that a way with fewer streams fails rather than hangs.
    changed_.wait_for(lock, std::chrono::seconds(30),
                      [&] { return peak_ >= sideBySide_ || released_; });
    released_ = true;
    --inFlight_;
    calls_.emplace("fsync", file);
    return file == failing_ ? EIO : 0;
  }

  // How many calls of `kind` there were for `fd`, and of `kind` in all.
  size_t Count(const char* kind, int fd) const {
    return calls_.count({kind, fd});
  }
  size_t Count(const char* kind) const {
    size_t n = 0;
    for (const auto& call : calls_)
      n += call.first == kind;
    return n;
  }
  size_t peak() const { return peak_; }

 private:
  int Record(const char* kind, int fd) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.emplace(kind, fd);
    return fd == failing_ ? EIO : 0;
  }

  const size_t sideBySide_;
  const int failing_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t inFlight_ = 0;
  size_t peak_ = 0;
  bool released_ = false;
  std::multiset<std::pair<std::string, int>> calls_;
};

// The flushes a sync point asks for: the file-system way one for the batch
// however many files it has (and one for each file mounted elsewhere); the
// per-file way starts every file's writes, syncs every file once, up to
// kSyncStreams of them side by side, then the directory.  A file left out
// would be lost in a power cut.
TEST(SyncPointTest, PlansItsFlushes) {
  constexpr int kDirectory = 3;
  constexpr uint64_t kDevice = 7;
  struct Case {
    SyncWay way;
    int files;
    int elsewhere;  // of them, the last ones on another file system
    size_t fileSystemSyncs, dataSyncs, starts, fileSyncs;
  };
  const size_t kMany = 3 * kSyncStreams + 5;
  const Case kCases[] = {
      {SyncWay::kFileSystem, 0, 0, 1, 0, 0, 0},
      {SyncWay::kFileSystem, 1, 0, 1, 0, 0, 0},
      {SyncWay::kFileSystem, int{kMany}, 0, 1, 0, 0, 0},
      {SyncWay::kFileSystem, int{kMany}, 2, 1, 2, 0, 0},
      {SyncWay::kEachFile, 0, 0, 0, 0, 0, 1},
      {SyncWay::kEachFile, 1, 0, 0, 0, 1, 2},
      {SyncWay::kEachFile, 5, 0, 0, 0, 5, 6},
      {SyncWay::kEachFile, int{kMany}, 0, 0, 0, kMany, kMany + 1},
      {SyncWay::kEachFile, int{kMany}, 2, 0, 0, kMany, kMany + 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << (c.way == SyncWay::kFileSystem ? "file system" : "each")
                 << ", " << c.files << " files, " << c.elsewhere
                 << " elsewhere");
    std::vector<WrittenFile> files;
    for (int i = 0; i < c.files; ++i)
      files.push_back({kDirectory + 1 + i,
                       i < c.files - c.elsewhere ? kDevice : kDevice + 1});
    const size_t sideBySide =
        std::min(static_cast<size_t>(c.files), size_t{kSyncStreams});
    RecordedSyncCalls calls(sideBySide, -1);
    ASSERT_EQ(SyncPoint(c.way, kDirectory, kDevice, files, calls), 0);
    EXPECT_EQ(calls.Count("syncfs"), c.fileSystemSyncs);
    EXPECT_EQ(calls.Count("data"), c.dataSyncs);
    EXPECT_EQ(calls.Count("start"), c.starts);
    EXPECT_EQ(calls.Count("fsync"), c.fileSyncs);
    if (c.way == SyncWay::kFileSystem) {
      EXPECT_EQ(calls.Count("syncfs", kDirectory), 1u);
      for (int i = c.files - c.elsewhere; i < c.files; ++i)
        EXPECT_EQ(calls.Count("data", files[i].file), 1u) << i;
    } else {
      EXPECT_EQ(calls.Count("fsync", kDirectory), 1u);
      for (const WrittenFile& file : files) {
        EXPECT_EQ(calls.Count("start", file.file), 1u) << file.file;
        EXPECT_EQ(calls.Count("fsync", file.file), 1u) << file.file;
      }
      // Side by side: a batch waits for about its files over kSyncStreams
      // flushes one after another, not one for each file.
      EXPECT_EQ(calls.peak(), std::max<size_t>(sideBySide, 1));
    }
  }
}

// A sync that fails fails the sync point with its error, and the
// directory is not said to be synced after it.
TEST(SyncPointTest, SaysWhichSyncFailed) {
  constexpr int kDirectory = 3;
  constexpr uint64_t kDevice = 7;
  std::vector<WrittenFile> files;
  for (int i = 0; i < 40; ++i)
    files.push_back({kDirectory + 1 + i, kDevice});
  struct Case {
    SyncWay way;
    int failing;
    uint64_t volume;  // of every file
  };
  const Case kCases[] = {
      {SyncWay::kFileSystem, kDirectory, kDevice},
      {SyncWay::kFileSystem, kDirectory + 5, kDevice + 1},
      {SyncWay::kEachFile, kDirectory + 5, kDevice},
      {SyncWay::kEachFile, kDirectory + 40, kDevice},
      {SyncWay::kEachFile, kDirectory, kDevice},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "failing " << c.failing);
    for (WrittenFile& file : files)
      file.volume = c.volume;
    RecordedSyncCalls calls(1, c.failing);
    EXPECT_EQ(SyncPoint(c.way, kDirectory, kDevice, files, calls), EIO);
    if (c.failing != kDirectory) {
      EXPECT_EQ(calls.Count("fsync", kDirectory), 0u);
      EXPECT_EQ(calls.Count("syncfs", kDirectory), 0u);
    }
  }
}

// Either way syncs what it is given, and says when it cannot.
TEST(SyncPointTest, EitherWaySyncsOrSaysWhy) {
  TempDir dir;
  const int directory = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  const int file = open(dir.Path("a").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(directory, 0);
  ASSERT_GE(file, 0);
  ASSERT_EQ(write(file, "text", 4), 4);
  struct stat st;
  ASSERT_EQ(fstat(directory, &st), 0);
  const uint64_t device = static_cast<uint64_t>(st.st_dev);
  const FileHandle held = file;
  for (SyncWay way : {SyncWay::kFileSystem, SyncWay::kEachFile}) {
    if (way == SyncWay::kFileSystem && !kFileSystemSyncs)
      continue;  // never chosen where the system has no such sync
    SCOPED_TRACE(way == SyncWay::kFileSystem ? "file system" : "each file");
    EXPECT_EQ(SyncPoint(way, directory, device, {{held, device}}), 0);
    EXPECT_EQ(SyncPoint(way, directory, device, {}), 0);
    // A file on another file system is synced by itself.
    EXPECT_EQ(SyncPoint(way, directory, device, {{held, device + 1}}), 0);
    EXPECT_EQ(SyncPoint(way, directory, device,
                        {{held, device}, {-1, device + 1}}),
              EBADF);
    EXPECT_EQ(SyncPoint(way, -1, device, {}), EBADF);
  }
  EXPECT_EQ(close(file), 0);
  EXPECT_EQ(close(directory), 0);
}

TEST(FileTimeTest, ConvertsToCalendarFields) {
  uint64_t ticks = 134170743671230000ULL;  // 2026-03-04 05:06:07.123 UTC
  FILETIME time = {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME fields;
  ASSERT_TRUE(FileTimeToSystemTime(&time, &fields));
  EXPECT_EQ(fields.wYear, 2026);
  EXPECT_EQ(fields.wMonth, 3);
  EXPECT_EQ(fields.wDay, 4);
  EXPECT_EQ(fields.wDayOfWeek, 3);
  EXPECT_EQ(fields.wHour, 5);
  EXPECT_EQ(fields.wMinute, 6);
  EXPECT_EQ(fields.wSecond, 7);
  EXPECT_EQ(fields.wMilliseconds, 123);
}

class PlatformFileTest : public testing::Test {
 protected:
  TempDir dir_;
  FileSystem& fs_ = SystemFileSystem();
};

// Runs `check` in a child process as the user nobody, in its own group
// and none other; false when this process may not become nobody.
bool AsNobody(const std::function<bool()>& check, bool* passed) {
  const passwd* nobody = getpwnam("nobody");
  if (geteuid() != 0 || nobody == nullptr)
    return false;
  const pid_t child = fork();
  if (child == 0) {
    const bool ok = setgroups(0, nullptr) == 0 && setgid(nobody->pw_gid) == 0 &&
                    setuid(nobody->pw_uid) == 0 && check();
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  *passed = child > 0 && waitpid(child, &status, 0) == child &&
            WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return true;
}

// A copy keeps its file's permission bits, whatever the mask takes, and
// run by root, its owner and group.  Where its group cannot be kept, the
// group's bits go: a user's copy of a file of a group it is not in must
// not be readable by its own group.
TEST_F(PlatformFileTest, ACopyKeepsModeOwnerAndGroupWhereItMay) {
  // 0666 as the usual mask of 022 would not leave it.
  const mode_t kModes[] = {0640, 0604, 0, 0400, 06755, 0666};
  for (const mode_t mode : kModes) {
    SCOPED_TRACE(mode);
    TempDir dir;
    dir.Write("file", "text");
    ASSERT_EQ(chmod(dir.Path("file").c_str(), mode), 0);
    const passwd* nobody = getpwnam("nobody");
    const bool giveAway = geteuid() == 0 && nobody != nullptr;
    if (giveAway) {
      ASSERT_EQ(chown(dir.Path("file").c_str(), nobody->pw_uid, 100), 0);
      ASSERT_EQ(chmod(dir.Path("file").c_str(), mode), 0);  // set-id bits
    }
    HeldFile held(&fs_), copy(&fs_);
    ASSERT_EQ(fs_.OpenForUpdate(dir.Path("file").c_str(), held.receive()), 0);
    FileInfo info;
    ASSERT_EQ(fs_.GetInfo(held.get(), &info), 0);
    ASSERT_EQ(fs_.CreateCopy(dir.Path("copy").c_str(), info, copy.receive()),
              0);
    struct stat st;
    ASSERT_EQ(stat(dir.Path("copy").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_EQ(st.st_uid, info.native.owner);
    EXPECT_EQ(st.st_gid, info.native.group);
    EXPECT_EQ(copy.Close(), 0);
    EXPECT_EQ(held.Close(), 0);
  }

  // nobody's file of a group nobody is not in.
  TempDir dir;
  dir.Write("file", "text");
  const std::string file = dir.Path("file");
  const std::string copyName = dir.Path("copy");
  const passwd* nobody = getpwnam("nobody");
  if (geteuid() != 0 || nobody == nullptr)
    GTEST_SKIP() << "needs root, to be another user";
#ifdef PLIM_TESTS_UNDER_EMULATION
  GTEST_SKIP() << "QEMU's user mode does not come back from a forked child";
#endif
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  ASSERT_EQ(chown(file.c_str(), nobody->pw_uid, 100), 0);
  ASSERT_EQ(chmod(file.c_str(), 0660), 0);
  bool passed = false;
  ASSERT_TRUE(AsNobody(
      [&] {
        FileSystem& fs = SystemFileSystem();
        HeldFile held(&fs), copy(&fs);
        FileInfo info;
        struct stat st;
        return fs.OpenForUpdate(file.c_str(), held.receive()) == 0 &&
               fs.GetInfo(held.get(), &info) == 0 &&
               fs.CreateCopy(copyName.c_str(), info, copy.receive()) == 0 &&
               fstat(static_cast<int>(copy.get()), &st) == 0 &&
               st.st_gid == getgid() && (st.st_mode & 07777) == 0600;
      },
      &passed));
  EXPECT_TRUE(passed);
}

// plim 1.0.0 marked a whole copy by an access time later than its
// last-write time; one it left cut short was written after it was made.
TEST_F(PlatformFileTest, TellsTheOldMarkOfAWholeCopy) {
  dir_.Write("whole", "text");
  dir_.Write("cut", "te");
  const timespec marked[2] = {{1234567890 + 86400, 0}, {1234567890, 500}};
  ASSERT_EQ(utimensat(AT_FDCWD, dir_.Path("whole").c_str(), marked, 0), 0);
  FileInfo whole, cut;
  ASSERT_EQ(fs_.GetPathInfo(dir_.Path("whole").c_str(), &whole), 0);
  ASSERT_EQ(fs_.GetPathInfo(dir_.Path("cut").c_str(), &cut), 0);
  EXPECT_TRUE(CarriesOldWholeMark(whole));
  EXPECT_FALSE(CarriesOldWholeMark(cut));
}

// Opened as the file it is, never through a link, and never waiting for a
// FIFO's other end.
TEST_F(PlatformFileTest, OpensNoLinkAndWaitsForNoFifo) {
  dir_.Write("file", "content");
  std::filesystem::create_symlink("file", dir_.path() / "symlink");
  HeldFile held(&fs_);
  EXPECT_EQ(fs_.OpenForUpdate(dir_.Path("symlink").c_str(), held.receive()),
            ELOOP);
  EXPECT_EQ(fs_.OpenToRead(dir_.Path("symlink").c_str(), held.receive()),
            ELOOP);
  FileInfo file, link;
  ASSERT_EQ(fs_.GetPathInfo(dir_.Path("file").c_str(), &file), 0);
  ASSERT_EQ(fs_.GetPathInfo(dir_.Path("symlink").c_str(), &link), 0);
  EXPECT_EQ(link.id, file.id);

  ASSERT_EQ(mkfifo(dir_.Path("fifo").c_str(), 0600), 0);
  ASSERT_EQ(fs_.OpenForUpdate(dir_.Path("fifo").c_str(), held.receive()), 0);
  FileInfo info;
  ASSERT_EQ(fs_.GetInfo(held.get(), &info), 0);
  EXPECT_EQ(info.kind, FileKind::kOther);
  EXPECT_EQ(held.Close(), 0);
}

// Reading a file to rewrite it leaves its access time as it was: a file
// last read long ago would otherwise have its inode written once more.
// (On a file system mounted noatime nothing could change it anyway.)
TEST_F(PlatformFileTest, ReadingLeavesTheAccessTime) {
  using Open = int (FileSystem::*)(const char*, FileHandle*);
  const Open kOpens[] = {&FileSystem::OpenForUpdate, &FileSystem::OpenToRead};
  for (const Open open : kOpens) {
    SCOPED_TRACE(open == &FileSystem::OpenToRead ? "to read" : "for update");
    TempDir dir;
    dir.Write("file", "some text");
    // Read two days ago, written three days ago: relatime would update it.
    const timespec times[2] = {{time(nullptr) - 2 * 86400, 0},
                               {time(nullptr) - 3 * 86400, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, dir.Path("file").c_str(), times, 0), 0);
    HeldFile held(&fs_), copy(&fs_);
    ASSERT_EQ((fs_.*open)(dir.Path("file").c_str(), held.receive()), 0);
    char buffer[16];
    size_t got = 0;
    ASSERT_EQ(fs_.ReadAt(held.get(), buffer, sizeof buffer, 0, &got), 0);
    EXPECT_EQ(got, 9u);
    FileInfo info;
    ASSERT_EQ(fs_.GetInfo(held.get(), &info), 0);
    ASSERT_EQ(fs_.CreateCopy(dir.Path("copy").c_str(), info, copy.receive()),
              0);
    const int copied = fs_.CopyRange(held.get(), copy.get(), 0, 9);
    EXPECT_TRUE(copied == 0 || copied == EOPNOTSUPP) << copied;
    EXPECT_EQ(held.Close(), 0);
    struct stat st;
    ASSERT_EQ(stat(dir.Path("file").c_str(), &st), 0);
    EXPECT_EQ(AccessTime(st).tv_sec, times[0].tv_sec);
  }
}

TEST_F(PlatformFileTest, RenameReplacesNamesNotWhatTheyLeadTo) {
  dir_.Write("a", "a");
  dir_.Write("b", "b");
  dir_.Write("target", "target");
  std::filesystem::create_symlink("target", dir_.path() / "link");
  std::filesystem::create_directory(dir_.path() / "dir");
  HeldFile a(&fs_), b(&fs_);
  ASSERT_EQ(fs_.OpenToRead(dir_.Path("a").c_str(), a.receive()), 0);
  ASSERT_EQ(fs_.OpenToRead(dir_.Path("b").c_str(), b.receive()), 0);
  ASSERT_EQ(
      fs_.Rename(a.get(), dir_.Path("a").c_str(), dir_.Path("link").c_str()),
      0);
  EXPECT_FALSE(std::filesystem::is_symlink(dir_.path() / "link"));
  EXPECT_EQ(dir_.Read("link"), "a");
  EXPECT_EQ(dir_.Read("target"), "target");
  EXPECT_NE(
      fs_.Rename(b.get(), dir_.Path("b").c_str(), dir_.Path("dir").c_str()), 0);
  EXPECT_EQ(dir_.Read("b"), "b");
}

// How a child process ended: its exit status, or the signal that ended it.
struct ChildEnd {
  int status = -1;
  int signal = 0;
};

// Runs `body` in a child process readied as plim readies itself, so that
// the interrupts it takes leave this process alone, and gives how it
// ended: `body`'s result as its exit status.  A child that hangs is ended
// by SIGALRM, left to its default, after a minute, which only a fault can
// take.
ChildEnd InPlimProcess(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    InitPlatform();
    signal(SIGALRM, SIG_DFL);
    alarm(60);
    _exit(body());
  }
  ChildEnd end;
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child) {
    if (WIFEXITED(status))
      end.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
      end.signal = WTERMSIG(status);
  }
  return end;
}

// A wait for a directory's lock that another open of it holds, into which
// an interrupt may come at a chosen moment.
struct LockWait {
  int held = -1;
  int waiter = -1;
  bool raiseFirst = false;  // the interrupt comes as the call starts
  int calls = 0;
};

int WaitForHeldLock(void* context) {
  LockWait* wait = static_cast<LockWait*>(context);
  ++wait->calls;
  if (wait->raiseFirst)
    raise(SIGUSR1);
  return flock(wait->waiter, LOCK_EX);
}

// However close to the wait an interrupt comes, the wait ends: before the
// call, and between the look at whether one came and the call's blocking,
// where a look alone would block for good.  Once the call is over, an
// interrupt is only noted.
TEST_F(PlatformFileTest, AnInterruptAlwaysEndsAWait) {
  enum Result { kAsExpected, kWrongResult, kCalled, kReturnedTwice, kNoFixture };
  struct Case {
    const char* when;
    bool before;      // the interrupt has come before the call
    bool raiseFirst;  // it comes as the call starts
    bool lockFree;    // nothing holds the lock
  };
  const Case kCases[] = {
      {"before the call", true, false, false},
      {"as the call starts", false, true, false},
      {"after the call", false, false, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.when);
    const ChildEnd end = InPlimProcess([&]() -> int {
      static int returns = 0;
      LockWait wait;
      wait.held = open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY);
      wait.waiter = open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY);
      if (wait.held < 0 || wait.waiter < 0 ||
          (!c.lockFree && flock(wait.held, LOCK_EX) != 0))
        return kNoFixture;
      wait.raiseFirst = c.raiseFirst;
      if (c.before)
        raise(SIGUSR1);
      errno = 0;
      const int result = CallInterruptibly(WaitForHeldLock, &wait);
      const int error = errno;
      if (++returns > 1)
        return kReturnedTwice;
      if (c.lockFree) {
        raise(SIGUSR1);
        return result == 0 && Interrupted() ? kAsExpected : kWrongResult;
      }
      if (c.before && wait.calls != 0)
        return kCalled;
      return result == -1 && error == EINTR && Interrupted() ? kAsExpected
                                                              : kWrongResult;
    });
    EXPECT_EQ(end.signal, 0) << "the wait did not end";
    EXPECT_EQ(end.status, kAsExpected);
  }
}

// Who holds a directory's lock where it is not plim: another program,
// another user's too, named by its process, its command and its user, or
// the user's number where it has no name.  This program itself is plim,
// and a directory nobody holds has no one to name.
TEST_F(PlatformFileTest, TellsWhoHoldsADirectorysLock) {
  std::filesystem::create_directory(dir_.path() / "other");
  HeldFile directory(&fs_), other(&fs_), again(&fs_);
  ASSERT_EQ(SystemDirectories().OpenDirectory(dir_.path().c_str(), directory.receive()), 0);
  ASSERT_EQ(SystemDirectories().OpenDirectory(dir_.Path("other").c_str(), other.receive()), 0);
  ASSERT_EQ(SystemDirectories().OpenDirectory(dir_.path().c_str(), again.receive()), 0);
  EXPECT_EQ(LockHolder(directory.get()), "");
  FileHandle lock = kNoFile;
  ASSERT_EQ(SystemDirectories().LockDirectory(again.get(), false, &lock), 0);
  EXPECT_EQ(LockHolder(directory.get()), "");
  SystemDirectories().UnlockDirectory(lock);

  struct Holder {
    const char* who;
    uid_t uid;  // 0: this process's user
    gid_t gid;
  };
  std::vector<Holder> holders = {{"this user", 0, 0}};
  const passwd* nobody = getpwnam("nobody");
  if (geteuid() == 0 && nobody != nullptr) {
    holders.push_back({"nobody", nobody->pw_uid, nobody->pw_gid});
    uid_t unnamed = 54321;
    while (getpwuid(unnamed) != nullptr)
      ++unnamed;
    holders.push_back({"a user with no name", unnamed, nobody->pw_gid});
  }
  for (const Holder& h : holders) {
    SCOPED_TRACE(h.who);
    ForeignHolder holder(dir_.path(), h.uid, h.gid);
    ASSERT_TRUE(holder.held());
    const uid_t uid = h.uid != 0 ? h.uid : geteuid();
    const passwd* user = getpwuid(uid);
    const std::string name =
        user != nullptr ? user->pw_name : "user " + std::to_string(uid);
#if defined(__linux__) && !defined(PLIM_PORTABLE_POSIX)
    EXPECT_EQ(LockHolder(directory.get()),
              "process " + std::to_string(holder.pid()) + " (flock) of " +
                  name);
#else
    EXPECT_EQ(LockHolder(directory.get()), "")
        << "no lock holders listed here";
#endif
    EXPECT_EQ(LockHolder(other.get()), "");
  }
}

// A file is locked while it is held, so that a run reaching it through
// another directory passes it over.
TEST_F(PlatformFileTest, AHeldFileCanBeLocked) {
  dir_.Write("file", "text");
  HeldFile a(&fs_), b(&fs_);
  ASSERT_EQ(fs_.OpenForUpdate(dir_.Path("file").c_str(), a.receive()), 0);
  ASSERT_EQ(fs_.OpenForUpdate(dir_.Path("file").c_str(), b.receive()), 0);
  EXPECT_EQ(fs_.LockFile(a.get()), 0);
  EXPECT_EQ(fs_.LockFile(b.get()), EWOULDBLOCK);
  EXPECT_EQ(a.Close(), 0);
  EXPECT_EQ(fs_.LockFile(b.get()), 0);
}

TEST_F(PlatformFileTest, SearchSkipsSpecialFilesAndFollowsLinks) {
  dir_.Write("plain", "text");
  ASSERT_EQ(mkfifo(dir_.Path("fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink("plain", dir_.path() / "link");
  std::filesystem::create_symlink("missing", dir_.path() / "dangling");
  std::filesystem::create_directory(dir_.path() / "dir");

  std::set<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA((dir_.path().string() + "/*").c_str(), &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  do {
    names.insert(data.cFileName);
    bool isDir = std::string(data.cFileName) == "dir";
    EXPECT_EQ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0, isDir);
    if (std::string(data.cFileName) == "link") {
      EXPECT_EQ(data.nFileSizeLow, 4u);
    }
  } while (FindNextFileA(search, &data));
  EXPECT_TRUE(FindClose(search));
  EXPECT_EQ(names, (std::set<std::string>{"dir", "link", "plain"}));

  search = FindFirstFileA((dir_.path().string() + "/.*").c_str(), &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  names.clear();
  do {
    names.insert(data.cFileName);
    EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  } while (FindNextFileA(search, &data));
  FindClose(search);
  EXPECT_EQ(names, (std::set<std::string>{".", ".."}));

  EXPECT_EQ(FindFirstFileA((dir_.path().string() + "/nothing/*").c_str(), &data),
            INVALID_HANDLE_VALUE);
}

// What is not there holds no match (ENOENT); what cannot be read fails
// the search with its own reason, which SearchFailed tells apart.
TEST_F(PlatformFileTest, SearchTellsNothingThereFromAFailure) {
  dir_.Write("file", "text");
  std::filesystem::create_symlink("loop", dir_.path() / "loop");
  for (const char* locked : {"unreadable", "unsearchable"}) {
    std::filesystem::create_directory(dir_.path() / locked);
    dir_.Write(std::string(locked) + "/a.txt", "a");
  }
  ASSERT_EQ(chmod(dir_.Path("unreadable").c_str(), 0), 0);
  ASSERT_EQ(chmod(dir_.Path("unsearchable").c_str(), 0444), 0);
  // Root reads every directory: look as nobody, which root can stop being.
  const passwd* nobody = getpwnam("nobody");
  const bool asNobody = geteuid() == 0 && nobody != nullptr;
  struct Case {
    const char* pattern;
    int error;  // 0: a match
  };
  std::vector<Case> cases = {
      {"file", 0},
      {"nothing*", ENOENT},
      {"missing/*", ENOENT},
      {"file/*", ENOENT},
      {"loop/*", ELOOP},
  };
  if (geteuid() != 0 || asNobody) {
    cases.push_back({"unreadable/*", EACCES});
    // Listed, not entered: the names are matches, which no one may open.
    cases.push_back({"unsearchable/*", 0});
  }
  struct BackToRoot {
    bool active;
    ~BackToRoot() {
      if (active && seteuid(0) != 0)
        abort();  // the rest of the tests cannot run as nobody
    }
  } backToRoot{asNobody && seteuid(nobody->pw_uid) == 0};
  ASSERT_EQ(backToRoot.active, asNobody);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    WIN32_FIND_DATAA data;
    errno = 0;
    HANDLE search = FindFirstFileA(dir_.Path(c.pattern).c_str(), &data);
    const int error = errno;
    EXPECT_EQ(search == INVALID_HANDLE_VALUE, c.error != 0);
    if (search == INVALID_HANDLE_VALUE) {
      EXPECT_EQ(error, c.error);
      EXPECT_EQ(SearchFailed(true), c.error != ENOENT);
    } else {
      // The end of the matches is no failure.
      EXPECT_FALSE(FindNextFileA(search, &data));
      EXPECT_FALSE(SearchFailed(false));
      FindClose(search);
    }
  }
}

// Every match of a search, in the order the search gives them, each with
// whether it is a directory.
std::vector<std::pair<std::string, bool>> Matches(const std::string& pattern) {
  std::vector<std::pair<std::string, bool>> matches;
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA(pattern.c_str(), &data);
  if (search == INVALID_HANDLE_VALUE)
    return matches;
  do {
    const bool directory =
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    matches.emplace_back(data.cFileName, directory);
  } while (FindNextFileA(search, &data));
  EXPECT_TRUE(FindClose(search));
  return matches;
}

// Names come in the order of their bytes as unsigned values, which no
// locale's collation gives (capitals first, "10" before "9", UTF-8 last),
// and whatever order the file system lists them in.
TEST_F(PlatformFileTest, SearchGivesNamesInTheOrderOfTheirBytes) {
  const std::vector<std::pair<std::string, bool>> kSorted = {
      {"10", false},   {"9", false},      {"B", true},
      {"Zeta", false}, {"_x", false},     {"a", false},
      {"a b", true},   {"a-b", false},    {"a.txt", false},
      {"b", false},    {"~", true},       {"\xC3\xA9t\xC3\xA9", false},
  };
  for (auto it = kSorted.rbegin(); it != kSorted.rend(); ++it) {
    if (it->second)
      std::filesystem::create_directory(dir_.path() / it->first);
    else
      dir_.Write(it->first, "x");
  }
  EXPECT_EQ(Matches(dir_.Path("*")), kSorted);

  // What is written into the directory after the search started is no
  // match of it.
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA(dir_.Path("a*").c_str(), &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(data.cFileName, "a");
  dir_.Write("a0", "x");
  std::vector<std::string> rest;
  while (FindNextFileA(search, &data))
    rest.push_back(data.cFileName);
  FindClose(search);
  EXPECT_EQ(rest, (std::vector<std::string>{"a b", "a-b", "a.txt"}));
}

// A listing of many long names, far more than any one allocation the
// search makes for them, comes back whole, sorted and with each name's
// type.
TEST_F(PlatformFileTest, SearchKeepsEveryNameOfALargeListing) {
  std::set<std::pair<std::string, bool>> made;
  for (int i = 0; i < 3000; ++i) {
    // 200 to 255 bytes, so the names end at every place in a block.
    const std::string name =
        std::string(1, static_cast<char>('a' + i % 26)) +
        std::string(195 + i % 56, static_cast<char>('a' + i % 7)) +
        std::to_string(i);
    const bool directory = i % 7 == 3;
    if (directory)
      ASSERT_TRUE(std::filesystem::create_directory(dir_.path() / name));
    else
      dir_.Write(name, "");
    made.emplace(name, directory);
  }
  dir_.Write(".hidden", "");
  const std::vector<std::pair<std::string, bool>> kSorted(made.begin(),
                                                          made.end());
  EXPECT_EQ(Matches(dir_.Path("*")), kSorted);
}

TEST_F(PlatformFileTest, SearchGivesTheLastWriteTime) {
  dir_.Write("file", "text");
  const timespec times[2] = {{1000000000, 0}, {1234567890, 123456789}};
  ASSERT_EQ(utimensat(AT_FDCWD, dir_.Path("file").c_str(), times, 0), 0);
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA(dir_.Path("file").c_str(), &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  // The listing said what the file is; its details come when asked for.
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
  CompleteFindData(search, &data);
  FindClose(search);
  EXPECT_EQ(data.nFileSizeLow, 4u);
  // 100-nanosecond ticks since 1601-01-01.
  uint64_t ticks = 116444736000000000ULL + 1234567890ULL * 10000000 +
                   (kStatTimesHaveNanoseconds ? 1234567 : 0);
  EXPECT_EQ(data.ftLastWriteTime.dwLowDateTime, static_cast<DWORD>(ticks));
  EXPECT_EQ(data.ftLastWriteTime.dwHighDateTime, static_cast<DWORD>(ticks >> 32));
}

}  // namespace
