/*
 * Checks MemoryFileSystem through the calls plim makes: opening, reading, writing, renaming,
 * deleting, listing, locking, searching and syncing, and then what Crash and CrashStates leave.
 * Small helpers wrap each call with a gtest expectation, so a failed call is reported with its
 * name and the test goes on. The fixture sets up a.txt, d and d/b.txt with the durable test
 * setters. Crash tests change that state through the operations, take crash states, and compare
 * their Read, Snapshot or Dump with the contents each Keep choice allows. UnsyncedRunTest adds a
 * run of unsynced writes, renames and deletes on top of the fixture.
 */
#include "memory_file_system.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Keep = MemoryFileSystem::Keep;
using CrashChoice = MemoryFileSystem::CrashChoice;
// The page size as a size_t, so it can size strings and serve as a substr offset without casts.
constexpr size_t kPage = static_cast<size_t>(MemoryFileSystem::kPageSize);

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions that return
// void. On failure the test goes on with whatever handle the call left.
FileHandle Open(MemoryFileSystem* fs, const char* name, bool writable = true) {
  FileHandle file = kNoFile;
  const int error = writable ? fs->OpenForUpdate(name, &file)
                             : fs->OpenToRead(name, &file);
  EXPECT_EQ(0, error) << name;
  return file;
}

// Opens a directory handle, as Sync and LockDirectory need; "" is the current directory.
FileHandle OpenDir(MemoryFileSystem* fs, const char* name) {
  FileHandle directory = kNoFile;
  EXPECT_EQ(0, fs->OpenDirectory(name, &directory)) << name;
  return directory;
}

// Makes a new, empty file through CreateCopy with a default FileInfo. Unlike the test setters,
// this goes through the operations, so the new name waits in its directory's log until that
// directory is synced.
FileHandle Create(MemoryFileSystem* fs, const char* name) {
  FileHandle file = kNoFile;
  EXPECT_EQ(0, fs->CreateCopy(name, FileInfo(), &file)) << name;
  return file;
}

void Put(MemoryFileSystem* fs, FileHandle file, const std::string& text,
         int64_t offset = 0) {
  EXPECT_EQ(0, fs->WriteAt(file, text.data(), text.size(), offset));
}

// The whole content, read through the handle.
std::string Content(MemoryFileSystem* fs, FileHandle file) {
  // Each read starts at the number of bytes gathered so far, and the loop stops at the first read
  // that gives 0. For "alpha", the first read gets 5 bytes and the read at offset 5 gets 0. This
  // relies on ReadAt giving 0 bytes, not an error, at or past the end.
  std::string content;
  char buffer[1000];
  size_t got = 0;
  do {
    EXPECT_EQ(0, fs->ReadAt(file, buffer, sizeof buffer,
                            static_cast<int64_t>(content.size()), &got));
    content.append(buffer, got);
  } while (got != 0);
  return content;
}

FileInfo Info(MemoryFileSystem* fs, FileHandle file) {
  FileInfo info;
  EXPECT_EQ(0, fs->GetInfo(file, &info));
  return info;
}

std::vector<std::string> Listed(MemoryFileSystem* fs, const char* directory) {
  std::vector<std::string> names;
  // Adds a '/' to directories so one string shows both name and kind. The names are sorted so the
  // result does not depend on List's order. "." and ".." come out as "./" and "../".
  EXPECT_EQ(0, fs->List(directory, [&](const char* name, bool isDirectory) {
    names.push_back(std::string(name) + (isDirectory ? "/" : ""));
  }));
  std::sort(names.begin(), names.end());
  return names;
}

// Every match of `pattern`, in the search's order, directories with a '/'
// after them; or the error that ended the search.
std::vector<std::string> FindAll(MemoryFileSystem* fs, const char* pattern,
                                 int* error) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE search = nullptr;
  *error = fs->FindFirst(pattern, &found, &search);
  if (*error != 0)
    return names;
  do {
    const bool directory =
        (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // Files must carry FILE_ATTRIBUTE_ARCHIVE and directories must not.
    EXPECT_EQ(directory ? 0u : FILE_ATTRIBUTE_ARCHIVE,
              found.dwFileAttributes & FILE_ATTRIBUTE_ARCHIVE);
    names.push_back(std::string(found.cFileName) + (directory ? "/" : ""));
  } while (fs->FindNext(search, &found) == 0);
  fs->FindClose(search);
  return names;
}

// The states a crash may leave: the fixed ones, and many mixed ones.
std::vector<MemoryFileSystem> ManyCrashStates(const MemoryFileSystem& fs,
                                              CrashChoice choice) {
  // The fixed states first, then 64 more from seeds 0 to 63 with the given choice. `choice` is
  // taken by value so its seed can be set here.
  std::vector<MemoryFileSystem> states = fs.CrashStates();
  for (uint64_t seed = 0; seed < 64; ++seed) {
    choice.seed = seed;
    states.push_back(fs.Crash(choice));
  }
  return states;
}

// Seed 0 in these three only matters for kSomeKept, since only kSome draws on the generator.
const CrashChoice kAllKept = {Keep::kAll, Keep::kAll, Keep::kAll, 0};
const CrashChoice kAllLost = {Keep::kNone, Keep::kNone, Keep::kNone, 0};
const CrashChoice kSomeKept = {Keep::kSome, Keep::kSome, Keep::kSome, 0};

// The current directory holds a.txt and d, and d holds b.txt, all durable.
class MemoryFileSystemTest : public testing::Test {
 protected:
  // Every test using this fixture starts from the same durable state, with no handles open.
  void SetUp() override { Populate(&fs_); }

  // Static so a case can build a fresh system with the same state. An ASSERT failure here returns
  // only from Populate, not from the calling test.
  static void Populate(MemoryFileSystem* fs) {
    ASSERT_EQ(0, fs->Write("a.txt", "alpha"));
    ASSERT_EQ(0, fs->MakeDirectory("d"));
    ASSERT_EQ(0, fs->Write("d/b.txt", "beta"));
  }

  // Case is told apart on every platform, so name expectations do not change with the build.
  MemoryFileSystem fs_{false};
};

// --- The operations

TEST_F(MemoryFileSystemTest, NameErrorsChangeNothing) {
  // Each case runs on a fresh system. Both the Dump and the Dump of a crash keeping everything
  // must equal the state before the call. A failing call must therefore change no file and also
  // leave no name operation waiting in a directory's log.
  struct Case {
    const char* what;
    std::function<int(MemoryFileSystem*)> call;
    int error;
  };
  // Shared by every case through the lambdas' captures; the CreateCopy cases pass this
  // default-constructed info.
  FileHandle file = kNoFile;
  FileInfo info;
  const auto none = [](const char*, bool) {};
  const std::vector<Case> cases = {
      {"update a missing file",
       [&](MemoryFileSystem* fs) { return fs->OpenForUpdate("none", &file); },
       ENOENT},
      {"update a directory",
       [&](MemoryFileSystem* fs) { return fs->OpenForUpdate("d", &file); }, EISDIR},
      {"read a directory",
       [&](MemoryFileSystem* fs) { return fs->OpenToRead("d/", &file); }, EISDIR},
      {"read in a missing directory",
       [&](MemoryFileSystem* fs) { return fs->OpenToRead("x/b.txt", &file); },
       ENOENT},
      {"read through a file",
       [&](MemoryFileSystem* fs) { return fs->OpenToRead("a.txt/b", &file); },
       ENOTDIR},
      {"look at a missing file",
       [&](MemoryFileSystem* fs) { return fs->GetPathInfo("d/none", &info); },
       ENOENT},
      {"create over a file",
       [&](MemoryFileSystem* fs) { return fs->CreateCopy("a.txt", info, &file); },
       EEXIST},
      {"create over a directory",
       [&](MemoryFileSystem* fs) { return fs->CreateCopy("d", info, &file); },
       EEXIST},
      {"create in a missing directory",
       [&](MemoryFileSystem* fs) { return fs->CreateCopy("x/c", info, &file); },
       ENOENT},
      {"open a missing directory",
       [&](MemoryFileSystem* fs) { return fs->OpenDirectory("x/", &file); }, ENOENT},
      {"open a file as a directory",
       [&](MemoryFileSystem* fs) { return fs->OpenDirectory("a.txt", &file); },
       ENOTDIR},
      {"list a missing directory",
       [&](MemoryFileSystem* fs) { return fs->List("x", none); }, ENOENT},
      {"list a file", [&](MemoryFileSystem* fs) { return fs->List("a.txt", none); },
       ENOTDIR},
      {"rename a missing name",
       [&](MemoryFileSystem* fs) {
         // Open adds a handle, but Dump shows files, not handles, so only the failing call itself
         // can change what is compared.
         return fs->Rename(Open(fs, "a.txt"), "none", "c.txt");
       },
       ENOENT},
      {"rename onto a directory",
       [&](MemoryFileSystem* fs) {
         return fs->Rename(Open(fs, "a.txt"), "a.txt", "d");
       },
       EISDIR},
      {"delete by a name of another file",
       [&](MemoryFileSystem* fs) {
         // a.txt is open, but the name given leads to another file, so the delete is refused
         // rather than removing d/b.txt.
         return fs->DeleteOpenFile(Open(fs, "a.txt"), "d/b.txt");
       },
       ENOENT},
      {"delete by a missing name",
       [&](MemoryFileSystem* fs) {
         return fs->DeleteOpenFile(Open(fs, "a.txt"), "none");
       },
       ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFileSystem fs(false);
    Populate(&fs);
    const std::string before = fs.Dump();
    EXPECT_EQ(c.error, c.call(&fs));
    EXPECT_EQ(before, fs.Dump());
    EXPECT_EQ(before, fs.Crash(kAllKept).Dump());
  }
}

TEST_F(MemoryFileSystemTest, HandleErrors) {
  struct Case {
    const char* what;
    std::function<int(MemoryFileSystem*, FileHandle)> call;
  };
  // Every call gets a handle that was opened and then closed, and must answer EBADF without
  // changing any file.
  char buffer[8];
  size_t got = 0;
  FileInfo info;
  FileHandle other = kNoFile;
  const std::vector<Case> cases = {
      {"Close", [](MemoryFileSystem* fs, FileHandle f) { return fs->Close(f); }},
      {"GetInfo",
       [&](MemoryFileSystem* fs, FileHandle f) { return fs->GetInfo(f, &info); }},
      {"ReadAt",
       [&](MemoryFileSystem* fs, FileHandle f) {
         return fs->ReadAt(f, buffer, sizeof buffer, 0, &got);
       }},
      {"WriteAt",
       [](MemoryFileSystem* fs, FileHandle f) { return fs->WriteAt(f, "x", 1, 0); }},
      {"Truncate",
       [](MemoryFileSystem* fs, FileHandle f) { return fs->Truncate(f, 0); }},
      {"SetLastWriteTime",
       [](MemoryFileSystem* fs, FileHandle f) {
         return fs->SetLastWriteTime(f, FileTime());
       }},
      {"CopyRange from",
       [](MemoryFileSystem* fs, FileHandle f) {
         // Here the open a.txt handle is the valid side; only the closed `f` should cause EBADF.
         return fs->CopyRange(f, Open(fs, "a.txt"), 0, 1);
       }},
      {"CopyRange to",
       [](MemoryFileSystem* fs, FileHandle f) {
         return fs->CopyRange(Open(fs, "a.txt"), f, 0, 1);
       }},
      {"Rename",
       [](MemoryFileSystem* fs, FileHandle f) {
         return fs->Rename(f, "a.txt", "c.txt");
       }},
      {"DeleteOpenFile",
       [](MemoryFileSystem* fs, FileHandle f) {
         return fs->DeleteOpenFile(f, "a.txt");
       }},
      {"LockFile",
       [](MemoryFileSystem* fs, FileHandle f) { return fs->LockFile(f); }},
      {"LockDirectory",
       [&](MemoryFileSystem* fs, FileHandle f) {
         return fs->LockDirectory(f, false, &other);
       }},
      {"Sync the directory",
       [](MemoryFileSystem* fs, FileHandle f) { return fs->Sync(f, {}); }},
      {"Sync a file",
       [](MemoryFileSystem* fs, FileHandle f) {
         // The closed handle appears as a listed file in a sync of a valid directory handle.
         return fs->Sync(OpenDir(fs, ""), {{f, 1}});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFileSystem fs(false);
    Populate(&fs);
    FileHandle closed = Open(&fs, "a.txt");
    ASSERT_EQ(0, fs.Close(closed));
    const std::string before = fs.Dump();
    EXPECT_EQ(EBADF, c.call(&fs, closed));
    EXPECT_EQ(before, fs.Dump());
  }
}

// A handle from OpenToRead is refused for every kind of change with EBADF, the same error as a
// closed handle, and the content stays "alpha".
TEST_F(MemoryFileSystemTest, WritesOnlyThroughAHandleOpenForThem) {
  const FileHandle file = Open(&fs_, "a.txt", false);
  EXPECT_EQ(EBADF, fs_.WriteAt(file, "x", 1, 0));
  EXPECT_EQ(EBADF, fs_.Truncate(file, 1));
  EXPECT_EQ(EBADF, fs_.CopyRange(Open(&fs_, "d/b.txt"), file, 0, 1));
  EXPECT_EQ("alpha", fs_.Read("a.txt"));
}

TEST_F(MemoryFileSystemTest, ReadsWritesAndTruncates) {
  const FileHandle file = Open(&fs_, "a.txt");
  char buffer[16];
  size_t got = 0;
  // At offset 2 of "alpha" only 3 bytes remain, so a 16-byte buffer gets "pha". At offset 9, past
  // the end, it gets 0 bytes and no error.
  EXPECT_EQ(0, fs_.ReadAt(file, buffer, sizeof buffer, 2, &got));
  EXPECT_EQ("pha", std::string(buffer, got));
  EXPECT_EQ(0, fs_.ReadAt(file, buffer, sizeof buffer, 9, &got));
  EXPECT_EQ(0u, got);

  // Writing 'Z' at offset 7 of a 5-byte file fills offsets 5 and 6 with zeros, so the size becomes
  // 8.
  Put(&fs_, file, "Z", 7);
  EXPECT_EQ(std::string("alpha\0\0Z", 8), fs_.Read("a.txt"));
  EXPECT_EQ(8, Info(&fs_, file).size);
  ASSERT_EQ(0, fs_.Truncate(file, 3));
  EXPECT_EQ("alp", fs_.Read("a.txt"));
  // Growing back from 3 to 5 does not bring back "ha"; the new bytes read as zeros.
  ASSERT_EQ(0, fs_.Truncate(file, 5));
  EXPECT_EQ(std::string("alp\0\0", 5), Content(&fs_, file));
}

TEST_F(MemoryFileSystemTest, WritingMovesTheLastWriteTimeOn) {
  const FileHandle file = Open(&fs_, "a.txt");
  const FileTime before = Info(&fs_, file).lastWrite;
  // Each write takes a new time, so lastWrite moves even within one test.
  Put(&fs_, file, "x");
  const FileTime written = Info(&fs_, file).lastWrite;
  EXPECT_NE(before, written);
  FileTime set;
  set.seconds = 12345;
  set.nanoseconds = 678;
  // An explicit time is stored exactly and can be seen by path as well as through the handle.
  ASSERT_EQ(0, fs_.SetLastWriteTime(file, set));
  FileInfo info;
  ASSERT_EQ(0, fs_.GetPathInfo("a.txt", &info));
  EXPECT_EQ(set, info.lastWrite);
}

TEST_F(MemoryFileSystemTest, IdsTellFilesApartAndAreNeverReused) {
  FileInfo a, b, d, again;
  ASSERT_EQ(0, fs_.GetPathInfo("a.txt", &a));
  ASSERT_EQ(0, fs_.GetPathInfo("d/b.txt", &b));
  ASSERT_EQ(0, fs_.GetPathInfo("d/", &d));
  // Ids carry volume 1 and a known index, and each file has one link.
  EXPECT_EQ(1u, a.id.volume);
  EXPECT_TRUE(a.id.Known());
  EXPECT_NE(a.id, b.id);
  EXPECT_NE(a.id, d.id);
  EXPECT_EQ(FileKind::kRegular, a.kind);
  EXPECT_EQ(FileKind::kDirectory, d.kind);
  EXPECT_EQ(1u, a.links);
  EXPECT_EQ(5, a.size);

  const FileHandle file = Open(&fs_, "a.txt");
  EXPECT_EQ(a.id, Info(&fs_, file).id);
  ASSERT_EQ(0, fs_.DeleteOpenFile(file, "a.txt"));
  ASSERT_EQ(0, fs_.Close(file));
  // A new file under the name of a deleted one gets an id that neither the deleted file nor any
  // other file had.
  ASSERT_EQ(0, fs_.Close(Create(&fs_, "a.txt")));
  ASSERT_EQ(0, fs_.GetPathInfo("a.txt", &again));
  EXPECT_NE(a.id, again.id);
  EXPECT_NE(b.id, again.id);
}

TEST_F(MemoryFileSystemTest, CreateCopyMakesAnEmptyFileWithTheOriginalsTraits) {
  FileInfo original;
  ASSERT_EQ(0, fs_.GetPathInfo("a.txt", &original));
#ifdef _WIN32
  // On Windows, hidden and system are set on the source but are not expected on the copy; archive
  // and read-only are.
  original.native.attributes = FILE_ATTRIBUTE_ARCHIVE |
                               FILE_ATTRIBUTE_READONLY |
                               FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
#else
  original.native.mode = 0640;
  original.native.owner = 1000;
  original.native.group = 100;
#endif
  FileHandle copy = kNoFile;
  // Only the native traits pass to the copy; its size starts at 0 whatever the original held.
  ASSERT_EQ(0, fs_.CreateCopy("a.BAK", original, &copy));
  const FileInfo made = Info(&fs_, copy);
  EXPECT_EQ(0, made.size);
  EXPECT_EQ(FileKind::kRegular, made.kind);
#ifdef _WIN32
  EXPECT_EQ(DWORD{FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY},
            made.native.attributes);
  EXPECT_TRUE(made.readOnly);
#else
  EXPECT_EQ(0640u, made.native.mode);
  EXPECT_EQ(1000u, made.native.owner);
  EXPECT_EQ(100u, made.native.group);
#endif
  // The handle CreateCopy returns can be written even though the copy carries the read-only
  // attribute.
  Put(&fs_, copy, "alpha");
  EXPECT_EQ("alpha", Content(&fs_, copy));
  EXPECT_EQ("alpha", fs_.Read("a.BAK"));
}

TEST_F(MemoryFileSystemTest, NewFilesCarryTheirPlatformsTraits) {
  FileInfo info;
  ASSERT_EQ(0, fs_.GetPathInfo("a.txt", &info));
#ifdef _WIN32
  // New files get only the archive attribute, and a creation time equal to their last-write time.
  EXPECT_EQ(DWORD{FILE_ATTRIBUTE_ARCHIVE}, info.native.attributes);
  EXPECT_EQ(info.native.creation, info.native.lastWrite);
  EXPECT_FALSE(info.readOnly);
#else
  // Elsewhere they get mode 0644, owner 0, and an access time in the same second as the last
  // write.
  EXPECT_EQ(0644u, info.native.mode);
  EXPECT_EQ(0u, info.native.owner);
  EXPECT_EQ(info.lastWrite.seconds, info.native.accessSeconds);
#endif
}

TEST_F(MemoryFileSystemTest, CopyRangeCopiesARangeOfAFile) {
  const FileHandle from = Open(&fs_, "a.txt", false);
  const FileHandle to = Open(&fs_, "d/b.txt");
  // Both ranges end at offset 6 while the source holds 5 bytes, so each is EIO and the destination
  // stays "beta".
  EXPECT_EQ(EIO, fs_.CopyRange(from, to, 0, 6));
  EXPECT_EQ(EIO, fs_.CopyRange(from, to, 3, 3));
  EXPECT_EQ("beta", fs_.Read("d/b.txt"));
  // The same offset applies to both files: bytes 0 to 2 "alp" replace "bet", giving "alpa". Then
  // bytes 3 and 4 "ha" land at 3, growing the destination to "alpha".
  ASSERT_EQ(0, fs_.CopyRange(from, to, 0, 3));
  EXPECT_EQ("alpa", fs_.Read("d/b.txt"));
  ASSERT_EQ(0, fs_.CopyRange(from, to, 3, 2));
  EXPECT_EQ("alpha", fs_.Read("d/b.txt"));
}

TEST_F(MemoryFileSystemTest, RenameReplacesAFileThatStaysReadableWhileHeld) {
  // Held before the rename, this handle keeps reading the replaced file's "alpha" after its name
  // has gone to another file.
  const FileHandle old = Open(&fs_, "a.txt", false);
  const FileHandle made = Create(&fs_, "a.tmp");
  Put(&fs_, made, "new");
  ASSERT_EQ(0, fs_.Rename(made, "a.tmp", "a.txt"));
  EXPECT_EQ("new", fs_.Read("a.txt"));
  EXPECT_FALSE(fs_.Exists("a.tmp"));
  // After the rename the name leads to the new file's id, not the old one's.
  EXPECT_EQ(Info(&fs_, made).id.index, [&] {
    FileInfo info;
    EXPECT_EQ(0, fs_.GetPathInfo("a.txt", &info));
    return info.id.index;
  }());
  EXPECT_EQ("alpha", Content(&fs_, old));
  EXPECT_EQ((std::vector<std::string>{"a.txt", "d"}), fs_.Names(""));
}

TEST_F(MemoryFileSystemTest, DeleteOpenFileSparesAnotherFilePutUnderItsName) {
  const FileHandle file = Open(&fs_, "a.txt", false);
  const FileHandle other = Create(&fs_, "c.txt");
  Put(&fs_, other, "other");
  ASSERT_EQ(0, fs_.Rename(other, "c.txt", "a.txt"));
  // The name now leads to `other`, not to the file `file` holds, so the delete is refused and
  // `other` keeps the name.
  EXPECT_EQ(ENOENT, fs_.DeleteOpenFile(file, "a.txt"));
  EXPECT_EQ("other", fs_.Read("a.txt"));

  ASSERT_EQ(0, fs_.DeleteOpenFile(other, "a.txt"));
  EXPECT_FALSE(fs_.Exists("a.txt"));
  // Both live on while held.
  EXPECT_EQ("alpha", Content(&fs_, file));
  EXPECT_EQ("other", Content(&fs_, other));
  // A file with no name still takes writes through its handle; writing at 5 extends "other" by one
  // byte.
  Put(&fs_, other, "!", 5);
  EXPECT_EQ("other!", Content(&fs_, other));
}

TEST_F(MemoryFileSystemTest, DirectoriesWithOrWithoutTheirSeparator) {
  FileInfo named;
  ASSERT_EQ(0, fs_.GetPathInfo("d", &named));
  // With or without its trailing separator, "d" leads to the same directory and the same listing.
  for (const char* name : {"d", "d/"}) {
    SCOPED_TRACE(name);
    const FileHandle directory = OpenDir(&fs_, name);
    EXPECT_EQ(named.id, Info(&fs_, directory).id);
    EXPECT_EQ(FileKind::kDirectory, Info(&fs_, directory).kind);
    EXPECT_EQ((std::vector<std::string>{"../", "./", "b.txt"}),
              Listed(&fs_, name));
  }
  EXPECT_EQ((std::vector<std::string>{"../", "./", "a.txt", "d/"}),
            Listed(&fs_, ""));
  EXPECT_EQ(FileKind::kDirectory, Info(&fs_, OpenDir(&fs_, "")).kind);
}

TEST(MemoryFileSystemNames, SeparatorsAreThePlatforms) {
  MemoryFileSystem fs(false);
  ASSERT_EQ(0, fs.MakeDirectory("d"));
  ASSERT_EQ(0, fs.Write("d/b.txt", "beta"));
  FileInfo info;
#ifdef _WIN32
  // A backslash separates names only on Windows; elsewhere it is part of the name, so the lookup
  // fails.
  EXPECT_EQ(0, fs.GetPathInfo("d\\b.txt", &info));
#else
  EXPECT_EQ(ENOENT, fs.GetPathInfo("d\\b.txt", &info));
#endif
  // Doubled separators and a leading "./" are accepted. A leading "/" is not resolved as a root,
  // so the lookup fails.
  EXPECT_EQ(0, fs.GetPathInfo("d//b.txt", &info));
  EXPECT_EQ(0, fs.GetPathInfo("./d/b.txt", &info));
  EXPECT_EQ(ENOENT, fs.GetPathInfo("/d/b.txt", &info));
}

TEST(MemoryFileSystemNames, CaseIsIgnoredOnlyWhereNamesIgnoreIt) {
  for (const bool ignoreCase : {false, true}) {
    SCOPED_TRACE(ignoreCase ? "ignoring case" : "telling case apart");
    MemoryFileSystem fs(ignoreCase);
    ASSERT_EQ(0, fs.Write("Read.Me", "text"));
    FileHandle file = kNoFile;
    // Looking up a name in another case finds the file only when case is ignored. Likewise,
    // creating "read.me" clashes with "Read.Me" only then.
    EXPECT_EQ(ignoreCase ? 0 : ENOENT, fs.OpenToRead("READ.ME", &file));
    EXPECT_EQ(ignoreCase ? EEXIST : 0,
              fs.CreateCopy("read.me", FileInfo(), &file));
    const std::vector<std::string> names =
        ignoreCase ? std::vector<std::string>{"Read.Me"}
                   : std::vector<std::string>{"Read.Me", "read.me"};
    EXPECT_EQ(names, fs.Names(""));
    std::vector<std::string> listed = {"../", "./"};
    listed.insert(listed.end(), names.begin(), names.end());
    EXPECT_EQ(listed, Listed(&fs, ""));
    int error = 0;
    // "*.ME" matches "Read.Me" only when case is ignored. When it is not, neither "Read.Me" nor
    // "read.me" ends in ".ME", so the search ends with ENOENT.
    EXPECT_EQ(ignoreCase ? names : std::vector<std::string>(),
              FindAll(&fs, "*.ME", &error));
    EXPECT_EQ(ignoreCase ? 0 : ENOENT, error);
  }
}

TEST(MemoryFileSystemNames, CaseIsIgnoredByDefaultWhereThePlatformIgnoresIt) {
  // The default constructor uses kNamesIgnoreCaseHere, so the result depends on the platform of
  // the build.
  MemoryFileSystem fs;
  ASSERT_EQ(0, fs.Write("Read.Me", "text"));
#ifdef _WIN32
  EXPECT_TRUE(fs.Exists("READ.ME"));
#else
  EXPECT_FALSE(fs.Exists("READ.ME"));
#endif
}

TEST(MemoryFileSystemNames, ARenameMayChangeTheCaseAlone) {
  MemoryFileSystem fs(true);
  ASSERT_EQ(0, fs.Write("Read.Me", "text"));
  const FileHandle file = Open(&fs, "read.me");
  // The second rename finds the file by "readme.txt", which matches "README.TXT" only because case
  // is ignored. It then changes only the case.
  ASSERT_EQ(0, fs.Rename(file, "read.me", "README.TXT"));
  ASSERT_EQ(0, fs.Rename(file, "readme.txt", "ReadMe.txt"));
  EXPECT_EQ(std::vector<std::string>{"ReadMe.txt"}, fs.Names(""));
  EXPECT_EQ(std::vector<std::string>{"ReadMe.txt"},
            fs.Crash(kAllKept).Names(""));
  // Both renames wait in the directory's log while Write made "Read.Me" durable, so losing all
  // name operations brings the first name back.
  EXPECT_EQ(std::vector<std::string>{"Read.Me"}, fs.Crash(kAllLost).Names(""));
}

TEST_F(MemoryFileSystemTest, ADirectoryLockHasOneHolder) {
  const FileHandle first = OpenDir(&fs_, "");
  const FileHandle second = OpenDir(&fs_, "./");
  FileHandle lock = kNoFile, other = kNoFile;
  ASSERT_EQ(0, fs_.LockDirectory(first, false, &lock));
  // The lock is held on the directory, not on the handle: a second handle to it is refused. It is
  // refused with wait set too, as LockDirectory never waits.
  EXPECT_EQ(EWOULDBLOCK, fs_.LockDirectory(second, false, &other));
  EXPECT_EQ(EWOULDBLOCK, fs_.LockDirectory(second, true, &other));
  // Another directory has its own lock, and it can be taken while the first is held.
  EXPECT_EQ(0, fs_.LockDirectory(OpenDir(&fs_, "d"), false, &other));
  fs_.UnlockDirectory(lock);
  EXPECT_EQ(0, fs_.LockDirectory(second, false, &lock));
}

TEST_F(MemoryFileSystemTest, AFileLockLastsWhileItsHandleIsHeld) {
  const FileHandle first = Open(&fs_, "a.txt");
  const FileHandle second = Open(&fs_, "a.txt", false);
  ASSERT_EQ(0, fs_.LockFile(first));
  // Locking again through the handle that holds the lock succeeds; only other handles to the file
  // are refused.
  EXPECT_EQ(0, fs_.LockFile(first));
  EXPECT_EQ(EWOULDBLOCK, fs_.LockFile(second));
  EXPECT_EQ(0, fs_.LockFile(Open(&fs_, "d/b.txt")));
  // Closing the holding handle frees the lock for the other handle.
  ASSERT_EQ(0, fs_.Close(first));
  EXPECT_EQ(0, fs_.LockFile(second));
}

TEST_F(MemoryFileSystemTest, OpenNamesShowWhatIsStillHeld) {
  const FileHandle file = Open(&fs_, "a.txt");
  const FileHandle directory = OpenDir(&fs_, "d/");
  // Each handle shows the name it was opened by, exactly as given, so the directory appears as
  // "d/".
  EXPECT_EQ((std::vector<std::string>{"a.txt", "d/"}), fs_.OpenNames());
  ASSERT_EQ(0, fs_.Close(file));
  ASSERT_EQ(0, fs_.Close(directory));
  EXPECT_TRUE(fs_.OpenNames().empty());
}

// --- The search

TEST(MemoryFileSystemSearch, MatchesInTheOrderOfTheirBytes) {
  MemoryFileSystem fs(false);
  // A name of MAX_PATH - 1 bytes still fits cFileName with its terminator; the 'z' name of
  // MAX_PATH bytes does not and is never matched.
  const std::string longest(MAX_PATH - 1, 'y');
  for (const std::string& name :
       {std::string("a.txt"), std::string("B.txt"), std::string("ab.txt"),
        std::string(".hidden"), std::string("c.md"), std::string("a.txt.BAK"),
        longest, std::string(MAX_PATH, 'z')})
    ASSERT_EQ(0, fs.Write(name, "x"));
  ASSERT_EQ(0, fs.MakeDirectory("d"));
  ASSERT_EQ(0, fs.Write("d/e.txt", "x"));

  struct Case {
    const char* pattern;
    std::vector<std::string> matches;
  };
  const std::vector<Case> cases = {
      {"*", {"B.txt", "a.txt", "a.txt.BAK", "ab.txt", "c.md", "d/", longest}},
      {"*.txt", {"B.txt", "a.txt", "ab.txt"}},
      {"?.txt", {"B.txt", "a.txt"}},
      {"a*", {"a.txt", "a.txt.BAK", "ab.txt"}},
      {"*b*", {"ab.txt"}},
      {"*.*.*", {"a.txt.BAK"}},
      {"a*t", {"a.txt", "ab.txt"}},
      {".*", {".hidden"}},
      {"?hidden", {}},
      {"d", {"d/"}},
      {"d/*", {"e.txt"}},
      {"d/", {}},
      {"z*", {}},
      {"x/*", {}},
      {"a.txt/*", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    int error = 0;
    EXPECT_EQ(c.matches, FindAll(&fs, c.pattern, &error));
    // A search with no match must end at FindFirst with ENOENT.
    EXPECT_EQ(c.matches.empty() ? ENOENT : 0, error);
  }
}

TEST(MemoryFileSystemSearch, TakesItsNamesWhenItStarts) {
  MemoryFileSystem fs(false);
  ASSERT_EQ(0, fs.Write("a.txt", "x"));
  ASSERT_EQ(0, fs.Write("c.txt", "x"));
  WIN32_FIND_DATAA found;
  HANDLE search = nullptr;
  ASSERT_EQ(0, fs.FindFirst("*.txt", &found, &search));
  EXPECT_STREQ("a.txt", found.cFileName);
  // b.txt is made after FindFirst, so the search, which took its names when it started, goes
  // straight on to c.txt.
  ASSERT_EQ(0, fs.Close(Create(&fs, "b.txt")));
  ASSERT_EQ(0, fs.FindNext(search, &found));
  EXPECT_STREQ("c.txt", found.cFileName);
  EXPECT_EQ(ENOENT, fs.FindNext(search, &found));
  // Past the last match, FindNext keeps answering ENOENT.
  EXPECT_EQ(ENOENT, fs.FindNext(search, &found));
  fs.FindClose(search);
}

TEST(MemoryFileSystemSearch, CompleteFoundGivesSizeAndTimes) {
  MemoryFileSystem fs(false);
  ASSERT_EQ(0, fs.Write("a.txt", std::string(70000, 'x')));
  FileInfo info;
  ASSERT_EQ(0, fs.GetPathInfo("a.txt", &info));
  WIN32_FIND_DATAA found;
  HANDLE search = nullptr;
  ASSERT_EQ(0, fs.FindFirst("a.txt", &found, &search));
  fs.CompleteFound(search, &found);
  fs.FindClose(search);
  // 70000 fits the low word of the size, so the high word is 0.
  EXPECT_EQ(0u, found.nFileSizeHigh);
  EXPECT_EQ(70000u, found.nFileSizeLow);
  EXPECT_EQ(0u, found.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
  // FILETIME counts 100-nanosecond ticks since 1601. The test expects FileTime seconds counted
  // from 1601 on Windows and from 1970 elsewhere, 11644473600 seconds apart. For seconds s and
  // nanoseconds n the ticks are s * 10000000 + n / 100.
  const uint64_t ticks =
      (uint64_t{found.ftLastWriteTime.dwHighDateTime} << 32) |
      found.ftLastWriteTime.dwLowDateTime;
#ifdef _WIN32
  const int64_t seconds = info.lastWrite.seconds;
#else
  const int64_t seconds = info.lastWrite.seconds + 11644473600;
#endif
  EXPECT_EQ(static_cast<uint64_t>(seconds) * 10000000 +
                info.lastWrite.nanoseconds / 100,
            ticks);
}

// --- What a crash keeps

TEST_F(MemoryFileSystemTest, DataNotSyncedIsLostOrKept) {
  const FileHandle file = Open(&fs_, "a.txt");
  Put(&fs_, file, "omega");
  // The directory's names made durable make no file's data durable.
  ASSERT_EQ(0, fs_.Sync(OpenDir(&fs_, ""), {}));
  // Kept, the unsynced write gives "omega". Lost, whether or not sizes are kept, the durable
  // "alpha" comes back, since both contents are 5 bytes long.
  EXPECT_EQ("omega", fs_.Crash(kAllKept).Read("a.txt"));
  EXPECT_EQ("alpha", fs_.Crash(kAllLost).Read("a.txt"));
  EXPECT_EQ("alpha",
            fs_.Crash({Keep::kNone, Keep::kAll, Keep::kAll, 0}).Read("a.txt"));
}

TEST_F(MemoryFileSystemTest, ASyncedFileKeepsItsDataInEveryState) {
  // c.txt is made durable by the setter, so only the later write to it is unsynced.
  ASSERT_EQ(0, fs_.Write("c.txt", "gamma"));
  const FileHandle synced = Open(&fs_, "a.txt");
  const FileHandle unsynced = Open(&fs_, "c.txt");
  Put(&fs_, synced, "omega, longer");
  Put(&fs_, unsynced, "delta, longer");
  FileTime time;
  time.seconds = 42;
  ASSERT_EQ(0, fs_.SetLastWriteTime(synced, time));
  // Listing `synced` in the sync makes its data, size and last-write time durable.
  ASSERT_EQ(0, fs_.Sync(OpenDir(&fs_, ""), {{synced, 1}}));
  std::set<std::string> unsyncedContents;
  for (MemoryFileSystem& state : ManyCrashStates(fs_, kSomeKept)) {
    EXPECT_EQ("omega, longer", state.Read("a.txt"));
    FileInfo info;
    ASSERT_EQ(0, state.GetPathInfo("a.txt", &info));
    EXPECT_EQ(time, info.lastWrite);
    unsyncedContents.insert(state.Read("c.txt"));
  }
  // Across the states, the unsynced file must show both its durable and its latest content.
  EXPECT_EQ(1u, unsyncedContents.count("gamma"));
  EXPECT_EQ(1u, unsyncedContents.count("delta, longer"));
}

TEST_F(MemoryFileSystemTest, ASyncMakesDurableTheNamesOfItsDirectoryAlone) {
  // Both names are made through CreateCopy, so each waits in its own directory's log.
  ASSERT_EQ(0, fs_.Close(Create(&fs_, "n.txt")));
  ASSERT_EQ(0, fs_.Close(Create(&fs_, "d/n.txt")));
  ASSERT_EQ(0, fs_.Sync(OpenDir(&fs_, "d/"), {}));
  for (const MemoryFileSystem& state : ManyCrashStates(fs_, kSomeKept))
    EXPECT_TRUE(state.Exists("d/n.txt"));
  // Only d was synced, so the root's new name is lost when all is lost.
  EXPECT_FALSE(fs_.Crash(kAllLost).Exists("n.txt"));
}

// A file's own sync makes its data durable but not its name: that takes
// the sync of its directory.
TEST_F(MemoryFileSystemTest, ASyncedFileInAnotherDirectoryMayLoseItsName) {
  const FileHandle file = Create(&fs_, "d/n.txt");
  Put(&fs_, file, "new");
  // Syncing the root with the file listed makes its data durable, but not its name, which lies in
  // d.
  ASSERT_EQ(0, fs_.Sync(OpenDir(&fs_, ""), {{file, 1}}));
  EXPECT_FALSE(fs_.Crash(kAllLost).Exists("d/n.txt"));
  for (const MemoryFileSystem& state : ManyCrashStates(fs_, kSomeKept)) {
    if (state.Exists("d/n.txt")) {
      EXPECT_EQ("new", state.Read("d/n.txt"));
    }
  }
}

TEST_F(MemoryFileSystemTest, NameOperationsReachTheDiskInTheirOrder) {
  // A Snapshot after each name operation. A crash that keeps some of a directory's operations must
  // leave one of these, as the operations take effect in order.
  std::vector<std::map<std::string, std::string>> steps = {fs_.Snapshot()};
  const FileHandle copy = Create(&fs_, "a.tmp");
  Put(&fs_, copy, "new");
  // Its data durable, through another directory's sync, and its name not.
  ASSERT_EQ(0, fs_.Sync(OpenDir(&fs_, "d"), {{copy, 1}}));
  steps.push_back(fs_.Snapshot());
  const FileHandle other = Create(&fs_, "b.tmp");
  steps.push_back(fs_.Snapshot());
  ASSERT_EQ(0, fs_.Rename(copy, "a.tmp", "a.BAK"));
  steps.push_back(fs_.Snapshot());
  ASSERT_EQ(0, fs_.DeleteOpenFile(other, "b.tmp"));
  steps.push_back(fs_.Snapshot());
  ASSERT_EQ(0, fs_.Rename(copy, "a.BAK", "a.txt"));
  steps.push_back(fs_.Snapshot());

  std::set<size_t> seen;
  for (const MemoryFileSystem& state :
       ManyCrashStates(fs_, {Keep::kAll, Keep::kAll, Keep::kSome, 0})) {
    const auto step = std::find(steps.begin(), steps.end(), state.Snapshot());
    ASSERT_NE(steps.end(), step) << state.Dump();
    seen.insert(static_cast<size_t>(step - steps.begin()));
  }
  // All six steps must turn up among the fixed and seeded states, from none of the operations kept
  // to all of them.
  EXPECT_EQ(steps.size(), seen.size());
  EXPECT_EQ(steps.front(), fs_.Crash(kAllLost).Snapshot());
  EXPECT_EQ(steps.back(), fs_.Crash(kAllKept).Snapshot());
}

TEST_F(MemoryFileSystemTest, ADeletedFileMayComeBackUntilTheDirectorySyncs) {
  const FileHandle file = Open(&fs_, "a.txt");
  ASSERT_EQ(0, fs_.DeleteOpenFile(file, "a.txt"));
  // The delete is only logged, so keeping everything drops the name, and losing everything brings
  // back the file with its content.
  EXPECT_FALSE(fs_.Crash(kAllKept).Exists("a.txt"));
  EXPECT_EQ("alpha", fs_.Crash(kAllLost).Read("a.txt"));
  const FileHandle directory = OpenDir(&fs_, "");
  ASSERT_EQ(0, fs_.Sync(directory, {}));
  // Once the directory is synced, the delete holds in every state.
  for (const MemoryFileSystem& state : ManyCrashStates(fs_, kSomeKept))
    EXPECT_FALSE(state.Exists("a.txt"));
}

TEST_F(MemoryFileSystemTest, ANewFilesLostDataIsZerosOfItsSizeOrNothing) {
  // Two whole pages and 100 bytes, so the lost data spans three pages.
  const size_t size = 2 * kPage + 100;
  const FileHandle file = Create(&fs_, "n.txt");
  Put(&fs_, file, std::string(size, 'n'));
  // The directory's sync makes the name durable but not the data, and the file's durable size is
  // 0.
  ASSERT_EQ(0, fs_.Sync(OpenDir(&fs_, ""), {}));
  const std::string zeros(size, '\0');
  // With the size kept and the data lost, the new size reads as zeros. With both lost, the file is
  // empty but still named.
  EXPECT_EQ(zeros,
            fs_.Crash({Keep::kNone, Keep::kAll, Keep::kAll, 0}).Read("n.txt"));
  EXPECT_EQ("",
            fs_.Crash({Keep::kNone, Keep::kNone, Keep::kAll, 0}).Read("n.txt"));
  std::set<std::string> contents;
  for (const MemoryFileSystem& state : fs_.CrashStates()) {
    ASSERT_TRUE(state.Exists("n.txt"));
    contents.insert(state.Read("n.txt"));
  }
  EXPECT_EQ(1u, contents.count(zeros));
  EXPECT_EQ(1u, contents.count(""));
  EXPECT_EQ(1u, contents.count(std::string(size, 'n')));
}

TEST_F(MemoryFileSystemTest, APartlyKeptWriteMixesWholePages) {
  // 3 pages and 100 bytes of 'o'. The 200 new bytes start 96 bytes before page 1, so they cover
  // the last 96 bytes of page 0 and the first 104 of page 1.
  const std::string old(3 * kPage + 100, 'o');
  ASSERT_EQ(0, fs_.Write("big", old));
  std::string now = old;
  now.replace(kPage - 96, 200, 200, 'n');  // the end of page 0, page 1's start
  const FileHandle file = Open(&fs_, "big");
  Put(&fs_, file, std::string(200, 'n'), kPage - 96);
  ASSERT_EQ(now, fs_.Read("big"));

  std::set<std::string> seen;
  for (const MemoryFileSystem& state :
       ManyCrashStates(fs_, {Keep::kSome, Keep::kAll, Keep::kAll, 0})) {
    const std::string left = state.Read("big");
    // Sizes are kept, and the write did not grow the file, so every state has the old size.
    ASSERT_EQ(old.size(), left.size());
    for (size_t page = 0; page * kPage < old.size(); ++page) {
      const std::string part = left.substr(page * kPage, kPage);
      EXPECT_TRUE(part == old.substr(page * kPage, kPage) ||
                  part == now.substr(page * kPage, kPage))
          << "page " << page;
    }
    seen.insert(left);
  }
  // Old and new of the two pages written, in each of their four mixes.
  EXPECT_EQ(4u, seen.size());
}

// Write-back may take a page between two writes and not again: a crash
// may leave what it held in between, never what it held after the latest.
TEST_F(MemoryFileSystemTest, APageWrittenTwiceMayKeepWhatItHeldBetween) {
  const std::string old(2 * kPage, 'o');
  ASSERT_EQ(0, fs_.Write("big", old));
  const FileHandle file = Open(&fs_, "big");
  // Page 0 is written twice and page 1 is left as it was. Then the truncation cuts the file to
  // half a page, keeping the part compared below.
  Put(&fs_, file, std::string(kPage, '1'));
  Put(&fs_, file, std::string(kPage, '2'));
  ASSERT_EQ(0, fs_.Truncate(file, kPage / 2));
  std::set<std::string> seen;
  for (const MemoryFileSystem& state :
       ManyCrashStates(fs_, {Keep::kSome, Keep::kAll, Keep::kAll, 0}))
    seen.insert(state.Read("big").substr(0, kPage / 2));
  // The first half page may hold the durable 'o', the '1' between the writes, or the latest '2'.
  const std::set<std::string> expected = {
      std::string(kPage / 2, 'o'), std::string(kPage / 2, '1'),
      std::string(kPage / 2, '2')};
  EXPECT_EQ(expected, seen);

  // A sync leaves nothing between.
  ASSERT_EQ(0, fs_.Sync(OpenDir(&fs_, ""), {{file, 1}}));
  for (const MemoryFileSystem& state :
       ManyCrashStates(fs_, {Keep::kSome, Keep::kSome, Keep::kAll, 0}))
    EXPECT_EQ(std::string(kPage / 2, '2'), state.Read("big"));
}

TEST_F(MemoryFileSystemTest, SizesAndTimesAreKeptOrLostWithTheirData) {
  const FileHandle file = Open(&fs_, "a.txt");
  const FileTime before = Info(&fs_, file).lastWrite;
  // Writing at offset 5 grows "alpha" to 10 bytes and moves the last-write time on.
  Put(&fs_, file, "+more", 5);
  const FileTime after = Info(&fs_, file).lastWrite;
  struct Case {
    CrashChoice choice;
    std::string content;
    FileTime lastWrite;
  };
  // The last-write time follows the size choice, not the data choice. Data lost with the size kept
  // gives "alpha" plus five zeros and the new time. Data kept with the size lost cuts back to the
  // old 5 bytes "alpha" and the old time.
  const std::vector<Case> cases = {
      {kAllKept, "alpha+more", after},
      {kAllLost, "alpha", before},
      {{Keep::kNone, Keep::kAll, Keep::kAll, 0},
       std::string("alpha\0\0\0\0\0", 10), after},
      {{Keep::kAll, Keep::kNone, Keep::kAll, 0}, "alpha", before},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content.size());
    MemoryFileSystem state = fs_.Crash(c.choice);
    EXPECT_EQ(c.content, state.Read("a.txt"));
    FileInfo info;
    ASSERT_EQ(0, state.GetPathInfo("a.txt", &info));
    EXPECT_EQ(c.lastWrite, info.lastWrite);
  }
}

TEST_F(MemoryFileSystemTest, ATruncationNotSyncedMayBeUndone) {
  const FileHandle file = Open(&fs_, "a.txt");
  // The file is cut to "al" and then "AL" is written over it, both unsynced.
  ASSERT_EQ(0, fs_.Truncate(file, 2));
  Put(&fs_, file, "AL");
  EXPECT_EQ("AL", fs_.Crash(kAllKept).Read("a.txt"));
  EXPECT_EQ("alpha", fs_.Crash(kAllLost).Read("a.txt"));
  // With the data lost and the new size kept, the old data is cut to 2 bytes.
  EXPECT_EQ("al",
            fs_.Crash({Keep::kNone, Keep::kAll, Keep::kAll, 0}).Read("a.txt"));
  // The new data with the old size: what was cut reads as zeros.
  EXPECT_EQ(std::string("AL\0\0\0", 5),
            fs_.Crash({Keep::kAll, Keep::kNone, Keep::kAll, 0}).Read("a.txt"));
}

TEST_F(MemoryFileSystemTest, ATruncationAloneMayBeUndone) {
  const std::string old(3 * kPage, 'o');
  ASSERT_EQ(0, fs_.Write("big", old));
  // big is cut from 3 pages to 1. a.txt, by contrast, grows from 5 bytes to a page through
  // Truncate.
  ASSERT_EQ(0, fs_.Truncate(Open(&fs_, "big"), kPage));
  ASSERT_EQ(0, fs_.Truncate(Open(&fs_, "a.txt"), kPage));
  // Losing all undoes both truncations, shrinking a.txt back to "alpha" and bringing back big's 3
  // pages.
  EXPECT_EQ(old, fs_.Crash(kAllLost).Read("big"));
  EXPECT_EQ("alpha", fs_.Crash(kAllLost).Read("a.txt"));
  // Cut, with the old size: the pages let go read as zeros.
  EXPECT_EQ(std::string(kPage, 'o') + std::string(2 * kPage, '\0'),
            fs_.Crash({Keep::kAll, Keep::kNone, Keep::kAll, 0}).Read("big"));
}

TEST_F(MemoryFileSystemTest, AFileWithoutANameIsGoneAfterACrash) {
  const FileHandle file = Create(&fs_, "n.tmp");
  // The data is made durable and the name is made durable. Then the delete is made durable too,
  // leaving the file held but without a name.
  Put(&fs_, file, "data");
  ASSERT_EQ(0, fs_.Sync(OpenDir(&fs_, ""), {{file, 1}}));
  ASSERT_EQ(0, fs_.DeleteOpenFile(file, "n.tmp"));
  ASSERT_EQ(0, fs_.Sync(OpenDir(&fs_, ""), {{file, 1}}));
  // Until a crash, the held handle still reads the durable data.
  EXPECT_EQ("data", Content(&fs_, file));
  for (MemoryFileSystem& state : ManyCrashStates(fs_, kSomeKept)) {
    EXPECT_EQ((std::vector<std::string>{"a.txt", "d"}), state.Names(""));
    EXPECT_TRUE(state.OpenNames().empty());
    FileInfo info;
    // A crash state has no handles, so the handle from before the crash is EBADF in it.
    EXPECT_EQ(EBADF, state.GetInfo(file, &info));
  }
}

// A run that has written all over the directory, none of it synced.
class UnsyncedRunTest : public MemoryFileSystemTest {
 protected:
  // The fixture's files plus "big" are made durable with the setters and recorded in durable_.
  // Everything after is left unsynced, and its handles are left open.
  void SetUp() override {
    MemoryFileSystemTest::SetUp();
    ASSERT_EQ(0, fs_.Write("big", std::string(2 * kPage, 'o')));
    durable_ = fs_.Dump();
    const FileHandle big = Open(&fs_, "big");
    // Rewrites both pages and adds 10 bytes, so data and size both differ from what is durable.
    Put(&fs_, big, std::string(2 * kPage + 10, 'n'));
    const FileHandle copy = Create(&fs_, "a.tmp");
    Put(&fs_, copy, "alpha");
    // a.tmp is created, written and renamed to a.BAK, giving the root's log two operations for one
    // file.
    ASSERT_EQ(0, fs_.Rename(copy, "a.tmp", "a.BAK"));
    Put(&fs_, Open(&fs_, "a.txt"), "ALPHA");
    const FileHandle other = Create(&fs_, "d/c.txt");
    Put(&fs_, other, "gamma");
    ASSERT_EQ(0, fs_.DeleteOpenFile(Open(&fs_, "d/b.txt"), "d/b.txt"));
  }

  std::string durable_;
};

TEST_F(UnsyncedRunTest, CrashStatesAreDistinctAndSpanKeptToLost) {
  const std::vector<MemoryFileSystem> states = fs_.CrashStates();
  ASSERT_LE(2u, states.size());
  // The first fixed state keeps everything and matches the current Dump. The second loses
  // everything and matches the Dump taken before the run.
  EXPECT_EQ(fs_.Dump(), states[0].Dump());
  EXPECT_EQ(durable_, states[1].Dump());
  std::set<std::string> dumps;
  for (const MemoryFileSystem& state : states)
    EXPECT_TRUE(dumps.insert(state.Dump()).second) << state.Dump();
  // Beyond the fixed five, mixed ones.
  EXPECT_LT(5u, states.size());
}

TEST_F(UnsyncedRunTest, CrashStatesAreTheSameAtEveryCall) {
  const std::vector<MemoryFileSystem> first = fs_.CrashStates();
  const std::vector<MemoryFileSystem> second = fs_.CrashStates();
  ASSERT_EQ(first.size(), second.size());
  for (size_t i = 0; i < first.size(); ++i)
    EXPECT_EQ(first[i].Dump(), second[i].Dump());
  // A given seed always picks the same state, so a failure can be reproduced from it.
  EXPECT_EQ(fs_.Crash({Keep::kSome, Keep::kSome, Keep::kSome, 7}).Dump(),
            fs_.Crash({Keep::kSome, Keep::kSome, Keep::kSome, 7}).Dump());
}

TEST_F(UnsyncedRunTest, ACrashStateIsDurable) {
  for (MemoryFileSystem& state : ManyCrashStates(fs_, kSomeKept)) {
    // A crash state has nothing left pending, so crashing it again can only give itself, once.
    const std::vector<MemoryFileSystem> again = state.CrashStates();
    ASSERT_EQ(1u, again.size()) << state.Dump();
    EXPECT_EQ(state.Dump(), again[0].Dump());
    EXPECT_TRUE(state.OpenNames().empty());
  }
}

TEST_F(UnsyncedRunTest, ARunGoesOnOverACrashState) {
  MemoryFileSystem state = fs_.Crash(kSomeKept);
  const FileHandle file = Create(&state, "e.txt");
  Put(&state, file, "epsilon");
  // The new file's data and name are both made durable by a sync of its own directory listing it.
  ASSERT_EQ(0, state.Sync(OpenDir(&state, ""), {{file, 1}}));
  ASSERT_EQ(0, state.Close(file));
  for (const MemoryFileSystem& later : state.CrashStates())
    EXPECT_EQ("epsilon", later.Read("e.txt"));
  // An id made after a crash is new to the state before it: to the files
  // the crash kept and to those it lost.
  FileInfo made, info;
  ASSERT_EQ(0, state.GetPathInfo("e.txt", &made));
  // Snapshot keys name directories with a trailing '/', which GetPathInfo accepts, so every file
  // and directory of the state before the crash is compared.
  for (const auto& file : fs_.Snapshot()) {
    ASSERT_EQ(0, fs_.GetPathInfo(file.first.c_str(), &info)) << file.first;
    EXPECT_NE(made.id, info.id) << file.first;
  }
}

}  // namespace
