#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "copy_file.h"
#include "full_io.h"
#include "lock_holder.h"
#include "platform.h"
#include "stat_time.h"
#include "sync_point.h"
#include "wildcard.h"

namespace {

void Fill(const struct stat& st, FileInfo* info) {
  info->id.volume = static_cast<uint64_t>(st.st_dev);
  info->id.index = static_cast<uint64_t>(st.st_ino);
  info->id.indexHigh = 0;
  info->kind = S_ISREG(st.st_mode)   ? FileKind::kRegular
               : S_ISDIR(st.st_mode) ? FileKind::kDirectory
               : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)
                   ? FileKind::kDevice
                   : FileKind::kOther;
  info->links = static_cast<uint32_t>(st.st_nlink);
  info->readOnly = false;
  info->size = static_cast<int64_t>(st.st_size);
  const timespec lastWrite = WriteTime(st);
  info->lastWrite.seconds = static_cast<int64_t>(lastWrite.tv_sec);
  info->lastWrite.nanoseconds = static_cast<uint32_t>(lastWrite.tv_nsec);
  info->native.mode = static_cast<uint32_t>(st.st_mode & 07777);
  info->native.owner = static_cast<uint32_t>(st.st_uid);
  info->native.group = static_cast<uint32_t>(st.st_gid);
  const timespec lastAccess = AccessTime(st);
  info->native.accessSeconds = static_cast<int64_t>(lastAccess.tv_sec);
  info->native.accessNanoseconds = static_cast<uint32_t>(lastAccess.tv_nsec);
}

int Descriptor(FileHandle file) { return static_cast<int>(file); }

// O_NONBLOCK: a FIFO or device put in the file's place must not hold up
// the run; on a regular file it changes nothing.  O_NOFOLLOW: a link put in
// its place must not lead plim to a file elsewhere.  O_NOATIME, where the
// system has it and the file is ours: a file whose last access is older
// than its last write, or than a day (one copied with its times kept), has
// its access time written on a read under relatime, and so its inode
// written to the disk once more in the batch's copies; the file is read to
// be rewritten, not by anyone who wants it noticed.
int Open(const char* name, int access, FileHandle* file) {
  const int flags = access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
#ifdef O_NOATIME
  int fd = open(name, flags | O_NOATIME);
  if (fd < 0 && errno == EPERM)  // someone else's file
    fd = open(name, flags);
#else
  const int fd = open(name, flags);
#endif
  if (fd < 0)
    return errno;
  *file = fd;
  return 0;
}

int WaitForLock(void* fd) { return flock(*static_cast<int*>(fd), LOCK_EX); }

// The directory open as `fd`, opened anew.  Linux opens it through /proc
// as it is, which a directory that may be read but not searched lets
// through; "." in it would need the search.
int OpenAgain(int fd) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC;
#if defined(__linux__) && !defined(PLIM_PORTABLE_POSIX)
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const int again = open(path.c_str(), kFlags);
  if (again >= 0 || errno != ENOENT)  // /proc is there
    return again;
#endif
  return openat(fd, ".", kFlags);
}

class PosixFileSystem final : public FileSystem {
 public:
  int OpenForUpdate(const char* name, FileHandle* file) override {
    return Open(name, O_RDWR, file);
  }

  int OpenToRead(const char* name, FileHandle* file) override {
    return Open(name, O_RDONLY, file);
  }

  int Close(FileHandle file) override {
    return close(Descriptor(file)) == 0 ? 0 : errno;
  }

  int GetInfo(FileHandle file, FileInfo* info) override {
    struct stat st;
    if (fstat(Descriptor(file), &st) != 0)
      return errno;
    Fill(st, info);
    return 0;
  }

  int GetPathInfo(const char* name, FileInfo* info) override {
    struct stat st;
    if (stat(name, &st) != 0)
      return errno;
    Fill(st, info);
    return 0;
  }

  int ReadAt(FileHandle file, char* buffer, size_t size, int64_t offset,
             size_t* got) override {
    return ReadFully(Descriptor(file), buffer, size, static_cast<off_t>(offset),
                     got);
  }

  int WriteAt(FileHandle file, const char* data, size_t size,
              int64_t offset) override {
    return WriteFully(Descriptor(file), data, size, static_cast<off_t>(offset));
  }

  int Truncate(FileHandle file, int64_t size) override {
    while (ftruncate(Descriptor(file), static_cast<off_t>(size)) != 0) {
      if (errno != EINTR)
        return errno;
    }
    return 0;
  }

  int SetLastWriteTime(FileHandle file, const FileTime& time) override {
    return SetWriteTime(Descriptor(file), time);
  }

  int CopyRange(FileHandle from, FileHandle to, int64_t offset,
                int64_t size) override {
    return CopyRangeOf(Descriptor(from), Descriptor(to), offset, size);
  }

  int CreateCopy(const char* name, const FileInfo& info,
                 FileHandle* copy) override {
    int fd = -1;
    if (int error = CreateCopyOf(info, name, &fd))
      return error;
    *copy = fd;
    return 0;
  }

  int Rename(FileHandle /*held*/, const char* from, const char* to) override {
    return rename(from, to) == 0 ? 0 : errno;
  }

  // The name goes only while it leads to the file held: what another put
  // in its place meanwhile is not ours to delete.
  int DeleteOpenFile(FileHandle file, const char* name) override {
    struct stat held, named;
    if (fstat(Descriptor(file), &held) != 0)
      return errno;
    if (lstat(name, &named) != 0)
      return errno;
    if (held.st_dev != named.st_dev || held.st_ino != named.st_ino)
      return ENOENT;
    return unlink(name) == 0 ? 0 : errno;
  }

  int LockFile(FileHandle file) override {
    return flock(Descriptor(file), LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
  }
};

class PosixDirectories final : public DirectorySystem {
 public:
  int OpenDirectory(const char* name, FileHandle* directory) override {
    const int fd = open(name[0] != '\0' ? name : ".",
                        O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
      return errno;
    *directory = fd;
    return 0;
  }

  int List(const char* directory,
           const std::function<void(const char*, bool)>& visit) override {
    struct Closer {
      void operator()(DIR* dir) const { static_cast<void>(closedir(dir)); }
    };
    std::unique_ptr<DIR, Closer> dir(
        opendir(directory[0] != '\0' ? directory : "."));
    if (!dir)
      return errno;
    errno = 0;
    while (const dirent* entry = readdir(dir.get())) {
      bool isDirectory = entry->d_type == DT_DIR;
      struct stat st;
      // Some file systems leave the type to a look of its own.
      if (entry->d_type == DT_UNKNOWN &&
          fstatat(dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) ==
              0)
        isDirectory = S_ISDIR(st.st_mode);
      visit(entry->d_name, isDirectory);
      errno = 0;
    }
    const int error = errno;
    return closedir(dir.release()) != 0 && error == 0 ? errno : error;
  }

  // A lock on the directory itself, which every path to it shares, and
  // which the kernel lets go when a run dies: taken through an open of its
  // own, so that it lasts until UnlockDirectory whatever becomes of the
  // run's other one.
  int LockDirectory(FileHandle directory, bool wait,
                    FileHandle* lock) override {
    int fd = OpenAgain(Descriptor(directory));
    if (fd < 0)
      return errno;
    int result = flock(fd, LOCK_EX | LOCK_NB);
    if (result != 0 && errno == EWOULDBLOCK && wait)
      result = CallInterruptibly(WaitForLock, &fd);
    const int error = result == 0 ? 0 : errno;
    if (error != 0) {
      static_cast<void>(close(fd));  // only read from
      return error;
    }
    *lock = fd;
    return 0;
  }

  void UnlockDirectory(FileHandle lock) override {
    static_cast<void>(close(Descriptor(lock)));  // only read from
  }

  int Sync(FileHandle directory,
           const std::vector<WrittenFile>& files) override {
    struct stat st;
    if (fstat(Descriptor(directory), &st) != 0)
      return errno;
    const SyncWay way = kFileSystemSyncs
                            ? ChooseSyncWay(SystemUnwrittenBytes())
                            : SyncWay::kEachFile;
    return SyncPoint(way, Descriptor(directory),
                     static_cast<uint64_t>(st.st_dev), files);
  }

};

class PosixSearch final : public FileSearch {
 public:
  int FindFirst(const char* pattern, WIN32_FIND_DATAA* found,
                HANDLE* search) override {
    HANDLE handle = FindFirstFileA(pattern, found);
    if (handle == INVALID_HANDLE_VALUE)
      return errno;
    *search = handle;
    return 0;
  }

  int FindNext(HANDLE search, WIN32_FIND_DATAA* found) override {
    return FindNextFileA(search, found) ? 0 : errno;
  }

  void CompleteFound(HANDLE search, WIN32_FIND_DATAA* found) override {
    CompleteFindData(search, found);
  }

  void FindClose(HANDLE search) override { ::FindClose(search); }

  int64_t Count(HANDLE search) override { return CountMatches(search); }
};

}  // namespace

FileSystem& SystemFileSystem() {
  static PosixFileSystem fs;
  return fs;
}

DirectorySystem& SystemDirectories() {
  static PosixDirectories directories;
  return directories;
}

FileSearch& SystemSearch() {
  static PosixSearch search;
  return search;
}

std::string LockHolder(FileHandle directory) {
  return DirectoryLockHolder(Descriptor(directory));
}

NameOpens WhatNameOpens(const char* /*name*/) { return NameOpens::kTheFile; }

bool NameMatches(const char* pattern, const char* name) {
  return WildcardMatch(pattern, name);
}

bool MayBeOurCopy(const FileInfo& copy, const FileInfo& file) {
  static const uint32_t user = static_cast<uint32_t>(geteuid());
  return copy.native.owner == file.native.owner || copy.native.owner == user;
}

// plim 1.0.0 gave a whole copy an access time later than its last-write
// time; a copy it left cut short was last written after it was created.
bool CarriesOldWholeMark(const FileInfo& copy) {
  const NativeFileInfo& n = copy.native;
  return n.accessSeconds != copy.lastWrite.seconds
             ? n.accessSeconds > copy.lastWrite.seconds
             : n.accessNanoseconds > copy.lastWrite.nanoseconds;
}
