#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform.h"
#include "platform/full_io.h"

namespace {

bool Fill(HANDLE file, FileInfo* info) {
  if (GetFileType(file) != FILE_TYPE_DISK) {
    *info = FileInfo();
    info->device = true;
    return true;
  }
  BY_HANDLE_FILE_INFORMATION data;
  if (!GetFileInformationByHandle(file, &data)) {
    LastErrorToErrno();
    return false;
  }
  const auto ticks = [](const FILETIME& time) {
    return static_cast<int64_t>((uint64_t{time.dwHighDateTime} << 32) |
                                time.dwLowDateTime);
  };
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
  info->lastWrite = ticks(data.ftLastWriteTime);
  info->mode = data.dwFileAttributes;
  // CopyFileA gives the copy the original's last-write time when it is
  // done, and it was created after the original was last written: a copy
  // cut short has a last-write time no older than its creation.
  info->marked = info->lastWrite < ticks(data.ftCreationTime);
  info->copiesMarked = true;
  return true;
}

// Opens `path` with `access`, not following a symbolic link: other reparse
// points (cloud files, deduplicated files) are opened as usual, so that
// their content is what is read.
int OpenNoFollow(const char* path, DWORD access, int flags) {
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE file = CreateFileA(path, access, share, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    LastErrorToErrno();
    return -1;
  }
  FILE_ATTRIBUTE_TAG_INFO tag;
  if (GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag,
                                   sizeof tag) &&
      (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    CloseHandle(file);
    if (tag.ReparseTag == IO_REPARSE_TAG_SYMLINK) {
      errno = ELOOP;
      return -1;
    }
    file = CreateFileA(path, access, share, nullptr, OPEN_EXISTING, 0,
                       nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      LastErrorToErrno();
      return -1;
    }
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), flags);
  if (fd < 0)
    CloseHandle(file);
  return fd;
}

// Undoes a copy that is not to stay, keeping errno.
void Discard(int* copy, const char* temp) {
  const int error = errno;
  if (*copy >= 0) {
    DeleteOpenFile(*copy, temp);
    _close(*copy);
  } else {
    DeleteFileA(temp);
  }
  *copy = -1;
  errno = error;
}

// Opens the file again as *file once the copy is done with it: `outcome`,
// unless that fails.
CopyOutcome Reopen(const char* name, int* file, CopyOutcome outcome) {
  *file = OpenForUpdate(name);
  return *file < 0 ? CopyOutcome::kReopenFailed : outcome;
}

bool SameState(const FileInfo& a, const FileInfo& b) {
  return a.size == b.size && a.lastWrite == b.lastWrite;
}

}  // namespace

NameOpens WhatNameOpens(const char* name) {
  const size_t length = strlen(name);
  if (length > 0 && (name[length - 1] == '.' || name[length - 1] == ' '))
    return NameOpens::kAnotherFile;
  // The system's own answer, right for each version of Windows: the full
  // path of a name it takes for a device is \\.\ and the device's name,
  // which is short; a path too long for the buffer is no device's.
  char full[MAX_PATH];
  const DWORD got = GetFullPathNameA(name, sizeof full, full, nullptr);
  return got > 0 && got < sizeof full && strncmp(full, "\\\\.\\", 4) == 0
             ? NameOpens::kDevice
             : NameOpens::kTheFile;
}

int OpenForUpdate(const char* path) {
  return OpenNoFollow(path, GENERIC_READ | GENERIC_WRITE, _O_RDWR | _O_BINARY);
}

int OpenToRead(const char* path) {
  return OpenNoFollow(path, GENERIC_READ | DELETE, _O_RDONLY | _O_BINARY);
}

bool DeleteOpenFile(int fd, const char* /*name*/) {
  HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  FILE_DISPOSITION_INFO disposition = {TRUE};
  if (file == INVALID_HANDLE_VALUE ||
      !SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                  sizeof disposition)) {
    LastErrorToErrno();
    return false;
  }
  return true;
}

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

CopyOutcome MakeCopy(const char* name, int* file, const FileInfo& info,
                     const char* /*head*/, size_t /*headSize*/,
                     const char* temp, int* copy) {
  // CopyFileA opens its source denying writers, so it cannot read a file
  // that is open for writing, even in the same process.
  _close(*file);
  *file = -1;
  *copy = -1;
  if (!CopyFileA(name, temp, TRUE)) {
    LastErrorToErrno();
    if (errno == EEXIST)
      return Reopen(name, file, CopyOutcome::kNameTaken);
    // The name was free, so what is there now is what is left of the
    // failed copy (Windows does not always remove it).
    Discard(copy, temp);
    return Reopen(name, file, CopyOutcome::kFailed);
  }
  // CopyFileA copies the attributes too: a backup that dir and Explorer
  // do not show would be no use.
  constexpr DWORD kUnseen = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  if ((info.mode & kUnseen) != 0) {
    DWORD kept = info.mode & ~kUnseen &
                 (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    SetFileAttributesA(temp, kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL);
  }
  FileInfo made, again;
  *copy = OpenToRead(temp);
  const bool opened = *copy >= 0 && GetOpenFileInfo(*copy, &made);
  if (!opened && *copy < 0 && errno != ELOOP) {
    Discard(copy, temp);
    return Reopen(name, file, CopyOutcome::kFailed);
  }
  if (!opened || !SameState(made, info)) {
    // Not the copy just made, but something put in its place, a link
    // perhaps (which Wine opens as what it leads to): neither it nor what
    // it leads to is deleted.  A later run meets it as a leftover.
    if (*copy >= 0)
      _close(*copy);
    *copy = -1;
    return Reopen(name, file, CopyOutcome::kChanged);
  }
  if (Reopen(name, file, CopyOutcome::kMade) != CopyOutcome::kMade) {
    Discard(copy, temp);
    return CopyOutcome::kReopenFailed;
  }
  // Where the file system gives no ids, size and time must do.
  if (!GetOpenFileInfo(*file, &again) ||
      (info.id.Known() && again.id != info.id) || !SameState(again, info)) {
    Discard(copy, temp);
    return CopyOutcome::kChanged;
  }
  return CopyOutcome::kMade;
}

bool CopyRange(int from, int to, int64_t size) {
  char buffer[64 * 1024];
  if (_lseeki64(to, 0, SEEK_SET) != 0)
    return false;
  for (int64_t done = 0; done < size;) {
    const size_t wanted =
        static_cast<size_t>(std::min<int64_t>(sizeof buffer, size - done));
    const int64_t n = ReadFully(from, buffer, wanted, done);
    if (n < 0)
      return false;
    if (n != static_cast<int64_t>(wanted)) {
      errno = EIO;  // the copy lost its end
      return false;
    }
    if (!WriteFully(to, buffer, wanted))
      return false;
    done += n;
  }
  return true;
}
