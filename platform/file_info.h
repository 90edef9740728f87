// What plim asks of the file system beyond the Win32 and run-time calls it
// uses by their own names: which file a name or an open stream leads to, and
// opening a file to rewrite it in place.  Each platform directory implements
// these; its platform.h includes this header.
#ifndef PLIM_PLATFORM_FILE_INFO_H_
#define PLIM_PLATFORM_FILE_INFO_H_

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
  // Windows will not rename another file onto it; POSIX has no such files.
  bool readOnly = false;
  int64_t size = 0;
  int64_t lastWrite = 0;  // in the platform's own unit: only compared
};

// Opens an existing file for reading and writing in binary mode, as a
// descriptor of the run-time's low-level I/O (_read, _write, _close),
// without creating it and without waiting for a FIFO or device to become
// ready.  -1 with errno set on failure.
int OpenForUpdate(const char* path);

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

#endif  // PLIM_PLATFORM_FILE_INFO_H_
