// Our stand-ins for the few Win32 and Microsoft run-time interfaces plim
// uses, so the same program builds on POSIX systems.  The build puts this
// directory on the include path only when it is not targeting Windows.
#ifndef PLIM_PLATFORM_POSIX_PLATFORM_H_
#define PLIM_PLATFORM_POSIX_PLATFORM_H_

#include <cstdint>
#include <cstdio>

#include "code_page.h"
#include "console.h"
#include "error_text.h"
#include "file_system.h"
#include "find_data.h"
#include "long_name.h"
#include "process.h"

// File search over one directory.  Only '*' and '?' are wildcards, matching
// is case-sensitive, and a name starting with '.' matches only a pattern
// starting with '.'.  Regular files and directories are reported (symbolic
// links as their targets); FIFOs, sockets and devices are never matched.
// When no (further) name matches, or the directory is not there, they fail
// with errno ENOENT; any other errno is a failed search (a directory plim
// may not read, a failed read of it, no memory).
HANDLE FindFirstFileA(const char* fileName, WIN32_FIND_DATAA* findData);
BOOL FindNextFileA(HANDLE findFile, WIN32_FIND_DATAA* findData);
BOOL FindClose(HANDLE findFile);

// How many of the search's matches are not directories, as the listing
// told their types (a link is counted as a file).
int64_t CountMatches(HANDLE findFile);

// Called right after FindFirstFileA (`first`) or FindNextFileA found no
// match: true, with errno set to the reason, when the search failed; false
// when nothing (more) matched.
bool SearchFailed(bool first);

// A match's times, size and read-only bit, which FindFirstFileA and
// FindNextFileA leave out where the directory listing told the match's
// type without them; done through the search that found it.
void CompleteFindData(HANDLE findFile, WIN32_FIND_DATAA* findData);

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, FILETIME* localTime);
BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime);

// Only '/' separates directories and there are no drives.
void _splitpath(const char* path, char* drive, char* dir, char* fname,
                char* ext);
void _makepath(char* path, const char* drive, const char* dir,
               const char* fname, const char* ext);
int _stricmp(const char* a, const char* b);

// POSIX file systems tell names apart by their letter case.
constexpr bool kNamesIgnoreCase = false;

// Every part of a POSIX path is a directory or a name: no path starts with
// a namespace as Windows' \\?\ and \\.\ do.
inline size_t NamespacePrefixLength(const char* /*path*/) { return 0; }

// Our stand-ins set errno themselves, so there is nothing to carry over.
inline void LastErrorToErrno() {}

// Runs `call`, a wait for another program, so that an interrupt ends it
// instead of letting it go on waiting, whenever it comes: before the call,
// as it starts or while it blocks.  The handler leaves the call where it
// is, so it must be one system call or as little: nothing to undo, no lock
// of the C library held.  The call's own result, or -1 with errno EINTR
// when an interrupt came first.
int CallInterruptibly(int (*call)(void*), void* context);

#endif  // PLIM_PLATFORM_POSIX_PLATFORM_H_
