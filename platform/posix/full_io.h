// Whole transfers at explicit offsets: a read or write may move fewer
// bytes than asked, and a signal may interrupt it.
#ifndef PLIM_PLATFORM_POSIX_FULL_IO_H_
#define PLIM_PLATFORM_POSIX_FULL_IO_H_

#include <sys/types.h>

#include <cstddef>

// Reads `size` bytes at `offset` unless the file ends first, counting them
// in `*got`; 0 or an error number.
int ReadFully(int fd, char* buffer, size_t size, off_t offset, size_t* got);

// Writes all `size` bytes at `offset`; 0 or an error number.
int WriteFully(int fd, const char* data, size_t size, off_t offset);

#endif  // PLIM_PLATFORM_POSIX_FULL_IO_H_
