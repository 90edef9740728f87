#include "platform.h"

#include <cerrno>

#ifdef __MINGW32__
// The program searches for matches itself: MinGW's start-up code must not
// expand wildcards in the arguments.  (MSVC's only does so when linked with
// setargv.obj, which we never are.)
int _dowildcard = 0;
#endif

namespace {

struct FileId {
  DWORD volume;
  DWORD indexHigh;
  DWORD indexLow;
};

bool GetFileId(const char* path, FileId* id) {
  // Backup semantics let this open directories too; no access is asked
  // for, so it works on files that others hold open.
  HANDLE file = CreateFileA(path, 0,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool ok = GetFileInformationByHandle(file, &info) != 0;
  ok = CloseHandle(file) != 0 && ok;
  if (ok)
    *id = FileId{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
  return ok;
}

}  // namespace

void InitPlatform() {}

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

bool IsSameFile(const char* a, const char* b) {
  FileId idA, idB;
  return GetFileId(a, &idA) && GetFileId(b, &idB) && idA.volume == idB.volume &&
         idA.indexHigh == idB.indexHigh && idA.indexLow == idB.indexLow;
}
