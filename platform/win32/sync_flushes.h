// How a sync point flushes its files on Windows, through calls a test can
// stand in for.
#ifndef PLIM_PLATFORM_WIN32_SYNC_FLUSHES_H_
#define PLIM_PLATFORM_WIN32_SYNC_FLUSHES_H_

#include <vector>

#include "platform.h"
#include "platform/file_system.h"

class FlushCalls {
 public:
  virtual ~FlushCalls() = default;
  // Writes a file's data and metadata without the storage's own cache
  // being flushed; false where the system or the file system cannot.
  virtual bool FlushWithoutCache(FileHandle file) = 0;
  // Writes a file and then flushes the storage's cache: 0, or the code
  // GetLastError gives.
  virtual DWORD FlushWhole(FileHandle file) = 0;
};

// Each file is written without the cache being flushed, and then that
// cache once, through the directory (which also writes its names) or,
// where the directory may not be flushed, through the last file: one wait
// for the disk for the whole sync point.  Where a file cannot be written
// so, every file is flushed whole.  0, or the code of the flush that
// failed.
DWORD SyncFlushes(FlushCalls& calls, FileHandle directory,
                  const std::vector<WrittenFile>& files);

#endif  // PLIM_PLATFORM_WIN32_SYNC_FLUSHES_H_
