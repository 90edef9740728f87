// What plim asks of the file system beyond the Win32 and run-time calls it
// uses by their own names: which file a name or a descriptor leads to,
// opening a file without following a link, and the copy that holds a
// file's original while the file is rewritten.  Each platform directory
// implements these; its platform.h includes this header.
#ifndef PLIM_PLATFORM_FILE_INFO_H_
#define PLIM_PLATFORM_FILE_INFO_H_

#include <cstddef>
#include <cstdint>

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

struct FileInfo {
  FileId id;
  bool regular = false;  // a plain file, not a directory, FIFO or device
  // A device (the console, a serial port, the null device; on Windows
  // anything that is not on a disk, pipes too), not a file.
  bool device = false;
  // Windows will not rename another file onto it; POSIX has no such files.
  bool readOnly = false;
  int64_t size = 0;
  int64_t lastWrite = 0;  // in the platform's own unit: only compared
  // What MakeCopy carries over besides the content: POSIX permission bits,
  // owner and group; Windows file attributes.
  uint32_t mode = 0;
  uint32_t owner = 0;
  uint32_t group = 0;
  // For a copy made by MakeCopy: it carries the mark a copy gets only once
  // it is whole.  `copiesMarked`: a whole copy of this file would carry it.
  bool marked = false;
  bool copiesMarked = true;
};

// What opening a name found by the search would open.  Windows drops the
// dots and blanks that end a name's last part (`b.txt.` opens `b.txt`), and
// before Windows 11 takes a reserved device name with any extension
// (`nul.txt`, `con.txt`, `com1.txt`) for the device.  POSIX opens every
// name as it is.
enum class NameOpens { kTheFile, kAnotherFile, kDevice };
NameOpens WhatNameOpens(const char* name);

// Opens an existing file for reading and writing in binary mode, as a
// descriptor of the run-time's low-level I/O (_read, _write, _close),
// without creating it, without following a symbolic link (ELOOP) and
// without waiting for a FIFO or device to become ready.  -1 with errno set
// on failure.
int OpenForUpdate(const char* path);
// The same, for reading only; on Windows also for deleting.
int OpenToRead(const char* path);

// Reads up to `count` bytes at `offset`, leaving the file position where it
// was: the number of bytes read, 0 at the end of the file, -1 with errno
// set on failure.
int ReadAt(int fd, void* buffer, unsigned int count, int64_t offset);

// What the file behind an open descriptor is.  False with errno set on
// failure.
bool GetOpenFileInfo(int fd, FileInfo* info);

// What the file a path leads to is, following links.  False with errno set
// when there is none.
bool GetPathInfo(const char* path, FileInfo* info);

// Sets the last-write time of the file behind an open descriptor, in the
// unit of FileInfo::lastWrite.  False with errno set on failure.
bool SetLastWriteTime(int fd, int64_t lastWrite);

enum class CopyOutcome {
  kMade,
  kNameTaken,  // `temp` exists: nothing was touched
  kFailed,     // errno says why; no copy is left
  kChanged,    // the file changed, or the name leads elsewhere now
  kReopenFailed,  // the file could not be opened again; errno says why
};

// Copies the file open as *file, whose state is `info`, to the new name
// `temp`, created exclusively and never through a link, and leaves the copy
// open for reading in *copy.  The copy gets the file's content, last-write
// time, and (where plim may) owner and group, and last of all the mark of a
// whole copy.  `head` holds the file's first `headSize` bytes, already read.
// POSIX copies from the open file.  Windows' CopyFileA copies by `name` and
// cannot read a file held for writing, so there the file is closed around
// the copy and opened again as *file; kChanged when that is no longer the
// file in `info`, unchanged, or when what is under `temp` is no longer the
// copy (which is then left there, never deleted).  Otherwise nothing is
// left under `temp` on any outcome but kMade; *file is open unless
// kReopenFailed.
CopyOutcome MakeCopy(const char* name, int* file, const FileInfo& info,
                     const char* head, size_t headSize, const char* temp,
                     int* copy);

// Deletes the file open as `fd`, known as `name`.  On Windows the
// descriptor itself is marked for deletion (opened by OpenToRead, it may
// be), so a link put under the name meanwhile is not what goes; POSIX
// removes the name, which never touches what a link leads to.  False with
// errno set on failure.
bool DeleteOpenFile(int fd, const char* name);

// Copies the first `size` bytes of `from` over the first `size` bytes of
// `to`.  False with errno set on failure.
bool CopyRange(int from, int to, int64_t size);

#endif  // PLIM_PLATFORM_FILE_INFO_H_
