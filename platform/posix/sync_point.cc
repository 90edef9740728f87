#include "sync_point.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <sstream>

#include "proc_file.h"

namespace {

// What others may leave unwritten before a sync of the whole file system
// would wait for their data more than for a batch's own: the most bytes a
// batch writes (its copies and its rewrites) and as much again.
constexpr int64_t kManyUnwrittenBytes = 256 << 20;

}  // namespace

SyncWay ChooseSyncWay(int64_t unwritten) {
  return unwritten > kManyUnwrittenBytes ? SyncWay::kEachFile
                                         : SyncWay::kFileSystem;
}

int64_t UnwrittenBytes(const std::string& meminfo) {
  std::istringstream lines(meminfo);
  int64_t total = 0;
  int found = 0;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string key, unit;
    int64_t value = 0;
    if (!(words >> key >> value >> unit) || unit != "kB" || value < 0)
      continue;
    if (key == "Dirty:" || key == "Writeback:") {
      total += value * 1024;
      ++found;
    }
  }
  return found == 2 ? total : -1;
}

int64_t SystemUnwrittenBytes() {
#if defined(__linux__) && !defined(PLIM_PORTABLE_POSIX)
  // A sync point must be made whatever memory there is.
  try {
    std::string text;
    return ReadProcFile("/proc/meminfo", &text) ? UnwrittenBytes(text) : -1;
  } catch (const std::bad_alloc&) {
    return -1;
  }
#else
  return -1;
#endif
}

int SyncPoint(SyncWay way, int directory, uint64_t directoryDevice,
              const std::vector<WrittenFile>& files) {
#if defined(__linux__) && !defined(PLIM_PORTABLE_POSIX)
  if (way == SyncWay::kFileSystem) {
    // A file on another file system (one mounted over a name in the
    // directory) is synced by itself.
    for (const WrittenFile& written : files) {
      if (written.volume != directoryDevice &&
          fdatasync(static_cast<int>(written.file)) != 0)
        return errno;
    }
    return syncfs(directory) == 0 ? 0 : errno;
  }
  // Started together, the writes get their blocks and change their files'
  // sizes in one journal transaction: the first sync commits it, and the
  // ones after it find nothing left to commit.
  for (const WrittenFile& written : files) {
    if (sync_file_range(static_cast<int>(written.file), 0, 0,
                        SYNC_FILE_RANGE_WRITE) != 0)
      return errno;
  }
#else
  (void)way;
  (void)directoryDevice;
#endif
  for (const WrittenFile& written : files) {
    if (fsync(static_cast<int>(written.file)) != 0)
      return errno;
  }
  return fsync(directory) == 0 ? 0 : errno;
}
