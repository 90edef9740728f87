#include "copy_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#if defined(__linux__) && !defined(PLIM_PORTABLE_POSIX)
#include <sys/sendfile.h>
#endif

#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <limits>

#include "repeat_copy.h"

namespace {

// The process's file mode creation mask, read once: a copy is created
// with its file's permission bits, which the mask may narrow.
mode_t CreationMask() {
  static const mode_t mask = [] {
    const mode_t old = umask(0);
    umask(old);
    return old;
  }();
  return mask;
}

// Gives the new copy `out` what it keeps of its file besides the content:
// its owner and group where plim may give them, and its permission bits.
// Only root may give a file away; any user may give a file of its own to
// a group it belongs to.  Where the group cannot be kept (and where not
// even root may give the file away, as on a network file system that
// maps root to nobody), the group's bits go: the copy's own group, or
// the members of the file's group by way of the others, must not read
// what they could not read before.
int KeepOwnerAndMode(const FileInfo& info, int out) {
  static const uid_t user = geteuid();
  static const gid_t group = getegid();
  const NativeFileInfo& native = info.native;
  mode_t mode = static_cast<mode_t>(native.mode);
  bool chowned = false;
  bool groupKept = native.group == group;
  if (user == 0 && (native.owner != user || native.group != group)) {
    chowned = fchown(out, static_cast<uid_t>(native.owner),
                     static_cast<gid_t>(native.group)) == 0;
    groupKept = chowned;
  } else if (!groupKept) {
    chowned = fchown(out, static_cast<uid_t>(-1),
                     static_cast<gid_t>(native.group)) == 0;
    groupKept = chowned;
  }
  if (!groupKept)
    mode &= ~static_cast<mode_t>(S_IRWXG | S_ISGID);
  // Bits the mask took, the group's bits the copy was created without,
  // and set-id bits, which a change of owner clears.
  const bool clearedSetId = chowned && (mode & (S_ISUID | S_ISGID)) != 0;
  const bool createdWithout = native.group != group && (mode & S_IRWXG) != 0;
  if (((mode & CreationMask()) != 0 || clearedSetId || createdWithout) &&
      fchmod(out, mode) != 0)
    return errno;
  return 0;
}

// A file time as a timespec; false when this build's time_t cannot hold it
// (a time_t of 32 bits).
bool ToTimespec(const FileTime& time, timespec* out) {
  if (time.seconds > std::numeric_limits<time_t>::max() ||
      time.seconds < std::numeric_limits<time_t>::min())
    return false;
  out->tv_sec = static_cast<time_t>(time.seconds);
  out->tv_nsec = static_cast<long>(time.nanoseconds);
  return true;
}

}  // namespace

int SetWriteTime(int fd, const FileTime& time) {
  timespec times[2] = {};
  times[0].tv_nsec = UTIME_OMIT;
  if (!ToTimespec(time, &times[1]))
    return EOVERFLOW;
  return futimens(fd, times) == 0 ? 0 : errno;
}

int CreateCopyOf(const FileInfo& info, const char* name, int* copy) {
  // O_EXCL with O_CREAT refuses any name that exists, a link of that name,
  // dangling or not, included.  O_NONBLOCK: the copy is a regular file,
  // which ignores it; it is there so a FIFO cannot hold us up.  A copy
  // that is to change its group is created without the group's bits, so
  // that nobody in the group it is created with may open it meanwhile.
  static const gid_t group = getegid();
  mode_t mode = static_cast<mode_t>(info.native.mode & 07777);
  if (info.native.group != group)
    mode &= ~static_cast<mode_t>(S_IRWXG);
  int out = open(name,
                 O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK |
                     O_NOCTTY | O_CLOEXEC,
                 mode);
  if (out < 0)
    return errno;
  if (int error = KeepOwnerAndMode(info, out)) {
    // Discarded: its close has nothing left to lose.
    static_cast<void>(close(out));
    static_cast<void>(unlink(name));
    return error;
  }
  *copy = out;
  return 0;
}

int CopyRangeOf(int from, int to, int64_t start, int64_t size) {
#if defined(__linux__) && !defined(PLIM_PORTABLE_POSIX)
  off_t copied = 0;
  off_t inOffset = static_cast<off_t>(start);
  off_t outOffset = static_cast<off_t>(start);
  int error = 0;
  Copied result = RepeatCopy(
      [&](size_t n) {
        return copy_file_range(from, &inOffset, to, &outOffset, n, 0);
      },
      {EXDEV, ENOSYS, EINVAL, EOPNOTSUPP, EPERM}, size, &copied, &error);
  if (result == Copied::kUnsupported) {
    // sendfile writes at `to`'s position.
    if (lseek(to, static_cast<off_t>(start), SEEK_SET) < 0)
      return errno;
    off_t offset = static_cast<off_t>(start);
    result =
        RepeatCopy([&](size_t n) { return sendfile(to, from, &offset, n); },
                   {EINVAL, ENOSYS}, size, &copied, &error);
  }
  if (result == Copied::kUnsupported)
    return EOPNOTSUPP;
  if (result == Copied::kFailed)
    return error;
  return copied == size ? 0 : EIO;  // the source lost its end
#else
  static_cast<void>(from);
  static_cast<void>(to);
  static_cast<void>(start);
  static_cast<void>(size);
  return EOPNOTSUPP;
#endif
}
