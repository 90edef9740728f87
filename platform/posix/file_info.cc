#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform.h"

namespace {

void Fill(const struct stat& st, FileInfo* info) {
  info->id.volume = static_cast<uint64_t>(st.st_dev);
  info->id.index = static_cast<uint64_t>(st.st_ino);
  info->regular = S_ISREG(st.st_mode);
  info->size = static_cast<int64_t>(st.st_size);
  info->lastWrite = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 +
                    st.st_mtim.tv_nsec;
}

}  // namespace

FILE* OpenForUpdate(const char* path) {
  // O_NONBLOCK: a FIFO or device put in the file's place must not hold up
  // the run; on a regular file it changes nothing.
  int fd = open(path, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0)
    return nullptr;
  FILE* stream = fdopen(fd, "r+b");
  if (stream == nullptr) {
    int error = errno;
    close(fd);
    errno = error;
    return nullptr;
  }
  setvbuf(stream, nullptr, _IONBF, 0);
  return stream;
}

bool GetOpenFileInfo(FILE* stream, FileInfo* info) {
  struct stat st;
  if (fstat(fileno(stream), &st) != 0)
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

bool SetLastWriteTime(FILE* stream, int64_t lastWrite) {
  const timespec times[2] = {
      {0, UTIME_OMIT},
      {static_cast<time_t>(lastWrite / 1000000000),
       static_cast<long>(lastWrite % 1000000000)}};
  return futimens(fileno(stream), times) == 0;
}
