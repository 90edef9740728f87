/*
 * Converts FILETIME ticks into local-time ticks and into a UTC SYSTEMTIME using the C library's
 * reentrant time calls. Both reduce the ticks to whole Unix seconds for the library, so the
 * fraction survives only in the added offset or in the milliseconds.
 */
#include <time.h>

#include "platform.h"

namespace {

constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kUnixEpochSeconds = 11644473600;  // 1601-01-01 to 1970-01-01

int64_t Ticks(const FILETIME& t) {
  return static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) |
                              t.dwLowDateTime);
}

FILETIME FromTicks(int64_t ticks) {
  uint64_t u = static_cast<uint64_t>(ticks);
  return FILETIME{static_cast<DWORD>(u), static_cast<DWORD>(u >> 32)};
}

}  // namespace

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, FILETIME* localTime) {
  int64_t ticks = Ticks(*fileTime);
  // localtime_r sees whole seconds only; its offset is added to the full ticks, so a tm_gmtoff of
  // 3600 adds 36,000,000,000 ticks and the fraction is kept.
  time_t seconds = static_cast<time_t>(ticks / kTicksPerSecond - kUnixEpochSeconds);
  struct tm local;
  if (localtime_r(&seconds, &local) == nullptr)
    return FALSE;
  *localTime = FromTicks(ticks + static_cast<int64_t>(local.tm_gmtoff) * kTicksPerSecond);
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime) {
  int64_t ticks = Ticks(*fileTime);
  if (ticks < 0)
    return FALSE;
  time_t seconds = static_cast<time_t>(ticks / kTicksPerSecond - kUnixEpochSeconds);
  struct tm utc;
  if (gmtime_r(&seconds, &utc) == nullptr)
    return FALSE;
  systemTime->wYear = static_cast<WORD>(utc.tm_year + 1900);
  systemTime->wMonth = static_cast<WORD>(utc.tm_mon + 1);
  systemTime->wDayOfWeek = static_cast<WORD>(utc.tm_wday);
  systemTime->wDay = static_cast<WORD>(utc.tm_mday);
  systemTime->wHour = static_cast<WORD>(utc.tm_hour);
  systemTime->wMinute = static_cast<WORD>(utc.tm_min);
  systemTime->wSecond = static_cast<WORD>(utc.tm_sec);
  // The ticks past the whole second, divided by 10,000: 12,345,678 ticks leaves 2,345,678, which
  // gives 234.
  systemTime->wMilliseconds =
      static_cast<WORD>(ticks % kTicksPerSecond / 10000);
  return TRUE;
}
