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
  // Every file's writes started at once, then the files synced by a few
  // threads side by side, then the directory: a wait for the batch's own
  // data alone.  A sync that finds its journal commit done asks the disk
  // for a flush of its own; many in flight together share a commit, and
  // the block layer runs the flushes asked for meanwhile as one.
  kEachFile,
};

// How many files of a batch are synced side by side at most, each by a
// thread of its own (the caller's among them).  A sync mostly waits for
// the disk, so more of them than processors cost little: syncing 4,096
// fresh files on ext4 asked for about 270 flushes with 32 of them, 100 with
// 128, and no fewer with 256.
constexpr int kSyncStreams = 128;

// The way for a batch while the system holds `unwritten` bytes of files
// in memory that are not on a disk yet (-1: unknown).
SyncWay ChooseSyncWay(int64_t unwritten);

// The bytes /proc/meminfo's text says are not written yet (its "Dirty"
// and "Writeback"); -1 where it does not say.
int64_t UnwrittenBytes(const std::string& meminfo);

// The same, of this system now; -1 where it does not tell.
int64_t SystemUnwrittenBytes();

// The system calls a sync point makes, each 0 or an error number: the
// system's own, or a test's that records them.  They may be called from
// several threads at once.
class SyncCalls {
 public:
  virtual ~SyncCalls() = default;
  // Syncs the whole file system `directory` lies on.
  virtual int SyncFileSystem(int directory) = 0;
  // Starts the writes of what `file` holds in memory, without waiting.
  virtual int StartWrites(int file) = 0;
  // Puts `file`'s data, without its times, on the disk.
  virtual int SyncData(int file) = 0;
  // Puts `file` (or a directory) whole on the disk.
  virtual int SyncFile(int file) = 0;
};

// The system's calls.  Outside Linux there is no sync of a whole file
// system: kFileSystemSyncs is false, and the way is always kEachFile.
SyncCalls& SystemSyncCalls();
extern const bool kFileSystemSyncs;

// FileSystem::Sync for the directory open as `directory`, on the device
// `directoryDevice`, the way `way` says; files on another file system are
// synced each, whatever the way.  0, or the error number of a failure.
int SyncPoint(SyncWay way, int directory, uint64_t directoryDevice,
              const std::vector<WrittenFile>& files,
              SyncCalls& calls = SystemSyncCalls());

#endif  // PLIM_PLATFORM_POSIX_SYNC_POINT_H_
