#include <stdio.h>

#include <cerrno>

#include "held_file.h"
#include "platform.h"

BOOL MoveFileExA(const char* existingFileName, const char* newFileName,
                 DWORD flags) {
  // rename() always replaces; plim only ever asks for that.
  if ((flags & MOVEFILE_REPLACE_EXISTING) == 0) {
    errno = EINVAL;
    return FALSE;
  }
  return rename(existingFileName, newFileName) == 0 ? TRUE : FALSE;
}

// Nothing holds a file so on POSIX: a rename or open never waits for
// another program.
BOOL MoveFileExRetrying(const char* existingFileName, const char* newFileName,
                        DWORD flags) {
  return MoveFileExA(existingFileName, newFileName, flags);
}

int OpenForUpdateRetrying(const char* path) { return OpenForUpdate(path); }
