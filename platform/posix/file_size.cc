/*
 * Gives _fileno and _chsize_s for descriptors; _chsize_s retries ftruncate through interrupts,
 * returning 0 or errno.
 */
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform.h"

int _fileno(FILE* stream) { return fileno(stream); }

int _chsize_s(int fd, int64_t size) {
  while (ftruncate(fd, static_cast<off_t>(size)) != 0) {
    if (errno != EINTR)
      return errno;
  }
  return 0;
}
