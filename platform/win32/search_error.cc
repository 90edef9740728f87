#include <cerrno>

#include "platform.h"

bool SearchFailed(bool first) {
  const DWORD error = GetLastError();
  // Only this ends the matches; anything else cut the search short (a
  // directory without access, a network share that went away).
  if (error == ERROR_NO_MORE_FILES)
    return false;
  // At the first step, these say that nothing matches the wildcard.
  if (first && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND))
    return false;
  LastErrorToErrno();
  return true;
}
