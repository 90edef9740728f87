// What a POSIX copy carries over from its file besides the content, and
// its mark: the permission bits.  A copy is created readable by its owner
// only and gets the file's own bits last of all.
#ifndef PLIM_PLATFORM_POSIX_NATIVE_FILE_INFO_H_
#define PLIM_PLATFORM_POSIX_NATIVE_FILE_INFO_H_

#include <cstdint>

struct NativeFileInfo {
  uint32_t mode = 0;  // the permission bits, set-id and sticky bits
  uint32_t owner = 0;
  uint32_t group = 0;
};

#endif  // PLIM_PLATFORM_POSIX_NATIVE_FILE_INFO_H_
