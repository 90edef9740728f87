#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform.h"
#include "stat_time.h"

namespace {

void Fill(const struct stat& st, FileInfo* info) {
  info->id.volume = static_cast<uint64_t>(st.st_dev);
  info->id.index = static_cast<uint64_t>(st.st_ino);
  info->regular = S_ISREG(st.st_mode);
  info->device = S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode);
  info->size = static_cast<int64_t>(st.st_size);
  const timespec lastWrite = WriteTime(st);
  info->lastWrite =
      static_cast<int64_t>(lastWrite.tv_sec) * 1000000000 + lastWrite.tv_nsec;
  info->mode = static_cast<uint32_t>(st.st_mode & 07777);
  info->owner = static_cast<uint32_t>(st.st_uid);
  info->group = static_cast<uint32_t>(st.st_gid);
  // MakeCopy creates a copy that only its owner may read, and gives it
  // the file's own permission bits last of all; a file with no more bits
  // than that gives its copies no mark.
  info->marked = (info->mode & ~S_IRUSR) != 0;
  info->copiesMarked = info->marked;
}

}  // namespace

NameOpens WhatNameOpens(const char* /*name*/) { return NameOpens::kTheFile; }

// O_NONBLOCK: a FIFO or device put in the file's place must not hold up
// the run; on a regular file it changes nothing.  O_NOFOLLOW: a link put in
// its place must not lead plim to a file elsewhere.
int OpenForUpdate(const char* path) {
  return open(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

int OpenToRead(const char* path) {
  return open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

int ReadAt(int fd, void* buffer, unsigned int count, int64_t offset) {
  ssize_t n;
  do {
    n = pread(fd, buffer, count, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  return static_cast<int>(n);
}

bool GetOpenFileInfo(int fd, FileInfo* info) {
  struct stat st;
  if (fstat(fd, &st) != 0)
    return false;
  Fill(st, info);
  return true;
}

bool GetPathInfo(const char* path, FileInfo* info) {
  struct stat st;
  if (stat(path, &st) != 0)
    return false;
  Fill(st, info);
  return true;
}

bool SetLastWriteTime(int fd, int64_t lastWrite) {
  const timespec times[2] = {{0, UTIME_OMIT},
                             {static_cast<time_t>(lastWrite / 1000000000),
                              static_cast<long>(lastWrite % 1000000000)}};
  return futimens(fd, times) == 0;
}

bool DeleteOpenFile(int /*fd*/, const char* name) {
  return unlink(name) == 0;
}
