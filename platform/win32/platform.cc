#include "platform.h"

#include <cerrno>
#include <cstring>

#ifdef __MINGW32__
// The program searches for matches itself: MinGW's start-up code must not
// expand wildcards in the arguments.  (MSVC's only does so when linked with
// setargv.obj, which we never are.)
int _dowildcard = 0;
#endif

void LastErrorToErrno() { errno = LastError(); }

size_t NamespacePrefixLength(const char* path) {
  const auto separator = [](char c) { return c == '\\' || c == '/'; };
  return separator(path[0]) && separator(path[1]) &&
                 (path[2] == '?' || path[2] == '.') && separator(path[3])
             ? 4
             : 0;
}

int LastError() {
  int error;
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
      error = ENOENT;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      error = EACCES;
      break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      error = EEXIST;
      break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      error = ENOSPC;
      break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      error = ENOMEM;
      break;
    case ERROR_FILENAME_EXCED_RANGE:
      error = ENAMETOOLONG;
      break;
    default:
      // System error codes are below 16,000.
      error = GetLastError() <= 0xFFFF
                  ? kWin32ErrorBase + static_cast<int>(GetLastError())
                  : EIO;
      break;
  }
  return error;
}

void PrintError(const char* text) {
  const int error = errno;
  const char* separator = text != nullptr && text[0] != '\0' ? ": " : "";
  if (error < kWin32ErrorBase) {
    SayErr("%s%s%s\n", text != nullptr ? text : "", separator,
           strerror(error));
    return;
  }
  const DWORD code = static_cast<DWORD>(error - kWin32ErrorBase);
  char* reason = nullptr;
  DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&reason), 0, nullptr);
  // The system's texts end in a line break, which perror's place for them
  // does not want.
  while (length > 0 && strchr("\r\n ", reason[length - 1]) != nullptr)
    reason[--length] = '\0';
  if (length > 0)
    SayErr("%s%s%s\n", text != nullptr ? text : "", separator, reason);
  else
    SayErr("%s%sWindows error %lu\n", text != nullptr ? text : "", separator,
           static_cast<unsigned long>(code));
  LocalFree(reason);
}

bool FoundByLongName(const char* searchText, const char* name) {
  return WindowsWildcardMatch(LastPart(searchText), name);
}
