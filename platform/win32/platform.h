// On Windows plim calls the platform itself: the Win32 file search, copy
// and time calls and the C run-time's path and string helpers.  The build
// puts this directory on the include path only when targeting Windows.
#ifndef PLIM_PLATFORM_WIN32_PLATFORM_H_
#define PLIM_PLATFORM_WIN32_PLATFORM_H_

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Readies the process for a run; called first thing by the entry point.
void InitPlatform();

// Win32 calls report failures through GetLastError, perror reads errno:
// this carries the one over to the other before a perror.
void LastErrorToErrno();

// True when both names exist and lead to the same file.
bool IsSameFile(const char* a, const char* b);

#endif  // PLIM_PLATFORM_WIN32_PLATFORM_H_
