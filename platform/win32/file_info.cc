#include <cerrno>
#include <cstring>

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
  // The 128-bit id where the system has it (Windows 8 and later), the
  // 64-bit index elsewhere.
  FILE_ID_INFO id;
  if (GetFileInformationByHandleEx(file, FileIdInfo, &id, sizeof id)) {
    info->id.volume = id.VolumeSerialNumber;
    uint64_t half[2];
    static_assert(sizeof half == sizeof id.FileId.Identifier, "128 bits");
    memcpy(half, id.FileId.Identifier, sizeof half);
    info->id.index = half[0];
    info->id.indexHigh = half[1];
  } else {
    info->id.volume = data.dwVolumeSerialNumber;
    info->id.index = (uint64_t{data.nFileIndexHigh} << 32) | data.nFileIndexLow;
    info->id.indexHigh = 0;
  }
  info->regular = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  info->readOnly = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  info->size = static_cast<int64_t>((uint64_t{data.nFileSizeHigh} << 32) |
                                    data.nFileSizeLow);
  info->lastWrite = static_cast<int64_t>(
      (uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) |
      data.ftLastWriteTime.dwLowDateTime);
  return true;
}

}  // namespace

int OpenForUpdate(const char* path) { return _open(path, _O_RDWR | _O_BINARY); }

int ReadAt(int fd, void* buffer, unsigned int count, int64_t offset) {
  const int64_t position = _lseeki64(fd, 0, SEEK_CUR);
  if (position < 0 || _lseeki64(fd, offset, SEEK_SET) < 0)
    return -1;
  int n = _read(fd, buffer, count);
  int error = errno;
  if (_lseeki64(fd, position, SEEK_SET) < 0)
    return -1;
  errno = error;
  return n;
}

bool GetOpenFileInfo(int fd, FileInfo* info) {
  HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (file == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return false;
  }
  return Fill(file, info);
}

bool GetPathInfo(const char* path, FileInfo* info) {
  // Backup semantics let this open directories too; no access is asked
  // for, so it works on files that others hold open.
  HANDLE file = CreateFileA(
      path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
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

bool SetLastWriteTime(int fd, int64_t lastWrite) {
  HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  const uint64_t ticks = static_cast<uint64_t>(lastWrite);
  const FILETIME time = {static_cast<DWORD>(ticks),
                         static_cast<DWORD>(ticks >> 32)};
  if (file == INVALID_HANDLE_VALUE ||
      !SetFileTime(file, nullptr, nullptr, &time)) {
    LastErrorToErrno();
    return false;
  }
  return true;
}
