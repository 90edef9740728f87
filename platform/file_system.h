// Every file operation of a run goes through three seams: the files it
// holds (FileSystem), its directory (DirectorySystem) and the search for
// the matches (FileSearch).  Each is the platform's own, or in the tests
// one that fails, holds or interrupts a chosen operation, or one in memory
// that loses what a power cut loses, so that each step of a run can be
// shown to lose nothing.  Each platform directory implements the System...
// functions and the free functions below; its platform.h includes this
// header.
#ifndef PLIM_PLATFORM_FILE_SYSTEM_H_
#define PLIM_PLATFORM_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "find_data.h"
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
  // What a copy carries over besides the content, in the platform's own
  // terms.
  NativeFileInfo native;
};

// Whether `copy`, found under a name plim gives the copies of `file`, may
// be one that plim made: one owned by neither the file's owner nor the
// user plim runs as was put there by someone else, whatever its name.
bool MayBeOurCopy(const FileInfo& copy, const FileInfo& file);

// Whether `copy`, left by plim 1.0.0 under the copies' first kind of
// name, carries the mark that version gave a copy once it was whole: its
// times.
bool CarriesOldWholeMark(const FileInfo& copy);

// What opening a name found by the search would open.  Windows drops the
// dots and blanks that end a name's last part (`b.txt.` opens `b.txt`), and
// before Windows 11 takes a reserved device name with any extension
// (`nul.txt`, `con.txt`, `com1.txt`) for the device, but in a path that
// starts with \\?\ or \\.\, which it takes as written (only \\.\ losing
// those dots and blanks).  POSIX opens every name as it is.
enum class NameOpens { kTheFile, kAnotherFile, kDevice };
NameOpens WhatNameOpens(const char* name);

// Whether the search for `pattern`, the last part of a wildcard, finds the
// bare name `name`, by the platform's rules for matching.
bool NameMatches(const char* pattern, const char* name);

// An open file or directory: a descriptor on POSIX, a handle on Windows.
using FileHandle = intptr_t;
constexpr FileHandle kNoFile = -1;

// A file to make durable at a sync point, and the volume it lies on
// (FileId::volume).
struct WrittenFile {
  FileHandle file;
  uint64_t volume;
};

// Each operation of the three seams below returns 0 on success or an
// error number: errno's values, and on Windows kWin32ErrorBase plus the
// code of a Win32 error the run-time has no value for.  The error goes
// with the failure to its report, untouched by whatever is printed
// meanwhile.

// The files a run holds: the file it works on, its copy and its backup.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens an existing file for reading and writing, without creating it,
  // without following a symbolic link (ELOOP) and without waiting for a
  // FIFO or device to become ready.  Windows waits out a program that
  // holds the file for a moment, and refuses other writers for as long as
  // the file is held.
  virtual int OpenForUpdate(const char* name, FileHandle* file) = 0;
  // The same for reading only, and on Windows for renaming and deleting,
  // other programs being let in.
  virtual int OpenToRead(const char* name, FileHandle* file) = 0;
  // Closes a file, or a directory opened by DirectorySystem::OpenDirectory.
  virtual int Close(FileHandle file) = 0;

  virtual int GetInfo(FileHandle file, FileInfo* info) = 0;
  // What the file that `name` leads to is, following links.
  virtual int GetPathInfo(const char* name, FileInfo* info) = 0;

  // Reads `size` bytes at `offset` unless the file ends first; `*got` says
  // how many.
  virtual int ReadAt(FileHandle file, char* buffer, size_t size, int64_t offset,
                     size_t* got) = 0;
  // Writes all `size` bytes at `offset`; a failure may have written any
  // part of them.
  virtual int WriteAt(FileHandle file, const char* data, size_t size,
                      int64_t offset) = 0;
  // A failure may have cut the file all the same.
  virtual int Truncate(FileHandle file, int64_t size) = 0;
  virtual int SetLastWriteTime(FileHandle file, const FileTime& time) = 0;
  // Copies the `size` bytes of `from` at `offset` over those of `to` at the
  // same offset, inside the system, sharing blocks where the file system
  // can: EOPNOTSUPP, having written nothing, where it cannot (the caller
  // then copies through its own memory), EIO when `from` ends first.
  virtual int CopyRange(FileHandle from, FileHandle to, int64_t offset,
                        int64_t size) = 0;

  // Creates `name` afresh, empty, open for reading and writing, as the
  // copy of the file whose state is `info`: never through a link, and
  // never over anything of that name (EEXIST).  It gets what a copy keeps
  // of its file besides the content and the last-write time: on POSIX the
  // permission bits, and the owner and group where plim may give them,
  // narrowed to what the owner alone may do where the group cannot be
  // kept; on Windows the attributes, but not hidden or system, for a
  // backup that dir and Explorer do not show would be of no use.
  virtual int CreateCopy(const char* name, const FileInfo& info,
                         FileHandle* copy) = 0;

  // Renames the file held as `held`, known as `from`, onto `to`, replacing
  // a file or link of that name in one step, never writing through it and
  // never onto a directory.  Windows renames what it holds, whatever the
  // name leads to, and waits out a program that holds `to` for a moment.
  virtual int Rename(FileHandle held, const char* from, const char* to) = 0;
  // Deletes the file held as `file`, known as `name`, never another file
  // put under that name meanwhile: Windows marks the handle itself for
  // deletion (opened by OpenToRead or CreateCopy, it may be), POSIX removes
  // the name only while it still leads to the held file (ENOENT when not).
  virtual int DeleteOpenFile(FileHandle file, const char* name) = 0;

  // Takes a lock on the held file for as long as it is held, so a run
  // reaching it through another directory (a hard link) passes it over:
  // EWOULDBLOCK when another holds it.  On Windows the file's holder
  // already refuses other writers.
  virtual int LockFile(FileHandle file) = 0;
};

// The directory a run works in: its listing, the lock that runs over it
// take turns by, and its sync points.
class DirectorySystem {
 public:
  virtual ~DirectorySystem() = default;

  // Opens the directory `name` ("" for the current one) for the run: its
  // lock and its sync points go through what is held, whatever the name
  // comes to mean.  Closed with FileSystem::Close.
  virtual int OpenDirectory(const char* name, FileHandle* directory) = 0;

  // Hands each entry of `directory` ("" for the current one) to `visit`:
  // its name and whether it is a directory.
  virtual int List(const char* directory,
                   const std::function<void(const char* name,
                                            bool isDirectory)>& visit) = 0;

  // Takes the lock one run holds on its directory, so that runs over one
  // directory take turns.  Without `wait`, EWOULDBLOCK when another holds
  // it: another run, or any program that may open the directory; with
  // it, waits until it is let go, or until an interrupt arrives (EINTR),
  // however close to the wait that comes.  Any other error: the lock
  // cannot be had there (a file system that keeps no such locks).
  virtual int LockDirectory(FileHandle directory, bool wait,
                            FileHandle* lock) = 0;
  virtual void UnlockDirectory(FileHandle lock) = 0;

  // A sync point: makes durable, so that a power cut from now on cannot
  // undo them, what was written to `files` (their data and their sizes,
  // times and names) and every name made, changed or removed in
  // `directory`, held by OpenDirectory.  A write the system failed to put
  // on the disk since is reported here (EIO, ENOSPC), as is a file system
  // that cannot make anything durable (EROFS, EINVAL).
  virtual int Sync(FileHandle directory,
                   const std::vector<WrittenFile>& files) = 0;
};

// The search for the matches of a wildcard, in the platform's own terms.
class FileSearch {
 public:
  virtual ~FileSearch() = default;

  // Starts a search for `pattern`, a path whose last part may hold '*' and
  // '?', and fills `found` with its first match: files and directories
  // both, by their bare names.  ENOENT when nothing matches or the
  // directory is not there; any other error: the search failed.
  virtual int FindFirst(const char* pattern, WIN32_FIND_DATAA* found,
                        HANDLE* search) = 0;
  // The next match: ENOENT at the end.
  virtual int FindNext(HANDLE search, WIN32_FIND_DATAA* found) = 0;
  // Fills in the times, the size and the read-only bit of a match, where
  // the search left them out (a run needs only names and kinds).
  virtual void CompleteFound(HANDLE search, WIN32_FIND_DATAA* found) = 0;
  virtual void FindClose(HANDLE search) = 0;
  // How many files the search matches in all, for a user to be told; -1
  // where it cannot tell before it ends.
  virtual int64_t Count(HANDLE /*search*/) { return -1; }
};

// The platform's own.
FileSystem& SystemFileSystem();
DirectorySystem& SystemDirectories();
FileSearch& SystemSearch();

// The three seams a run works through.
struct Disk {
  FileSystem* files = &SystemFileSystem();
  DirectorySystem* directories = &SystemDirectories();
  FileSearch* search = &SystemSearch();
};

// Who holds the lock on the directory held as `directory`, where it is
// not another run of plim, as a user may be told ("process 1234 (vim) of
// alice"); "" where it is one, or where the system cannot tell.
std::string LockHolder(FileHandle directory);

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
  HeldFile(HeldFile&& other) noexcept : fs_(other.fs_), file_(other.file_) {
    other.file_ = kNoFile;
  }
  HeldFile& operator=(HeldFile&& other) noexcept {
    if (this != &other) {
      if (file_ != kNoFile)
        static_cast<void>(fs_->Close(file_));
      fs_ = other.fs_;
      file_ = other.file_;
      other.file_ = kNoFile;
    }
    return *this;
  }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  FileHandle get() const { return file_; }
  FileHandle* receive() { return &file_; }
  bool held() const { return file_ != kNoFile; }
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
