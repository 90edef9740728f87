/*
 * Loops pread and pwrite until the whole range is moved, retrying on EINTR. A read may stop early
 * at end of file, and a write that moves nothing reports ENOSPC rather than looping forever.
 */
#include "full_io.h"

#include <unistd.h>

#include <cerrno>

int ReadFully(int fd, char* buffer, size_t size, off_t offset, size_t* got,
              PreadCall readAt) {
  *got = 0;
  while (*got < size) {
    const ssize_t n = readAt(fd, buffer + *got, size - *got,
                             offset + static_cast<off_t>(*got));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return errno;
    // End of file: *got holds how many bytes came before it.
    if (n == 0)
      break;
    *got += static_cast<size_t>(n);
  }
  return 0;
}

int WriteFully(int fd, const char* data, size_t size, off_t offset,
               PwriteCall writeAt) {
  while (size > 0) {
    const ssize_t n = writeAt(fd, data, size, offset);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return errno;
    if (n == 0)
      return ENOSPC;
    data += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
  return 0;
}
