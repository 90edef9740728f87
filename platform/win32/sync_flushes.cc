#include "sync_flushes.h"

DWORD SyncFlushes(FlushCalls& calls, FileHandle directory,
                  const std::vector<WrittenFile>& files) {
  bool each = false;
  for (size_t i = 0; !each && i < files.size(); ++i)
    each = !calls.FlushWithoutCache(files[i].file);
  if (each) {
    for (const WrittenFile& written : files) {
      if (const DWORD error = calls.FlushWhole(written.file))
        return error;
    }
  }
  const DWORD error = calls.FlushWhole(directory);
  if (error != ERROR_ACCESS_DENIED)
    return error;
  return each || files.empty() ? 0 : calls.FlushWhole(files.back().file);
}
