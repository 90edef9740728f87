// What the tests that interrupt plim share: texts of more than one chunk,
// and waiting for plim to have done something.
#ifndef PLIM_TESTS_INTERRUPTS_H_
#define PLIM_TESTS_INTERRUPTS_H_

#include <cstdint>
#include <filesystem>
#include <string>

#include "plim_run.h"

// 32 MiB of lines with blanks to squeeze from their very first bytes, and
// what plim makes of them.
struct BigText {
  std::string text;
  std::string compacted;
};

const BigText& Big();

// A text of several chunks, with blanks to squeeze from its first bytes:
// the run rewrites it in more than one write.
std::string SeveralChunks();

// What happens in a directory, as the kernel tells it (inotify): a test
// waits for plim to have done something without looking again and again.
// Watches from construction on.
class DirectoryEvents {
 public:
  explicit DirectoryEvents(const std::filesystem::path& dir);
  ~DirectoryEvents();
  DirectoryEvents(const DirectoryEvents&) = delete;
  DirectoryEvents& operator=(const DirectoryEvents&) = delete;

  // Waits until an entry whose name ends in `suffix` is moved in (the
  // rename that makes a backup, IN_MOVED_TO) or written (IN_MODIFY), as
  // `mask` says; false when none has come within a minute.
  bool WaitFor(uint32_t mask, const std::string& suffix);

 private:
  int fd_ = -1;
};

// Waits for plim to end; one still running a minute on is killed
// (SIGKILL), so that a plim that never ends fails the test instead of
// hanging it.
Outcome WaitOrKill(PlimProcess* plim);

// Whether plim's temporary copy of a file is in `dir`.
bool HasTemporaryCopy(const std::filesystem::path& dir);

// The first `size` bytes of `file`, fewer when it is shorter.
std::string Head(const std::filesystem::path& file, size_t size);

#endif  // PLIM_TESTS_INTERRUPTS_H_
