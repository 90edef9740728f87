// What every platform's file system promises the transaction.
#include "file_system.h"

#include <atomic>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform.h"
#include "temp_dir.h"
#ifndef _WIN32
#include "stat_time.h"
#endif

namespace {

FileSystem& fs = SystemFileSystem();
DirectorySystem& dirs = SystemDirectories();

#ifdef _WIN32
bool UnderWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr &&
         GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
#endif

// What a time reads back as: a port that reads only the whole seconds of
// a stat result sees no fraction, whatever the file system holds.
FileTime AsRead(FileTime time) {
#ifndef _WIN32
  if (!kStatTimesHaveNanoseconds)
    time.nanoseconds = 0;
#endif
  return time;
}

TEST(FileIdTest, TellsFilesApartByAll128BitsAndNeverByAnUnknownId) {
  const FileId a{1, 5, 0};
  const FileId highOnly{1, 0, 7};  // ReFS: the low half may be the same
  const FileId unknown{1, 0, 0};   // a file system that gives no ids
  EXPECT_TRUE(a == (FileId{1, 5, 0}));
  EXPECT_TRUE(a != (FileId{2, 5, 0}));
  EXPECT_TRUE(a != (FileId{1, 5, 7}));
  EXPECT_TRUE(highOnly == (FileId{1, 0, 7}));
  EXPECT_TRUE((FileId{1, 5, 7}) < (FileId{1, 4, 8}) ||
              (FileId{1, 4, 8}) < (FileId{1, 5, 7}));
  EXPECT_FALSE(unknown == unknown);
  EXPECT_TRUE(unknown != unknown);
  EXPECT_FALSE(unknown.Known());
  EXPECT_TRUE(highOnly.Known());
}

// One id for one file under two names, another for another file.
TEST(FileSystemTest, OneFileOneId) {
  TempDir dir;
  dir.Write("a.txt", "a");
  dir.Write("b.txt", "b");
  std::filesystem::create_hard_link(dir.Path("a.txt"), dir.Path("link.txt"));
  FileInfo a, b, link;
  ASSERT_EQ(fs.GetPathInfo(dir.Path("a.txt").c_str(), &a), 0);
  ASSERT_EQ(fs.GetPathInfo(dir.Path("b.txt").c_str(), &b), 0);
  ASSERT_EQ(fs.GetPathInfo(dir.Path("link.txt").c_str(), &link), 0);
  EXPECT_TRUE(a.id.Known());
  EXPECT_TRUE(a.id == link.id);
  EXPECT_TRUE(a.id != b.id);
  EXPECT_EQ(a.links, 2u);
  EXPECT_EQ(b.links, 1u);
  EXPECT_EQ(a.kind, FileKind::kRegular);
  std::filesystem::create_directory(dir.path() / "sub");
  ASSERT_EQ(fs.GetPathInfo(dir.Path("sub").c_str(), &a), 0);
  EXPECT_EQ(a.kind, FileKind::kDirectory);
  EXPECT_EQ(fs.GetPathInfo(dir.Path("missing").c_str(), &a), ENOENT);
}

// Reads and writes at the offsets given, whatever came before, and the
// length set where asked.
TEST(FileSystemTest, ReadsWritesAndCutsWhereAsked) {
  TempDir dir;
  dir.Write("file", "0123456789");
  HeldFile file(&fs);
  ASSERT_EQ(fs.OpenForUpdate(dir.Path("file").c_str(), file.receive()), 0);
  char text[8] = {};
  size_t got = 0;
  ASSERT_EQ(fs.ReadAt(file.get(), text, 3, 2, &got), 0);
  EXPECT_EQ(got, 3u);
  EXPECT_STREQ(text, "234");
  ASSERT_EQ(fs.ReadAt(file.get(), text, 5, 8, &got), 0);
  EXPECT_EQ(got, 2u);  // the end came first
  ASSERT_EQ(fs.WriteAt(file.get(), "AB", 2, 8), 0);
  ASSERT_EQ(fs.WriteAt(file.get(), "xy", 2, 0), 0);
  ASSERT_EQ(fs.WriteAt(file.get(), "Z", 1, 12), 0);  // past the end
  FileInfo info;
  ASSERT_EQ(fs.GetInfo(file.get(), &info), 0);
  EXPECT_EQ(info.size, 13);
  ASSERT_EQ(fs.Truncate(file.get(), 4), 0);
  ASSERT_EQ(file.Close(), 0);
  EXPECT_EQ(dir.Read("file"), "xy23");
  EXPECT_EQ(fs.OpenForUpdate(dir.Path("missing").c_str(), file.receive()),
            ENOENT);
  EXPECT_FALSE(dir.Exists("missing"));
}

// Seconds from 1970 as the platform counts file times.
FileTime Unix(int64_t seconds, uint32_t nanoseconds) {
#ifdef _WIN32
  seconds += 11644473600;  // from 1601
#endif
  return FileTime{seconds, nanoseconds};
}

// Every last-write time a file system can hold is kept whole: before 1970
// with a fraction of a second, the first second past 2038, and past 2262,
// where a count of nanoseconds in 64 bits ends.
TEST(FileSystemTest, KeepsEveryLastWriteTime) {
  const FileTime kTimes[] = {
      Unix(-1, 500000000),          // 1969-12-31 23:59:59.5
      Unix(0, 0),                   // 1970-01-01 00:00:00
      Unix(2147483648, 0),          // 2038-01-19 03:14:08
      Unix(10413792000, 0),         // 2300-01-01
      Unix(time(nullptr), 123400),  // now, to the tenth of a microsecond
  };
  TempDir dir;
  dir.Write("file", "text");
  for (const FileTime& t : kTimes) {
    SCOPED_TRACE(t.seconds);
    HeldFile file(&fs);
    ASSERT_EQ(fs.OpenForUpdate(dir.Path("file").c_str(), file.receive()), 0);
    ASSERT_EQ(fs.SetLastWriteTime(file.get(), t), 0);
    FileInfo held, named;
    ASSERT_EQ(fs.GetInfo(file.get(), &held), 0);
    ASSERT_EQ(file.Close(), 0);
    ASSERT_EQ(fs.GetPathInfo(dir.Path("file").c_str(), &named), 0);
    EXPECT_EQ(held.lastWrite.seconds, AsRead(t).seconds);
    EXPECT_EQ(held.lastWrite.nanoseconds, AsRead(t).nanoseconds);
    EXPECT_TRUE(named.lastWrite == AsRead(t));
  }
}

// A copy inside the system writes only the range asked for, at its own
// offset, and leaves the rest; where the system cannot copy inside itself,
// it writes nothing at all.
TEST(FileSystemTest, CopyRangeWritesOverTheRangeOrNothing) {
  TempDir dir;
  std::string from(200000, 'o');
  from.replace(100000, 100000, std::string(100000, 'p'));
  dir.Write("from", from);
  dir.Write("to", std::string(300000, 'n'));
  HeldFile held(&fs), to(&fs);
  ASSERT_EQ(fs.OpenToRead(dir.Path("from").c_str(), held.receive()), 0);
  ASSERT_EQ(fs.OpenForUpdate(dir.Path("to").c_str(), to.receive()), 0);
  const int error = fs.CopyRange(held.get(), to.get(), 0, 50000);
  ASSERT_TRUE(error == 0 || error == EOPNOTSUPP) << error;
  if (error == 0) {
    EXPECT_EQ(fs.CopyRange(held.get(), to.get(), 120000, 50000), 0);
    EXPECT_EQ(fs.CopyRange(held.get(), to.get(), 150000, 100000),
              EIO);  // too much
  }
  ASSERT_EQ(held.Close(), 0);
  ASSERT_EQ(to.Close(), 0);
  const std::string result = dir.Read("to");
  EXPECT_EQ(result.size(), 300000u);
  if (error == EOPNOTSUPP) {
    EXPECT_TRUE(result == std::string(300000, 'n'));
    return;
  }
  EXPECT_TRUE(result.substr(0, 50000) == from.substr(0, 50000));
  EXPECT_TRUE(result.substr(50000, 70000) == std::string(70000, 'n'));
  EXPECT_TRUE(result.substr(120000, 50000) == from.substr(120000, 50000));
  EXPECT_TRUE(result.substr(250000) == std::string(50000, 'n'));
}

// A copy is made afresh under a name nothing has: never over a file or a
// link of that name, dangling or not; it starts empty, open for reading
// and writing, and its file stays held.
TEST(FileSystemTest, CreatesACopyAfreshUnderANewName) {
  TempDir dir;
  dir.Write("file", "text\n");
  dir.Write("taken", "taken");
  const std::string name = dir.Path("file");
  HeldFile file(&fs), copy(&fs);
  ASSERT_EQ(fs.OpenForUpdate(name.c_str(), file.receive()), 0);
  FileInfo info;
  ASSERT_EQ(fs.GetInfo(file.get(), &info), 0);
  std::vector<std::string> taken = {"taken"};
#ifndef _WIN32
  std::filesystem::create_symlink("target", dir.path() / "link");
  std::filesystem::create_symlink("absent", dir.path() / "dangling");
  taken.push_back("link");
  taken.push_back("dangling");
#endif
  for (const std::string& other : taken) {
    EXPECT_EQ(fs.CreateCopy(dir.Path(other).c_str(), info, copy.receive()),
              EEXIST)
        << other;
  }
  EXPECT_EQ(dir.Read("taken"), "taken");
  EXPECT_FALSE(dir.Exists("target"));
  EXPECT_FALSE(dir.Exists("absent"));
  ASSERT_EQ(fs.CreateCopy(dir.Path("copy").c_str(), info, copy.receive()), 0);
  FileInfo made;
  ASSERT_EQ(fs.GetInfo(copy.get(), &made), 0);
  EXPECT_EQ(made.size, 0);
  EXPECT_TRUE(made.id != info.id);
  ASSERT_EQ(fs.WriteAt(copy.get(), "text\n", 5, 0), 0);
  ASSERT_EQ(fs.SetLastWriteTime(copy.get(), Unix(1234567890, 500)), 0);
  ASSERT_EQ(fs.GetInfo(copy.get(), &made), 0);
  EXPECT_TRUE(made.lastWrite == AsRead(Unix(1234567890, 500)));
  char back[5];
  size_t got = 0;
  ASSERT_EQ(fs.ReadAt(copy.get(), back, 5, 0, &got), 0);
  EXPECT_EQ(std::string(back, got), "text\n");
  ASSERT_EQ(fs.WriteAt(file.get(), "X", 1, 0), 0);
  ASSERT_EQ(file.Close(), 0);
  ASSERT_EQ(copy.Close(), 0);
  EXPECT_EQ(dir.Read("copy"), "text\n");
}

// A held file is renamed onto a name, replacing what was there in one
// step; a held file is deleted only while its name still leads to it.
TEST(FileSystemTest, RenameReplacesAndDeleteRemovesOnlyTheFileHeld) {
  TempDir dir;
  dir.Write("a", "a");
  dir.Write("b", "b");
  HeldFile a(&fs);
  ASSERT_EQ(fs.OpenToRead(dir.Path("a").c_str(), a.receive()), 0);
  EXPECT_EQ(fs.Rename(a.get(), dir.Path("a").c_str(), dir.Path("b").c_str()),
            0);
  // Wine lets nobody open a file renamed through a handle until it is
  // closed.
  ASSERT_EQ(a.Close(), 0);
  EXPECT_FALSE(dir.Exists("a"));
  EXPECT_EQ(dir.Read("b"), "a");

  HeldFile held(&fs);
  ASSERT_EQ(fs.OpenToRead(dir.Path("b").c_str(), held.receive()), 0);
  // Another file now has its name.
  std::filesystem::rename(dir.path() / "b", dir.path() / "moved");
  dir.Write("b", "another");
#ifndef _WIN32
  EXPECT_EQ(fs.DeleteOpenFile(held.get(), dir.Path("b").c_str()), ENOENT);
  EXPECT_EQ(dir.Read("b"), "another");
  EXPECT_EQ(fs.DeleteOpenFile(held.get(), dir.Path("moved").c_str()), 0);
  ASSERT_EQ(held.Close(), 0);
  EXPECT_FALSE(dir.Exists("moved"));
#else
  // Windows deletes what the handle holds, under whatever name; Wine, once
  // the file was renamed, deletes nothing.  Neither deletes the newcomer.
  EXPECT_EQ(fs.DeleteOpenFile(held.get(), dir.Path("b").c_str()), 0);
  ASSERT_EQ(held.Close(), 0);
  EXPECT_EQ(dir.Read("b"), "another");
  if (!UnderWine()) {
    EXPECT_FALSE(dir.Exists("moved"));
  }
#endif
}

// A sync point over written files and a directory succeeds where the disk
// takes it; what it cannot take is the real failures' to show.
TEST(FileSystemTest, SyncsWrittenFilesAndNames) {
  TempDir dir;
  dir.Write("a", "a");
  HeldFile directory(&fs), file(&fs);
  ASSERT_EQ(dirs.OpenDirectory(dir.path().string().c_str(), directory.receive()),
            0);
  ASSERT_EQ(fs.OpenForUpdate(dir.Path("a").c_str(), file.receive()), 0);
  ASSERT_EQ(fs.WriteAt(file.get(), "b", 1, 0), 0);
  FileInfo info;
  ASSERT_EQ(fs.GetInfo(file.get(), &info), 0);
  EXPECT_EQ(dirs.Sync(directory.get(), {WrittenFile{file.get(), info.id.volume},
                                      WrittenFile{file.get(), 0}}),
            0);
  EXPECT_EQ(dirs.Sync(directory.get(), {}), 0);
  ASSERT_EQ(file.Close(), 0);
  EXPECT_EQ(dirs.OpenDirectory(dir.Path("missing").c_str(), file.receive()),
            ENOENT);
}

TEST(FileSystemTest, ListsEveryEntry) {
  TempDir dir;
  dir.Write("a.txt", "a");
  dir.Write("b.BAK", "b");
  std::filesystem::create_directory(dir.path() / "sub");
  std::set<std::string> files, directories;
  ASSERT_EQ(dirs.List((dir.path().string() + "/").c_str(),
                    [&](const char* name, bool isDirectory) {
                      (isDirectory ? directories : files).insert(name);
                    }),
            0);
  EXPECT_EQ(files, (std::set<std::string>{"a.txt", "b.BAK"}));
  EXPECT_EQ(directories.count("sub"), 1u);
}

// Runs over one directory take turns, whichever path leads them there;
// a run may take the lock again once the other has let go.
TEST(FileSystemTest, OneRunAtATimeInADirectory) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "sub");
  const std::string path = dir.Path("sub") + "/";
  const std::string other = dir.Path("sub") + "/../sub/";
  HeldFile held(&fs);
  ASSERT_EQ(dirs.OpenDirectory(path.c_str(), held.receive()), 0);
  FileHandle lock = kNoFile;
  ASSERT_EQ(dirs.LockDirectory(held.get(), false, &lock), 0);
  // Another run is another process; a thread stands for it here.
  const auto tryLock = [&](const std::string& at) {
    int error = -1;
    std::thread run([&] {
      HeldFile directory(&fs);
      error = dirs.OpenDirectory(at.c_str(), directory.receive());
      FileHandle second = kNoFile;
      if (error == 0)
        error = dirs.LockDirectory(directory.get(), false, &second);
      if (error == 0)
        dirs.UnlockDirectory(second);
    });
    run.join();
    return error;
  };
  EXPECT_EQ(tryLock(path), EWOULDBLOCK);
  EXPECT_EQ(tryLock(other), EWOULDBLOCK);
  EXPECT_EQ(tryLock(dir.path().string() + "/"), 0);  // another directory
  dirs.UnlockDirectory(lock);
  EXPECT_EQ(tryLock(other), 0);
}

}  // namespace
