// The Win32 types of a file search's record, which the file system's
// search hands out.
#ifndef PLIM_PLATFORM_WIN32_FIND_DATA_H_
#define PLIM_PLATFORM_WIN32_FIND_DATA_H_

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#endif  // PLIM_PLATFORM_WIN32_FIND_DATA_H_
