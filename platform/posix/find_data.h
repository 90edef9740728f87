// Our stand-ins for the Win32 types of a file search's record, which the
// file system's search hands out on every platform.
#ifndef PLIM_PLATFORM_POSIX_FIND_DATA_H_
#define PLIM_PLATFORM_POSIX_FIND_DATA_H_

#include <cstdint>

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

// An all-ones pointer that FindFirstFileA returns when a search fails; the search functions reject
// it as well as nullptr.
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

// The broken-down UTC time that FileTimeToSystemTime fills: the month counts from 1, and the day
// of the week counts from 0 for Sunday.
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
  // The search fills this from the status change time.
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  // The size split in two: the high 32 bits here, then the low 32 bits.
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  // The search marks a record with this when its times, size and read-only bit are still left for
  // CompleteFindData to fill.
  DWORD dwReserved1;
  // The search keeps only names shorter than MAX_PATH, so the NUL always fits.
  char cFileName[MAX_PATH];
  char cAlternateFileName[14];
};

#endif  // PLIM_PLATFORM_POSIX_FIND_DATA_H_
