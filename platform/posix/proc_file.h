// Files of Linux's /proc, which the system writes as they are read.
#ifndef PLIM_PLATFORM_POSIX_PROC_FILE_H_
#define PLIM_PLATFORM_POSIX_PROC_FILE_H_

#include <string>

// The whole of the file at `path` in `*text`; false when it cannot be
// read.
bool ReadProcFile(const std::string& path, std::string* text);

#endif  // PLIM_PLATFORM_POSIX_PROC_FILE_H_
