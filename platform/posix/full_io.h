// Whole transfers at explicit offsets: a read or write may move fewer
// bytes than asked, and a signal may interrupt it.
#ifndef PLIM_PLATFORM_POSIX_FULL_IO_H_
#define PLIM_PLATFORM_POSIX_FULL_IO_H_

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>

// The system calls beneath, which the tests stand in for to make the short
// transfers and interrupts that a real disk gives only now and then.
using PreadCall = ssize_t (*)(int, void*, size_t, off_t);
using PwriteCall = ssize_t (*)(int, const void*, size_t, off_t);

// Reads `size` bytes at `offset` unless the file ends first, counting them
// in `*got`; 0 or an error number.
int ReadFully(int fd, char* buffer, size_t size, off_t offset, size_t* got,
              PreadCall readAt = pread);

// Writes all `size` bytes at `offset`; 0 or an error number.
int WriteFully(int fd, const char* data, size_t size, off_t offset,
               PwriteCall writeAt = pwrite);

#endif  // PLIM_PLATFORM_POSIX_FULL_IO_H_
