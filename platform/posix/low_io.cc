#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform.h"

int _open(const char* path, int flags) {
  int mode = (flags & _O_RDWR) != 0 ? O_RDWR : O_RDONLY;
  return open(path, mode | O_CLOEXEC | O_NOCTTY);
}

int _read(int fd, void* buffer, unsigned int count) {
  ssize_t n;
  do {
    n = read(fd, buffer, count);
  } while (n < 0 && errno == EINTR);
  return static_cast<int>(n);
}

int _write(int fd, const void* buffer, unsigned int count) {
  ssize_t n;
  do {
    n = write(fd, buffer, count);
  } while (n < 0 && errno == EINTR);
  return static_cast<int>(n);
}

int64_t _lseeki64(int fd, int64_t offset, int origin) {
  return static_cast<int64_t>(lseek(fd, static_cast<off_t>(offset), origin));
}

int _close(int fd) { return close(fd); }

int _fileno(FILE* stream) { return fileno(stream); }

int _chsize_s(int fd, int64_t size) {
  while (ftruncate(fd, static_cast<off_t>(size)) != 0) {
    if (errno != EINTR)
      return errno;
  }
  return 0;
}
