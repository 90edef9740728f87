// On Windows plim calls the platform itself: the Win32 file search, copy,
// move and time calls and the C run-time's path and string helpers.  The
// build puts this directory on the include path only when targeting
// Windows.
#ifndef PLIM_PLATFORM_WIN32_PLATFORM_H_
#define PLIM_PLATFORM_WIN32_PLATFORM_H_

#include "find_data.h"  // <windows.h>, as plim takes it

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "code_page.h"
#include "console.h"
#include "error_text.h"
#include "file_system.h"
#include "long_name.h"
#include "process.h"

// Windows' search gives every detail of a match at once.
inline void CompleteFindData(HANDLE, WIN32_FIND_DATAA*) {}

// Windows finds a file under its name in any letter case.
constexpr bool kNamesIgnoreCase = true;

// The length of the \\?\ (a path taken as written) or \\.\ (the device
// namespace) a path starts with, 0 when it has neither: a namespace, not a
// directory, so its '?' is no wildcard.
size_t NamespacePrefixLength(const char* path);

// Called right after FindFirstFileA (`first`) or FindNextFileA found no
// match: true, with errno set to the reason, when the search failed; false
// when nothing (more) matched.
bool SearchFailed(bool first);

// Win32 calls report failures through GetLastError, perror reads errno:
// this carries the one over to the other before a perror.  An error the
// run-time has no value for travels as kWin32ErrorBase plus its code, for
// PrintError to give the system's text.
void LastErrorToErrno();
constexpr int kWin32ErrorBase = 0x10000000;
// The error number for GetLastError's error, as LastErrorToErrno gives it.
int LastError();

// An event set when an interrupt arrives, for waits that it must end.
HANDLE InterruptEvent();

// Bytes the readers of standard output and error have taken so far.
LONG OutputTaken();

#endif  // PLIM_PLATFORM_WIN32_PLATFORM_H_
