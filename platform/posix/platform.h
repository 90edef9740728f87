// Our stand-ins for the few Win32 and Microsoft run-time interfaces plim
// uses, so the same program builds on POSIX systems.  The build puts this
// directory on the include path only when it is not targeting Windows.
#ifndef PLIM_PLATFORM_POSIX_PLATFORM_H_
#define PLIM_PLATFORM_POSIX_PLATFORM_H_

#include <cstdint>
#include <cstdio>

#include "code_page.h"
#include "error_text.h"
#include "file_info.h"
#include "long_name.h"
#include "process.h"

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int BOOL;
typedef void* HANDLE;

constexpr BOOL FALSE = 0;
constexpr BOOL TRUE = 1;

constexpr int MAX_PATH = 260;
constexpr int _MAX_PATH = 260;
constexpr int _MAX_DRIVE = 3;
constexpr int _MAX_DIR = 256;
constexpr int _MAX_FNAME = 256;
constexpr int _MAX_EXT = 256;

inline HANDLE const INVALID_HANDLE_VALUE =
    reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x4;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x100;
constexpr DWORD FILE_ATTRIBUTE_COMPRESSED = 0x800;

// 100-nanosecond intervals since 1601-01-01 UTC.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};

struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  char cFileName[MAX_PATH];
  char cAlternateFileName[14];
};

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

// Called right after FindFirstFileA (`first`) or FindNextFileA found no
// match: true, with errno set to the reason, when the search failed; false
// when nothing (more) matched.
bool SearchFailed(bool first);

// A match's times, size and read-only bit, which FindFirstFileA and
// FindNextFileA leave out where the directory listing told the match's
// type without them; done through the search that found it.
void CompleteFindData(HANDLE findFile, WIN32_FIND_DATAA* findData);

constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;

// Renames a file; with MOVEFILE_REPLACE_EXISTING a file or link of the new
// name is replaced in one step, never written through.  Never moves a file
// onto a directory.  FALSE with errno set on failure.
BOOL MoveFileExA(const char* existingFileName, const char* newFileName,
                 DWORD flags);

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

// The run-time's low-level I/O on descriptors, with the flags plim uses;
// _O_BINARY changes nothing here.
constexpr int _O_RDONLY = 0x0000;
constexpr int _O_RDWR = 0x0002;
constexpr int _O_BINARY = 0x8000;
int _open(const char* path, int flags);
int _read(int fd, void* buffer, unsigned int count);
int _write(int fd, const void* buffer, unsigned int count);
int64_t _lseeki64(int fd, int64_t offset, int origin);
int _close(int fd);

// The descriptor of an open stream, and setting the length of the file
// behind a descriptor: 0 on success, an errno value on failure.
int _fileno(FILE* stream);
int _chsize_s(int fd, int64_t size);

// Our stand-ins set errno themselves, so there is nothing to carry over.
inline void LastErrorToErrno() {}

#endif  // PLIM_PLATFORM_POSIX_PLATFORM_H_
