#include <cerrno>

#include "platform.h"

namespace {

bool Fill(HANDLE file, FileInfo* info) {
  if (GetFileType(file) != FILE_TYPE_DISK) {
    *info = FileInfo();
    return true;
  }
  BY_HANDLE_FILE_INFORMATION data;
  if (!GetFileInformationByHandle(file, &data)) {
    LastErrorToErrno();
    return false;
  }
  info->id.volume = data.dwVolumeSerialNumber;
  info->id.index = (uint64_t{data.nFileIndexHigh} << 32) | data.nFileIndexLow;
  info->regular = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  info->size = static_cast<int64_t>((uint64_t{data.nFileSizeHigh} << 32) |
                                    data.nFileSizeLow);
  info->lastWrite = static_cast<int64_t>(
      (uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) |
      data.ftLastWriteTime.dwLowDateTime);
  return true;
}

}  // namespace

FILE* OpenForUpdate(const char* path) {
  FILE* stream = fopen(path, "r+b");
  if (stream != nullptr)
    setvbuf(stream, nullptr, _IONBF, 0);
  return stream;
}

bool GetOpenFileInfo(FILE* stream, FileInfo* info) {
  HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  if (file == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return false;
  }
  return Fill(file, info);
}

bool GetPathInfo(const char* path, FileInfo* info) {
  // Backup semantics let this open directories too; no access is asked
  // for, so it works on files that others hold open.
  HANDLE file = CreateFileA(path, 0,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    LastErrorToErrno();
    return false;
  }
  bool ok = Fill(file, info);
  int error = errno;
  if (!CloseHandle(file) && ok) {
    LastErrorToErrno();
    return false;
  }
  errno = error;
  return ok;
}

bool SetLastWriteTime(FILE* stream, int64_t lastWrite) {
  HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  const uint64_t ticks = static_cast<uint64_t>(lastWrite);
  const FILETIME time = {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  if (file == INVALID_HANDLE_VALUE || !SetFileTime(file, nullptr, nullptr, &time)) {
    LastErrorToErrno();
    return false;
  }
  return true;
}
