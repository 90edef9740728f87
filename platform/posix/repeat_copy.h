// The loop around an in-kernel copy, which may copy fewer bytes than
// asked, be interrupted, or fail at its first call where the file systems
// cannot copy that way.
#ifndef PLIM_PLATFORM_POSIX_REPEAT_COPY_H_
#define PLIM_PLATFORM_POSIX_REPEAT_COPY_H_

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <initializer_list>

enum class Copied { kAll, kUnsupported, kFailed };

// Repeats `call`, one in-kernel copy of at most the bytes it is given,
// which moves its own offsets on, until `size` bytes are copied or the
// source ends, counting them in `*copied`.  kUnsupported: its very first
// call failed with one of the `unsupported` errors, by which the file
// systems say they cannot copy this way, and nothing was copied; kFailed:
// any other failure, its error in `*error`.
template <typename Call>
Copied RepeatCopy(Call call, std::initializer_list<int> unsupported,
                  off_t size, off_t* copied, int* error) {
  constexpr off_t kStep = 1 << 30;
  const off_t start = *copied;
  while (*copied < size) {
    ssize_t n = call(static_cast<size_t>(std::min(size - *copied, kStep)));
    if (n > 0) {
      *copied += n;
      continue;
    }
    if (n == 0)
      break;
    if (errno == EINTR)
      continue;
    *error = errno;
    bool cannot = *copied == start &&
                  std::find(unsupported.begin(), unsupported.end(), errno) !=
                      unsupported.end();
    return cannot ? Copied::kUnsupported : Copied::kFailed;
  }
  return Copied::kAll;
}

#endif  // PLIM_PLATFORM_POSIX_REPEAT_COPY_H_
