#include "sync_point.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <new>
#include <sstream>
#include <system_error>
#include <thread>

#include "proc_file.h"

namespace {

// What others may leave unwritten before a sync of the whole file system
// would wait for their data more than for a batch's own: the most bytes a
// batch writes (its copies and its rewrites) and as much again.
constexpr int64_t kManyUnwrittenBytes = 256 << 20;

class SystemCalls final : public SyncCalls {
 public:
  int SyncFileSystem(int directory) override {
#if defined(__linux__) && !defined(PLIM_PORTABLE_POSIX)
    return syncfs(directory) == 0 ? 0 : errno;
#else
    (void)directory;
    return ENOSYS;
#endif
  }

  int StartWrites(int file) override {
#if defined(__linux__) && !defined(PLIM_PORTABLE_POSIX)
    return sync_file_range(file, 0, 0, SYNC_FILE_RANGE_WRITE) == 0 ? 0 : errno;
#else
    (void)file;
    return 0;  // the sync that follows starts them
#endif
  }

  int SyncData(int file) override { return fdatasync(file) == 0 ? 0 : errno; }

  int SyncFile(int file) override { return fsync(file) == 0 ? 0 : errno; }
};

// Syncs each of `files` with up to kSyncStreams threads side by side, the
// caller's among them; with fewer where no more can be started.  0, or the
// error number of a failure.
int SyncEach(const std::vector<WrittenFile>& files, SyncCalls& calls) {
  std::atomic<size_t> next{0};
  std::atomic<int> failure{0};
  auto stream = [&] {
    for (size_t i; failure.load() == 0 && (i = next++) < files.size();) {
      const int error = calls.SyncFile(static_cast<int>(files[i].file));
      int none = 0;
      if (error != 0)
        failure.compare_exchange_strong(none, error);
    }
  };
  const size_t helpers =
      std::min(files.size(), static_cast<size_t>(kSyncStreams)) -
      (files.empty() ? 0 : 1);
  std::thread threads[kSyncStreams - 1];
  size_t started = 0;
  // An interrupt goes to the run's own thread, never to a helper.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  try {
    for (; started < helpers; ++started)
      threads[started] = std::thread(stream);
  } catch (const std::system_error&) {  // the caller does the rest
  } catch (const std::bad_alloc&) {
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  stream();
  for (size_t i = 0; i < started; ++i)
    threads[i].join();
  return failure.load();
}

}  // namespace

#if defined(__linux__) && !defined(PLIM_PORTABLE_POSIX)
const bool kFileSystemSyncs = true;
#else
const bool kFileSystemSyncs = false;
#endif

SyncCalls& SystemSyncCalls() {
  static SystemCalls calls;
  return calls;
}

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
  if (!kFileSystemSyncs)
    return -1;
  // A sync point must be made whatever memory there is.
  try {
    std::string text;
    return ReadProcFile("/proc/meminfo", &text) ? UnwrittenBytes(text) : -1;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

int SyncPoint(SyncWay way, int directory, uint64_t directoryDevice,
              const std::vector<WrittenFile>& files, SyncCalls& calls) {
  if (way == SyncWay::kFileSystem) {
    // A file on another file system (one mounted over a name in the
    // directory) is synced by itself.
    for (const WrittenFile& written : files) {
      if (written.volume != directoryDevice) {
        if (const int error = calls.SyncData(static_cast<int>(written.file)))
          return error;
      }
    }
    return calls.SyncFileSystem(directory);
  }
  // Started together, the writes get their blocks and change their files'
  // sizes in one journal transaction, which the first sync commits.
  for (const WrittenFile& written : files) {
    if (const int error = calls.StartWrites(static_cast<int>(written.file)))
      return error;
  }
  if (const int error = SyncEach(files, calls))
    return error;
  return calls.SyncFile(directory);
}
