// The times of a stat result.  Linux keeps them to the nanosecond in
// st_atim, st_mtim and st_ctim, as POSIX.1-2008 names them; not every
// system does (macOS calls them st_atimespec and so on), and every POSIX
// system has the whole seconds in st_atime, st_mtime and st_ctime.  Builds
// with PLIM_PORTABLE_POSIX take the seconds on Linux too, so that the code
// a port starts from is built and tested here.
#ifndef PLIM_PLATFORM_POSIX_STAT_TIME_H_
#define PLIM_PLATFORM_POSIX_STAT_TIME_H_

#include <sys/stat.h>
#include <time.h>

#if defined(__linux__) && !defined(PLIM_PORTABLE_POSIX)

constexpr bool kStatTimesHaveNanoseconds = true;

inline timespec AccessTime(const struct stat& st) { return st.st_atim; }
inline timespec WriteTime(const struct stat& st) { return st.st_mtim; }
inline timespec ChangeTime(const struct stat& st) { return st.st_ctim; }

#else

constexpr bool kStatTimesHaveNanoseconds = false;

inline timespec WholeSeconds(time_t seconds) {
  timespec time = {};
  time.tv_sec = seconds;
  return time;
}

inline timespec AccessTime(const struct stat& st) {
  return WholeSeconds(st.st_atime);
}
inline timespec WriteTime(const struct stat& st) {
  return WholeSeconds(st.st_mtime);
}
inline timespec ChangeTime(const struct stat& st) {
  return WholeSeconds(st.st_ctime);
}

#endif

#endif  // PLIM_PLATFORM_POSIX_STAT_TIME_H_
