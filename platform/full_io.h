// Whole transfers over the run-time's low-level descriptors, whose reads and
// writes may each move fewer bytes than asked.
#ifndef PLIM_PLATFORM_FULL_IO_H_
#define PLIM_PLATFORM_FULL_IO_H_

#include <cstddef>
#include <cstdint>

// Reads `size` bytes, from `offset` or, when that is negative, from the
// file position, unless the file ends first: the number read, or -1 with
// errno set.
int64_t ReadFully(int fd, char* buffer, size_t size, int64_t offset = -1);

// Writes all `size` bytes at the file position; false with errno set.
bool WriteFully(int fd, const char* data, size_t size);

#endif  // PLIM_PLATFORM_FULL_IO_H_
