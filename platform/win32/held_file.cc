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

template <typename Call>
BOOL Retrying(const Call& call, const char* path) {
  DWORD waited = 0;
  for (DWORD pause = 10;; pause *= 2) {
    if (call())
      return TRUE;
    if (waited >= kPatienceMs || !HeldByAnother(path))
      return FALSE;
    const DWORD wait = std::min(pause, kPatienceMs - waited);
    Sleep(wait);
    waited += wait;
  }
}

}  // namespace

BOOL MoveFileExRetrying(const char* existingFileName, const char* newFileName,
                        DWORD flags) {
  return Retrying(
      [&] { return MoveFileExA(existingFileName, newFileName, flags) != 0; },
      newFileName);
}

int OpenForUpdateRetrying(const char* path) {
  int fd = -1;
  Retrying(
      [&] {
        fd = OpenForUpdate(path);
        // Only a refusal (EACCES) may be the holder's; a link is for good.
        return fd >= 0 || errno != EACCES;
      },
      path);
  return fd;
}
