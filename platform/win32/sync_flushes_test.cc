#include "sync_flushes.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Stands in for the system: writes down each flush, as "nocache F" or
// "whole F" (F the handle, 0 the directory), and fails those it is told to.
class RecordedFlushes final : public FlushCalls {
 public:
  bool withoutCache = true;       // whether the system can flush so at all
  FileHandle refusesNoCache = 0;  // a file whose file system cannot
  DWORD directoryError = 0;
  FileHandle failsWhole = 0;  // a file whose flush fails
  std::vector<std::string> made;

  bool FlushWithoutCache(FileHandle file) override {
    made.push_back("nocache " + std::to_string(file));
    return withoutCache && file != refusesNoCache;
  }
  DWORD FlushWhole(FileHandle file) override {
    made.push_back("whole " + std::to_string(file));
    if (file == 0)
      return directoryError;
    return file == failsWhole ? ERROR_WRITE_FAULT : 0;
  }
};

using Made = std::vector<std::string>;

// One wait for the disk a sync point where the system can flush files
// without the cache; every file flushed whole where it cannot, and no
// sync point said to be made where a flush failed.
TEST(SyncFlushesTest, FlushTheCacheOnceOrEachFileWhole) {
  constexpr DWORD kDenied = ERROR_ACCESS_DENIED;
  constexpr DWORD kFault = ERROR_WRITE_FAULT;
  struct Case {
    const char* what;
    bool withoutCache;
    FileHandle refusesNoCache;
    DWORD directoryError;
    FileHandle failsWhole;
    int files;
    DWORD result;
    Made made;
  };
  const Case kCases[] = {
      {"the cache once, through the directory", true, 0, 0, 0, 3, 0,
       {"nocache 1", "nocache 2", "nocache 3", "whole 0"}},
      {"no files: the directory's names", true, 0, 0, 0, 0, 0, {"whole 0"}},
      {"a directory that may not be flushed: through the last file", true, 0,
       kDenied, 0, 2, 0, {"nocache 1", "nocache 2", "whole 0", "whole 2"}},
      {"a system without the call: each file whole", false, 0, 0, 0, 2, 0,
       {"nocache 1", "whole 1", "whole 2", "whole 0"}},
      {"a file system that cannot: each file whole, the first ones too",
       true, 2, 0, 0, 3, 0,
       {"nocache 1", "nocache 2", "whole 1", "whole 2", "whole 3",
        "whole 0"}},
      {"each file whole, the directory refused: nothing more", false, 0,
       kDenied, 0, 1, 0, {"nocache 1", "whole 1", "whole 0"}},
      {"a file's flush failing ends the sync point", false, 0, 0, 1, 2,
       kFault, {"nocache 1", "whole 1"}},
      {"the directory's failing fails it", true, 0, kFault, 0, 1, kFault,
       {"nocache 1", "whole 0"}},
      {"the last file's failing, the directory refused, fails it", true, 0,
       kDenied, 2, 2, kFault,
       {"nocache 1", "nocache 2", "whole 0", "whole 2"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    RecordedFlushes calls;
    calls.withoutCache = c.withoutCache;
    calls.refusesNoCache = c.refusesNoCache;
    calls.directoryError = c.directoryError;
    calls.failsWhole = c.failsWhole;
    std::vector<WrittenFile> files;
    for (int i = 1; i <= c.files; ++i)
      files.push_back(WrittenFile{i, 7});
    EXPECT_EQ(SyncFlushes(calls, 0, files), c.result);
    EXPECT_EQ(calls.made, c.made);
  }
}

}  // namespace
