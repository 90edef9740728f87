#include "held_file.h"

#include <algorithm>
#include <cerrno>

namespace {

// About what others who work on Windows files allow: long enough for a
// scanner to finish with a file, short enough not to stall a run.
constexpr DWORD kPatienceMs = 2000;

// Whether a failure of a call on `path` is one that goes away when the
// program holding the file lets go.
bool HeldByAnother(const char* path) {
  const DWORD error = GetLastError();
  if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION &&
      error != ERROR_LOCK_VIOLATION)
    return false;
  // Access is denied to a read-only file or a directory for good.
  const DWORD attributes = GetFileAttributesA(path);
  const bool held =
      attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) == 0;
  SetLastError(error);
  return held;
}

}  // namespace

bool RetryWhileHeld(FunctionRef<bool()> call, const char* path) {
  DWORD waited = 0;
  for (DWORD pause = 10;; pause *= 2) {
    if (call())
      return true;
    if (waited >= kPatienceMs || !HeldByAnother(path))
      return false;
    const DWORD wait = std::min(pause, kPatienceMs - waited);
    Sleep(wait);
    waited += wait;
  }
}
