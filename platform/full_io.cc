#include "full_io.h"

#include <cerrno>

#include "platform.h"

int64_t ReadFully(int fd, char* buffer, size_t size, int64_t offset) {
  size_t done = 0;
  while (done < size) {
    const unsigned int count = static_cast<unsigned int>(size - done);
    const int n = offset < 0 ? _read(fd, buffer + done, count)
                             : ReadAt(fd, buffer + done, count,
                                      offset + static_cast<int64_t>(done));
    if (n < 0)
      return -1;
    if (n == 0)
      break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

bool WriteFully(int fd, const char* data, size_t size) {
  while (size > 0) {
    const int n = _write(fd, data, static_cast<unsigned int>(size));
    if (n <= 0) {
      if (n == 0)
        errno = ENOSPC;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}
