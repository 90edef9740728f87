#include "platform.h"

#include <cerrno>
#include <cstring>

#ifdef __MINGW32__
// The program searches for matches itself: MinGW's start-up code must not
// expand wildcards in the arguments.  (MSVC's only does so when linked with
// setargv.obj, which we never are.)
int _dowildcard = 0;
#endif

void LastErrorToErrno() {
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
      errno = ENOENT;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      errno = EACCES;
      break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      errno = EEXIST;
      break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      errno = ENOSPC;
      break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      errno = ENOMEM;
      break;
    case ERROR_FILENAME_EXCED_RANGE:
      errno = ENAMETOOLONG;
      break;
    default:
      errno = EIO;
      break;
  }
}

bool FoundByLongName(const char* searchText, const char* name) {
  const char* pattern = searchText;
  for (const char* p = searchText; *p != '\0'; ++p) {
    if (*p == '\\' || *p == '/' || *p == ':')
      pattern = p + 1;
  }
  return WindowsWildcardMatch(pattern, name);
}
