// What a POSIX copy carries over from its file besides the content, and
// its mark: an access time later than its last-write time, which a copy
// gets last of all, once it is whole.
#ifndef PLIM_PLATFORM_POSIX_NATIVE_FILE_INFO_H_
#define PLIM_PLATFORM_POSIX_NATIVE_FILE_INFO_H_

#include <cstdint>

struct NativeFileInfo {
  uint32_t mode = 0;  // the permission bits, set-id and sticky bits
  uint32_t owner = 0;
  uint32_t group = 0;
  int64_t accessSeconds = 0;  // the last access, as FileTime counts
  uint32_t accessNanoseconds = 0;
};

#endif  // PLIM_PLATFORM_POSIX_NATIVE_FILE_INFO_H_
