// The POSIX copy that holds a file's original, and the copy back.
#ifndef PLIM_PLATFORM_POSIX_COPY_FILE_H_
#define PLIM_PLATFORM_POSIX_COPY_FILE_H_

#include <cstddef>
#include <cstdint>

#include "file_system.h"

// FileSystem::MakeCopy and FileSystem::CopyRange for descriptors.
CopyOutcome MakeCopyOf(int file, const FileInfo& info, const char* head,
                       size_t headSize, const char* temp, int* copy,
                       int* error);
int CopyRangeOf(int from, int to, int64_t size);

// Sets the last-write time of the file open as `fd`, leaving its access
// time, or both; 0 or an error number.
int SetWriteTime(int fd, const FileTime& time);
int SetTimes(int fd, const FileTime& access, const FileTime& write);

#endif  // PLIM_PLATFORM_POSIX_COPY_FILE_H_
