// Every file operation of a run goes through one FileSystem: the real one
// of the platform, or in the tests one that fails, holds or interrupts a
// chosen operation, so that each step of a run can be shown to lose
// nothing.  Each platform directory implements SystemFileSystem() and the
// free functions below; its platform.h includes this header.
#ifndef PLIM_PLATFORM_FILE_SYSTEM_H_
#define PLIM_PLATFORM_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <functional>

#include "native_file_info.h"

// Tells files apart: device and inode on POSIX, volume serial number and
// file id on Windows (128 bits on ReFS, whose 64-bit file index is not
// unique).  Some network file systems give every file the id 0: such an
// id is unknown, and a file whose id is unknown is never the same as any.
struct FileId {
  uint64_t volume = 0;
  uint64_t index = 0;      // the id's low 64 bits
  uint64_t indexHigh = 0;  // and its high ones

  bool Known() const { return index != 0 || indexHigh != 0; }
};

inline bool operator==(const FileId& a, const FileId& b) {
  return a.Known() && a.volume == b.volume && a.index == b.index &&
         a.indexHigh == b.indexHigh;
}
inline bool operator!=(const FileId& a, const FileId& b) { return !(a == b); }
// An order for sets of ids; unknown ids, alike to it, must not be put in
// one.
inline bool operator<(const FileId& a, const FileId& b) {
  if (a.volume != b.volume)
    return a.volume < b.volume;
  return a.indexHigh != b.indexHigh ? a.indexHigh < b.indexHigh
                                    : a.index < b.index;
}

// A last-write time as the file system holds it, whole: seconds from the
// platform's epoch (1970 on POSIX, 1601 on Windows), before it too, and the
// nanoseconds into that second.  Only compared and handed back.
struct FileTime {
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;  // below 1,000,000,000
};

inline bool operator==(const FileTime& a, const FileTime& b) {
  return a.seconds == b.seconds && a.nanoseconds == b.nanoseconds;
}
inline bool operator!=(const FileTime& a, const FileTime& b) {
  return !(a == b);
}

enum class FileKind : uint8_t {
  kRegular,
  kDirectory,
  // The console, a serial port, the null device; on Windows anything that
  // is not on a disk, pipes too.
  kDevice,
  kOther,  // a FIFO, a socket
};

struct FileInfo {
  FileId id;
  FileKind kind = FileKind::kOther;
  uint32_t links = 1;
  // Windows will not rename another file onto it; POSIX has no such files.
  bool readOnly = false;
  int64_t size = 0;
  FileTime lastWrite;
  // What a copy carries over besides the content, and its mark, in the
  // platform's own terms.
  NativeFileInfo native;
};

// Whether `copy`, made by MakeCopy, carries the mark a copy gets only once
// it is whole.
bool CarriesWholeMark(const FileInfo& copy);
// Whether a whole copy of `file` would carry it: some files' copies cannot.
bool CopiesCarryMark(const FileInfo& file);

// What opening a name found by the search would open.  Windows drops the
// dots and blanks that end a name's last part (`b.txt.` opens `b.txt`), and
// before Windows 11 takes a reserved device name with any extension
// (`nul.txt`, `con.txt`, `com1.txt`) for the device.  POSIX opens every
// name as it is.
enum class NameOpens { kTheFile, kAnotherFile, kDevice };
NameOpens WhatNameOpens(const char* name);

// An open file: a descriptor on POSIX, a handle on Windows.
using FileHandle = intptr_t;
constexpr FileHandle kNoFile = -1;

enum class CopyOutcome {
  kMade,
  kNameTaken,     // the temporary name exists: nothing was touched
  kFailed,        // no copy is left; the error says why
  kChanged,       // the file changed, or the name leads elsewhere now
  kReopenFailed,  // the file could not be opened again; the error says why
};

// Each operation returns 0 on success or an error number: errno's values,
// and on Windows kWin32ErrorBase plus the code of a Win32 error the
// run-time has no value for.  The error goes with the failure to its
// report, untouched by whatever is printed meanwhile.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens an existing file for reading and writing, without creating it,
  // without following a symbolic link (ELOOP) and without waiting for a
  // FIFO or device to become ready.  Windows waits out a program that
  // holds the file for a moment, and refuses other writers for as long as
  // the file is held.
  virtual int OpenForUpdate(const char* name, FileHandle* file) = 0;
  // The same for reading only, and on Windows for deleting, other programs
  // being let in.
  virtual int OpenToRead(const char* name, FileHandle* file) = 0;
  virtual int Close(FileHandle file) = 0;

  virtual int GetInfo(FileHandle file, FileInfo* info) = 0;
  // What the file that `name` leads to is, following links.
  virtual int GetPathInfo(const char* name, FileInfo* info) = 0;

  // Reads `size` bytes at `offset` unless the file ends first; `*got` says
  // how many.
  virtual int ReadAt(FileHandle file, char* buffer, size_t size,
                     int64_t offset, size_t* got) = 0;
  // Writes all `size` bytes at `offset`.
  virtual int WriteAt(FileHandle file, const char* data, size_t size,
                      int64_t offset) = 0;
  virtual int Truncate(FileHandle file, int64_t size) = 0;
  virtual int SetLastWriteTime(FileHandle file, const FileTime& time) = 0;
  // Copies the first `size` bytes of `from` over the first `size` bytes of
  // `to`, sharing blocks where the file system can; EIO when `from` ends
  // first.
  virtual int CopyRange(FileHandle from, FileHandle to, int64_t size) = 0;

  // Copies the file held as *file, known as `name`, whose state is `info`,
  // to the new name `temp`, created exclusively and never through a link,
  // and leaves the copy open for reading in *copy.  The copy gets the
  // file's content, last-write time, and (where plim may) owner and group,
  // and last of all the mark of a whole copy.  `head` holds the file's
  // first `headSize` bytes, already read.  POSIX copies from the held
  // file.  Windows' CopyFileA copies by `name`, so there *file may be
  // another handle to the same file afterwards; kChanged when that is no
  // longer the file in `info`, unchanged, or when what is under `temp` is
  // no longer the copy (which is then left there, never deleted).
  // Otherwise nothing is left under `temp` on any outcome but kMade; *file
  // is held unless kReopenFailed.  `*error` says why on kFailed and
  // kReopenFailed.
  virtual CopyOutcome MakeCopy(const char* name, FileHandle* file,
                               const FileInfo& info, const char* head,
                               size_t headSize, const char* temp,
                               FileHandle* copy, int* error) = 0;

  // Renames `from` onto `to`, replacing a file or link of that name in one
  // step, never writing through it and never onto a directory.  Windows
  // waits out a program that holds `to` for a moment.
  virtual int Rename(const char* from, const char* to) = 0;
  // Deletes the file held as `file`, known as `name`.  On Windows the
  // handle itself is marked for deletion (opened by OpenToRead, it may
  // be), so a link put under the name meanwhile is not what goes; POSIX
  // removes the name, which never touches what a link leads to.
  virtual int DeleteOpenFile(FileHandle file, const char* name) = 0;

  // Hands each entry of `directory` ("" for the current one) to `visit`:
  // its name and whether it is a directory.
  virtual int List(const char* directory,
                   const std::function<void(const char* name,
                                            bool isDirectory)>& visit) = 0;

  // Takes the lock one run holds on its directory, so that runs over one
  // directory take turns.  Without `wait`, EWOULDBLOCK when another run
  // holds it; with it, waits for that run to end, or for an interrupt
  // (EINTR).  Other errors: the file system keeps no such locks.
  virtual int LockDirectory(const char* directory, bool wait,
                            FileHandle* lock) = 0;
  virtual void UnlockDirectory(FileHandle lock) = 0;
  // Takes a lock on the held file for as long as it is held, so a run
  // reaching it through another directory (a hard link) passes it over:
  // EWOULDBLOCK when another holds it.  On Windows the file's holder
  // already refuses other writers.
  virtual int LockFile(FileHandle file) = 0;

  // Whether an interrupt has arrived, and whether it is the console being
  // closed (process.h).
  virtual bool Interrupted() = 0;
  virtual bool Closing() = 0;
};

// The platform's own file system.
FileSystem& SystemFileSystem();

// An open file, closed when it goes out of scope.  A file that was written
// to is closed with Close, whose result counts.
class HeldFile {
 public:
  explicit HeldFile(FileSystem* fs, FileHandle file = kNoFile)
      : fs_(fs), file_(file) {}
  ~HeldFile() {
    if (file_ != kNoFile)
      static_cast<void>(fs_->Close(file_));  // only read from: nothing lost
  }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  FileHandle get() const { return file_; }
  FileHandle* receive() { return &file_; }
  int Close() {
    const FileHandle file = file_;
    file_ = kNoFile;
    return file == kNoFile ? 0 : fs_->Close(file);
  }

 private:
  FileSystem* fs_;
  FileHandle file_;
};

#endif  // PLIM_PLATFORM_FILE_SYSTEM_H_
