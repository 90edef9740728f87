#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "held_file.h"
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

bool SameState(const FileInfo& a, const FileInfo& b) {
  return a.size == b.size && a.lastWrite == b.lastWrite;
}

// Gives the new copy held as `copy` its mark, a creation time later than
// its last-write time, which CopyFileA leaves as the original's; and makes
// it seen: a backup that dir and Explorer do not show would be no use.
int MarkCopy(HANDLE copy, const FileInfo& info, const FileInfo& made) {
  FILE_BASIC_INFO basic = {};  // zero: left as it is
  constexpr DWORD kUnseen = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  bool change = false;
  if ((made.native.attributes & kUnseen) != 0) {
    const DWORD kept =
        made.native.attributes & ~kUnseen &
        (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    basic.FileAttributes = kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL;
    change = true;
  }
  // A file written "in the future" would give its copy a creation time
  // before its last-write time.  Two seconds on: FAT keeps last-write
  // times to two seconds.
  if (made.native.creation <= info.native.lastWrite) {
    basic.CreationTime.QuadPart =
        static_cast<LONGLONG>(info.native.lastWrite + 2 * kTicksPerSecond);
    change = true;
  }
  if (change &&
      !SetFileInformationByHandle(copy, FileBasicInfo, &basic, sizeof basic))
    return LastError();
  return 0;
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

  int CopyRange(FileHandle from, FileHandle to, int64_t size) override {
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kChunkSize]);
    if (!buffer)
      return ENOMEM;
    for (int64_t done = 0; done < size;) {
      const size_t wanted =
          static_cast<size_t>(std::min<int64_t>(kChunkSize, size - done));
      size_t got = 0;
      if (int error = ReadAt(from, buffer.get(), wanted, done, &got))
        return error;
      if (got != wanted)
        return EIO;  // the copy lost its end
      if (int error = WriteAt(to, buffer.get(), wanted, done))
        return error;
      done += static_cast<int64_t>(wanted);
    }
    return 0;
  }

  // CopyFileA opens its source denying writers, so it cannot read a file
  // held for writing, even by the same process: the handle gives way to
  // one that only reads, and once the copy is made, to one that writes
  // again and denies other writers, all without the name.  Another writer
  // that gets in meanwhile is caught by the checks of identity, size and
  // last-write time, or keeps the file from being held again.
  CopyOutcome MakeCopy(const char* name, FileHandle* file,
                       const FileInfo& info, const char* /*head*/,
                       size_t /*headSize*/, const char* temp, FileHandle* copy,
                       int* error) override {
    HANDLE reader = ReOpenFile(
        Handle(*file), GENERIC_READ,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
    if (reader == INVALID_HANDLE_VALUE) {
      *error = LastError();
      return CopyOutcome::kFailed;
    }
    Drop(Handle(*file));
    *file = kNoFile;
    // The copy's outcome, once the file is held for writing again.
    const auto holdAgain = [&](CopyOutcome outcome) {
      HANDLE writer = ReOpenFile(reader, GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_DELETE, 0);
      if (writer == INVALID_HANDLE_VALUE) {
        *error = LastError();
        outcome = CopyOutcome::kReopenFailed;
      } else {
        *file = Held(writer);
      }
      Drop(reader);
      return outcome;
    };
    if (!CopyFileA(name, temp, TRUE)) {
      *error = LastError();
      if (*error == EEXIST)
        return holdAgain(CopyOutcome::kNameTaken);
      // The name was free, so what is there now is what is left of the
      // failed copy (Windows does not always remove it).
      DeleteFileA(temp);
      return holdAgain(CopyOutcome::kFailed);
    }
    HANDLE made = INVALID_HANDLE_VALUE;
    FileInfo madeInfo;
    const int openError = OpenNoFollow(
        temp, GENERIC_READ | DELETE | FILE_WRITE_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &made);
    if (openError != 0 && openError != ELOOP) {
      *error = openError;
      DeleteFileA(temp);
      return holdAgain(CopyOutcome::kFailed);
    }
    if (openError != 0 || Fill(made, &madeInfo) != 0 ||
        !SameState(madeInfo, info)) {
      // Not the copy just made, but something put in its place, a link
      // perhaps (which Wine opens as what it leads to): neither it nor
      // what it leads to is deleted.  A later run meets it as a leftover.
      Drop(made);
      return holdAgain(CopyOutcome::kChanged);
    }
    // Undoes the copy, through its own handle.
    const auto discard = [&] {
      FILE_DISPOSITION_INFO disposition = {TRUE};
      SetFileInformationByHandle(made, FileDispositionInfo, &disposition,
                                 sizeof disposition);
      Drop(made);
    };
    if (int markError = MarkCopy(made, info, madeInfo)) {
      *error = markError;
      discard();
      return holdAgain(CopyOutcome::kFailed);
    }
    const CopyOutcome outcome = holdAgain(CopyOutcome::kMade);
    FileInfo again;
    if (outcome != CopyOutcome::kMade) {
      discard();
      return outcome;
    }
    // Where the file system gives no ids, size and time must do.
    if (Fill(Handle(*file), &again) != 0 ||
        (info.id.Known() && again.id != info.id) || !SameState(again, info)) {
      discard();
      return CopyOutcome::kChanged;
    }
    *copy = Held(made);
    return CopyOutcome::kMade;
  }

  int Rename(const char* from, const char* to) override {
    const bool moved = RetryWhileHeld(
        [&] {
          return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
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
      ~Closer() { FindClose(search); }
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
  int LockDirectory(const char* directory, bool wait,
                    FileHandle* lock) override {
    FileInfo info;
    if (int error = GetPathInfo(directory[0] != '\0' ? directory : ".", &info))
      return error;
    if (!info.id.Known())
      return ENOENT;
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

  // The file's handle denies other writers already.
  int LockFile(FileHandle /*file*/) override { return 0; }

  bool Interrupted() override { return ::Interrupted(); }
  bool Closing() override { return ::Closing(); }
};

}  // namespace

FileSystem& SystemFileSystem() {
  static Win32FileSystem fs;
  return fs;
}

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

// CopyFileA gives the copy the original's last-write time when it is done,
// and MakeCopy its creation time after that: a copy cut short has a
// last-write time no older than its creation.
bool CarriesWholeMark(const FileInfo& copy) {
  return copy.native.lastWrite < copy.native.creation;
}

bool CopiesCarryMark(const FileInfo& /*file*/) { return true; }
