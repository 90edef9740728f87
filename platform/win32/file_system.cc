#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "held_file.h"
#include "sync_flushes.h"
#include "platform.h"
#include "platform/chunk_size.h"

namespace {

constexpr uint64_t kTicksPerSecond = 10000000;

uint64_t Ticks(const FILETIME& time) {
  return (uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

FILETIME ToFileTime(uint64_t ticks) {
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

FileTime FromTicks(uint64_t ticks) {
  FileTime time;
  time.seconds = static_cast<int64_t>(ticks / kTicksPerSecond);
  time.nanoseconds = static_cast<uint32_t>(ticks % kTicksPerSecond * 100);
  return time;
}

uint64_t TicksOf(const FileTime& time) {
  return static_cast<uint64_t>(time.seconds) * kTicksPerSecond +
         time.nanoseconds / 100;
}

HANDLE Handle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }
FileHandle Held(HANDLE handle) { return reinterpret_cast<FileHandle>(handle); }

// Closes a handle that was only read from, or that is given up anyway.
void Drop(HANDLE handle) {
  if (handle != INVALID_HANDLE_VALUE)
    static_cast<void>(CloseHandle(handle));
}

int Fill(HANDLE file, FileInfo* info) {
  *info = FileInfo();
  SetLastError(NO_ERROR);
  if (GetFileType(file) != FILE_TYPE_DISK) {
    if (GetLastError() != NO_ERROR)
      return LastError();
    info->kind = FileKind::kDevice;
    return 0;
  }
  BY_HANDLE_FILE_INFORMATION data;
  if (!GetFileInformationByHandle(file, &data))
    return LastError();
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
  }
  info->kind = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                   ? FileKind::kDirectory
                   : FileKind::kRegular;
  info->links = data.nNumberOfLinks;
  info->readOnly = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  info->size = static_cast<int64_t>((uint64_t{data.nFileSizeHigh} << 32) |
                                    data.nFileSizeLow);
  info->lastWrite = FromTicks(Ticks(data.ftLastWriteTime));
  info->native.attributes = data.dwFileAttributes;
  info->native.creation = Ticks(data.ftCreationTime);
  info->native.lastWrite = Ticks(data.ftLastWriteTime);
  return 0;
}

// Opens `name` with `access` and `share`, not following a symbolic link
// (ELOOP): other reparse points (cloud files, deduplicated files) are
// opened as usual, so that their content is what is read.
int OpenNoFollow(const char* name, DWORD access, DWORD share, HANDLE* file) {
  *file = CreateFileA(name, access, share, nullptr, OPEN_EXISTING,
                      FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (*file == INVALID_HANDLE_VALUE)
    return LastError();
  FILE_ATTRIBUTE_TAG_INFO tag;
  if (GetFileInformationByHandleEx(*file, FileAttributeTagInfo, &tag,
                                   sizeof tag) &&
      (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    Drop(*file);
    *file = INVALID_HANDLE_VALUE;
    if (tag.ReparseTag == IO_REPARSE_TAG_SYMLINK)
      return ELOOP;
    *file = CreateFileA(name, access, share, nullptr, OPEN_EXISTING, 0,
                        nullptr);
    if (*file == INVALID_HANDLE_VALUE)
      return LastError();
  }
  return 0;
}

// What a Windows copy keeps of its file's attributes: not hidden or system,
// which would keep the backup out of dir and Explorer, nor read-only,
// which the file, held for writing, is not.
DWORD CopyAttributes(const FileInfo& info) {
  const DWORD kept =
      info.native.attributes &
      (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  return kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL;
}

// NtFlushBuffersFileEx, from Windows 8 on: with FLUSH_FLAGS_NO_SYNC it
// writes a file's data and metadata without the storage's own cache
// being flushed, so that a sync point flushes that cache once for all its
// files.  Null where the system lacks it.
struct IoStatus {
  union {
    LONG status;
    void* pointer;
  };
  ULONG_PTR information;
};
using FlushBuffersFileEx = LONG(WINAPI*)(HANDLE, ULONG, void*, ULONG,
                                         IoStatus*);
constexpr ULONG kFlushNoSync = 0x2;

FlushBuffersFileEx FlushWithoutSync() {
  static const FlushBuffersFileEx flush = [] {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll == nullptr
               ? nullptr
               : reinterpret_cast<FlushBuffersFileEx>(reinterpret_cast<void*>(
                     GetProcAddress(ntdll, "NtFlushBuffersFileEx")));
  }();
  return flush;
}

// The error number for a failed FlushFileBuffers.
int FlushError() { return LastError(); }

class Win32Flushes final : public FlushCalls {
 public:
  bool FlushWithoutCache(FileHandle file) override {
    const FlushBuffersFileEx flush = FlushWithoutSync();
    IoStatus status = {};
    return flush != nullptr &&
           flush(Handle(file), kFlushNoSync, nullptr, 0, &status) >= 0;
  }

  DWORD FlushWhole(FileHandle file) override {
    return FlushFileBuffers(Handle(file)) ? 0 : GetLastError();
  }
};

FlushCalls& SystemFlushes() {
  static Win32Flushes flushes;
  return flushes;
}

class Win32FileSystem final : public FileSystem {
 public:
  // Shared with readers and with whoever deletes or renames the name, but
  // not with other writers, for as long as it is held.
  int OpenForUpdate(const char* name, FileHandle* file) override {
    HANDLE handle = INVALID_HANDLE_VALUE;
    int error = 0;
    RetryWhileHeld(
        [&] {
          error = OpenNoFollow(name, GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_DELETE, &handle);
          // Only a refusal may be the holder's; a link is for good.
          return error != EACCES;
        },
        name);
    if (error != 0)
      return error;
    *file = Held(handle);
    return 0;
  }

  int OpenToRead(const char* name, FileHandle* file) override {
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (int error = OpenNoFollow(
            name, GENERIC_READ | DELETE | FILE_WRITE_ATTRIBUTES,
            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &handle))
      return error;
    *file = Held(handle);
    return 0;
  }

  int Close(FileHandle file) override {
    return CloseHandle(Handle(file)) ? 0 : LastError();
  }

  int GetInfo(FileHandle file, FileInfo* info) override {
    return Fill(Handle(file), info);
  }

  int GetPathInfo(const char* name, FileInfo* info) override {
    // Backup semantics let this open directories too; no access is asked
    // for, so it works on files that others hold open.
    HANDLE file = CreateFileA(
        name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
      return LastError();
    const int error = Fill(file, info);
    Drop(file);
    return error;
  }

  int ReadAt(FileHandle file, char* buffer, size_t size, int64_t offset,
             size_t* got) override {
    *got = 0;
    while (*got < size) {
      const uint64_t at = static_cast<uint64_t>(offset) + *got;
      OVERLAPPED where = {};
      where.Offset = static_cast<DWORD>(at);
      where.OffsetHigh = static_cast<DWORD>(at >> 32);
      const DWORD wanted = static_cast<DWORD>(
          std::min<size_t>(size - *got, 1u << 30));
      DWORD n = 0;
      if (!ReadFile(Handle(file), buffer + *got, wanted, &n, &where)) {
        if (GetLastError() == ERROR_HANDLE_EOF)
          break;
        return LastError();
      }
      if (n == 0)
        break;
      *got += n;
    }
    return 0;
  }

  int WriteAt(FileHandle file, const char* data, size_t size,
              int64_t offset) override {
    for (size_t done = 0; done < size;) {
      const uint64_t at = static_cast<uint64_t>(offset) + done;
      OVERLAPPED where = {};
      where.Offset = static_cast<DWORD>(at);
      where.OffsetHigh = static_cast<DWORD>(at >> 32);
      const DWORD wanted =
          static_cast<DWORD>(std::min<size_t>(size - done, 1u << 30));
      DWORD n = 0;
      if (!WriteFile(Handle(file), data + done, wanted, &n, &where))
        return LastError();
      if (n == 0)
        return ENOSPC;
      done += n;
    }
    return 0;
  }

  int Truncate(FileHandle file, int64_t size) override {
    FILE_END_OF_FILE_INFO end;
    end.EndOfFile.QuadPart = size;
    return SetFileInformationByHandle(Handle(file), FileEndOfFileInfo, &end,
                                      sizeof end)
               ? 0
               : LastError();
  }

  int SetLastWriteTime(FileHandle file, const FileTime& time) override {
    const FILETIME ticks = ToFileTime(TicksOf(time));
    return SetFileTime(Handle(file), nullptr, nullptr, &ticks) ? 0
                                                               : LastError();
  }

  // Windows has no copy of a range inside the system that works on every
  // file system it mounts: the caller copies through its own memory.
  int CopyRange(FileHandle, FileHandle, int64_t, int64_t) override {
    return EOPNOTSUPP;
  }

  // Shared with readers and with the renames and deletes plim makes of it
  // through its own handle, not with other writers.
  int CreateCopy(const char* name, const FileInfo& info,
                 FileHandle* copy) override {
    HANDLE handle = CreateFileA(
        name, GENERIC_READ | GENERIC_WRITE | DELETE,
        FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
        CopyAttributes(info) | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
      return LastError();
    *copy = Held(handle);
    return 0;
  }

  int Rename(FileHandle held, const char* /*from*/, const char* to) override {
    const int length =
        MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, to, -1, nullptr, 0);
    if (length <= 0)
      return LastError();
    // The structure ends in the name, NUL included.
    const size_t size = sizeof(FILE_RENAME_INFO) + length * sizeof(WCHAR);
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]);
    if (!buffer)
      return ENOMEM;
    memset(buffer.get(), 0, size);
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.get());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>((length - 1) * sizeof(WCHAR));
    MultiByteToWideChar(CP_ACP, 0, to, -1, rename->FileName, length);
    const bool moved = RetryWhileHeld(
        [&] {
          return SetFileInformationByHandle(Handle(held), FileRenameInfo,
                                            rename,
                                            static_cast<DWORD>(size)) != 0;
        },
        to);
    return moved ? 0 : LastError();
  }

  int DeleteOpenFile(FileHandle file, const char* /*name*/) override {
    FILE_DISPOSITION_INFO disposition = {TRUE};
    return SetFileInformationByHandle(Handle(file), FileDispositionInfo,
                                      &disposition, sizeof disposition)
               ? 0
               : LastError();
  }

  // The file's handle denies other writers already.
  int LockFile(FileHandle /*file*/) override { return 0; }
};

class Win32Directories final : public DirectorySystem {
 public:
  // Opened for writing where the user may, so that a sync point can flush
  // the names in it; for reading elsewhere.
  int OpenDirectory(const char* name, FileHandle* directory) override {
    const char* path = name[0] != '\0' ? name : ".";
    for (DWORD access : {GENERIC_READ | GENERIC_WRITE, DWORD{GENERIC_READ}}) {
      HANDLE handle = CreateFileA(
          path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      if (handle != INVALID_HANDLE_VALUE) {
        *directory = Held(handle);
        return 0;
      }
      if (GetLastError() != ERROR_ACCESS_DENIED)
        break;
    }
    return LastError();
  }

  int List(const char* directory,
           const std::function<void(const char*, bool)>& visit) override {
    const std::string pattern = std::string(directory) + "*";
    WIN32_FIND_DATAA data;
    HANDLE search =
        FindFirstFileExA(pattern.c_str(), FindExInfoBasic, &data,
                         FindExSearchNameMatch, nullptr,
                         FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE)
      return GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : LastError();
    struct Closer {
      HANDLE search;
      ~Closer() { ::FindClose(search); }
    } closer{search};
    do {
      visit(data.cFileName,
            (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
    } while (FindNextFileA(search, &data));
    return GetLastError() == ERROR_NO_MORE_FILES ? 0 : LastError();
  }

  // A mutex named after the directory's id, which every path to it
  // shares, in the session's namespace, so that a user of another session
  // cannot hold it.  Windows lets go of it when a run dies.
  int LockDirectory(FileHandle directory, bool wait,
                    FileHandle* lock) override {
    FileInfo info;
    if (int error = Fill(Handle(directory), &info))
      return error;
    // Without an id, every such directory of the volume would share one.
    if (!info.id.Known())
      return ENOLCK;
    char name[96];
    snprintf(name, sizeof name, "Local\\plim-%016llx-%016llx%016llx",
             static_cast<unsigned long long>(info.id.volume),
             static_cast<unsigned long long>(info.id.indexHigh),
             static_cast<unsigned long long>(info.id.index));
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
    if (mutex == nullptr)
      return LastError();
    DWORD result = WaitForSingleObject(mutex, 0);
    if (result == WAIT_TIMEOUT && wait) {
      const HANDLE events[2] = {mutex, InterruptEvent()};
      result = WaitForMultipleObjects(2, events, FALSE, INFINITE);
      if (result == WAIT_OBJECT_0 + 1) {
        Drop(mutex);
        return EINTR;
      }
    }
    // An abandoned mutex was a run's that died: it is this one's now.
    if (result != WAIT_OBJECT_0 && result != WAIT_ABANDONED) {
      const int error = result == WAIT_TIMEOUT ? EWOULDBLOCK : LastError();
      Drop(mutex);
      return error;
    }
    *lock = Held(mutex);
    return 0;
  }

  void UnlockDirectory(FileHandle lock) override {
    ReleaseMutex(Handle(lock));
    Drop(Handle(lock));
  }

  int Sync(FileHandle directory,
           const std::vector<WrittenFile>& files) override {
    const DWORD error = SyncFlushes(SystemFlushes(), directory, files);
    if (error == 0)
      return 0;
    SetLastError(error);
    return FlushError();
  }

};

class Win32Search final : public FileSearch {
 public:
  int FindFirst(const char* pattern, WIN32_FIND_DATAA* found,
                HANDLE* search) override {
    HANDLE handle = FindFirstFileA(pattern, found);
    if (handle == INVALID_HANDLE_VALUE)
      return SearchFailed(true) ? errno : ENOENT;
    *search = handle;
    return 0;
  }

  int FindNext(HANDLE search, WIN32_FIND_DATAA* found) override {
    if (FindNextFileA(search, found))
      return 0;
    return SearchFailed(false) ? errno : ENOENT;
  }

  // Windows' search gives every detail of a match at once.
  void CompleteFound(HANDLE, WIN32_FIND_DATAA*) override {}

  void FindClose(HANDLE search) override { ::FindClose(search); }
};

}  // namespace

FileSystem& SystemFileSystem() {
  static Win32FileSystem fs;
  return fs;
}

DirectorySystem& SystemDirectories() {
  static Win32Directories directories;
  return directories;
}

FileSearch& SystemSearch() {
  static Win32Search search;
  return search;
}

// A mutex tells nobody who holds it.
std::string LockHolder(FileHandle /*directory*/) { return ""; }

bool NameMatches(const char* pattern, const char* name) {
  return WindowsWildcardMatch(pattern, name);
}

NameOpens WhatNameOpens(const char* name) {
  // A path that starts with a namespace is opened as written, no name in
  // it taken for a device; \\?\ (but not //?/) keeps even the closing
  // dots and blanks.
  const size_t prefix = NamespacePrefixLength(name);
  const size_t length = strlen(name);
  if (strncmp(name, "\\\\?\\", 4) != 0 && length > 0 &&
      (name[length - 1] == '.' || name[length - 1] == ' '))
    return NameOpens::kAnotherFile;
  if (prefix != 0)
    return NameOpens::kTheFile;
  // The system's own answer, right for each version of Windows: the full
  // path of a name it takes for a device is \\.\ and the device's name,
  // which is short; a path too long for the buffer is no device's.
  char full[MAX_PATH];
  const DWORD got = GetFullPathNameA(name, sizeof full, full, nullptr);
  return got > 0 && got < sizeof full && strncmp(full, "\\\\.\\", 4) == 0
             ? NameOpens::kDevice
             : NameOpens::kTheFile;
}

// Copies are owned as the directory's permissions make them.
bool MayBeOurCopy(const FileInfo&, const FileInfo&) { return true; }

// plim 1.0.0 gave a whole copy a creation time later than its last-write
// time; CopyFileA left a copy it cut short with a last-write time no older
// than its creation.
bool CarriesOldWholeMark(const FileInfo& copy) {
  return copy.native.lastWrite < copy.native.creation;
}
