// What a Windows copy carries over from its file besides the content, and
// its mark: a creation time later than its last-write time.
#ifndef PLIM_PLATFORM_WIN32_NATIVE_FILE_INFO_H_
#define PLIM_PLATFORM_WIN32_NATIVE_FILE_INFO_H_

#include <cstdint>

struct NativeFileInfo {
  uint32_t attributes = 0;
  uint64_t creation = 0;   // 100-nanosecond ticks since 1601
  uint64_t lastWrite = 0;  // the same, as FileInfo::lastWrite holds it
};

#endif  // PLIM_PLATFORM_WIN32_NATIVE_FILE_INFO_H_
