// A sync point over a batch's files and their directory (FileSystem::Sync),
// and the choice of how to make it.
#ifndef PLIM_PLATFORM_POSIX_SYNC_POINT_H_
#define PLIM_PLATFORM_POSIX_SYNC_POINT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "file_system.h"

// How to make a sync point durable.
enum class SyncWay {
  // One sync of the directory's file system (Linux's syncfs): one journal
  // commit for the whole batch, but it also waits for whatever other
  // programs left in memory on that file system.
  kFileSystem,
  // Every file's writes started at once, then each file synced, then the
  // directory: a wait for the batch's own data alone, at the price of a
  // flush of the disk's cache per file.
  kEachFile,
};

// The way for a batch while the system holds `unwritten` bytes of files
// in memory that are not on a disk yet (-1: unknown).
SyncWay ChooseSyncWay(int64_t unwritten);

// The bytes /proc/meminfo's text says are not written yet (its "Dirty"
// and "Writeback"); -1 where it does not say.
int64_t UnwrittenBytes(const std::string& meminfo);

// The same, of this system now; -1 where it does not tell.
int64_t SystemUnwrittenBytes();

// FileSystem::Sync for the directory open as `directory`, on the device
// `directoryDevice`, the way `way` says; files on another file system are
// synced each, whatever the way.  0, or the error number of the first
// failure.
int SyncPoint(SyncWay way, int directory, uint64_t directoryDevice,
              const std::vector<WrittenFile>& files);

#endif  // PLIM_PLATFORM_POSIX_SYNC_POINT_H_
