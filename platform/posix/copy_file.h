// The POSIX copy that holds a file's original, and the copy back.
#ifndef PLIM_PLATFORM_POSIX_COPY_FILE_H_
#define PLIM_PLATFORM_POSIX_COPY_FILE_H_

#include <cstddef>
#include <cstdint>

#include "file_system.h"

// FileSystem::CreateCopy and FileSystem::CopyRange for descriptors.
int CreateCopyOf(const FileInfo& info, const char* name, int* copy);
int CopyRangeOf(int from, int to, int64_t offset, int64_t size);

// Sets the last-write time of the file open as `fd`, leaving its access
// time; 0 or an error number.
int SetWriteTime(int fd, const FileTime& time);

#endif  // PLIM_PLATFORM_POSIX_COPY_FILE_H_
