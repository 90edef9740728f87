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
#include <memory>
#include <new>

#include "full_io.h"
#include "platform/chunk_size.h"

namespace {

// Copies bytes [from `*copied`, `size`) of `in` to the same offsets of
// `out` through our own memory.
int CopyByReadWrite(int in, int out, off_t size, off_t* copied) {
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kChunkSize]);
  if (!buffer)
    return ENOMEM;
  while (*copied < size) {
    const size_t wanted =
        static_cast<size_t>(std::min<off_t>(size - *copied, kChunkSize));
    size_t got = 0;
    if (int error = ReadFully(in, buffer.get(), wanted, *copied, &got))
      return error;
    if (got == 0)
      return 0;
    if (int error = WriteFully(out, buffer.get(), got, *copied))
      return error;
    *copied += static_cast<off_t>(got);
  }
  return 0;
}

#if defined(__linux__) && !defined(PLIM_PORTABLE_POSIX)
enum class Copied { kAll, kUnsupported, kFailed };

// Repeats `call`, one in-kernel copy of at most the bytes it is given,
// until `size` bytes are copied or the source ends.  kUnsupported: its very
// first call failed with one of the errors by which the file systems say
// they cannot copy this way.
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
#endif

// Copies the first `size` bytes of `in` to the same offsets of `out`, and
// counts them in `copied`; fewer when `in` ends first.  Copies in the
// kernel where it can, so the data never passes through our memory and a
// copy-on-write file system shares the blocks; falls back step by step
// when the file systems cannot.
int CopyContent(int in, int out, off_t size, off_t* copied) {
  *copied = 0;
#if defined(__linux__) && !defined(PLIM_PORTABLE_POSIX)
  off_t inOffset = 0, outOffset = 0;
  int error = 0;
  Copied result = RepeatCopy(
      [&](size_t n) {
        return copy_file_range(in, &inOffset, out, &outOffset, n, 0);
      },
      {EXDEV, ENOSYS, EINVAL, EOPNOTSUPP, EPERM}, size, copied, &error);
  if (result == Copied::kUnsupported) {
    // sendfile writes at `out`'s position, which is where it got to.
    if (lseek(out, *copied, SEEK_SET) != *copied)
      return errno;
    off_t offset = *copied;
    result = RepeatCopy([&](size_t n) { return sendfile(out, in, &offset, n); },
                        {EINVAL, ENOSYS}, size, copied, &error);
  }
  if (result != Copied::kUnsupported)
    return result == Copied::kAll ? 0 : error;
#endif
  return CopyByReadWrite(in, out, size, copied);
}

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

// How much later than the last-write time a whole copy's access time is:
// a day, so that every file system keeps it later, FAT's access dates too.
constexpr time_t kMarkSeconds = 24 * 60 * 60;

// Fills the new copy `out` of the file open as `in`, created with the
// file's permission bits.  The mark of a whole copy comes last, in the
// call that gives it the file's last-write time: an access time later
// than that.  A copy cut short by a kill was last written after it was
// created, and read, if at all, after that: its access time is no later
// than its last-write time unless someone read it since, and then it is
// kept, never deleted.
int FillCopy(int in, const FileInfo& info, const char* head, size_t headSize,
             int out, bool* changed) {
  // Before any data goes in, so the owner of a file can always read its
  // original; only root may give a file away, and where even root may not
  // (a network file system), the copy is still a copy.
  static const uid_t user = geteuid();
  static const gid_t group = getegid();
  const NativeFileInfo& native = info.native;
  const bool givenAway = user == 0 && (native.owner != user ||
                                       native.group != group);
  if (givenAway && fchown(out, static_cast<uid_t>(native.owner),
                          static_cast<gid_t>(native.group)) != 0) {
    // Not even root may: the backup is root's, and still a backup.
  }
  // Bits the mask took, and set-id bits, which a change of owner clears.
  const mode_t mode = static_cast<mode_t>(native.mode);
  if (((mode & CreationMask()) != 0 ||
       (givenAway && (mode & (S_ISUID | S_ISGID)) != 0)) &&
      fchmod(out, mode) != 0)
    return errno;
  if (static_cast<int64_t>(headSize) == info.size) {
    // A small file is in memory already: one write beats a copy call.
    if (int error = WriteFully(out, head, headSize, 0))
      return error;
  } else {
    off_t copied = 0;
    if (int error =
            CopyContent(in, out, static_cast<off_t>(info.size), &copied))
      return error;
    if (copied != info.size) {
      *changed = true;  // it was cut meanwhile
      return 0;
    }
  }
  FileTime mark = info.lastWrite;
  mark.seconds = mark.seconds <= std::numeric_limits<int64_t>::max() -
                                     kMarkSeconds
                     ? mark.seconds + kMarkSeconds
                     : mark.seconds;
  return SetTimes(out, mark, info.lastWrite);
}

}  // namespace

namespace {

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

int SetTimes(int fd, const FileTime& access, const FileTime& write) {
  timespec times[2] = {};
  if (!ToTimespec(access, &times[0]) || !ToTimespec(write, &times[1]))
    return EOVERFLOW;
  return futimens(fd, times) == 0 ? 0 : errno;
}

int SetWriteTime(int fd, const FileTime& time) {
  timespec times[2] = {};
  times[0].tv_nsec = UTIME_OMIT;
  if (!ToTimespec(time, &times[1]))
    return EOVERFLOW;
  return futimens(fd, times) == 0 ? 0 : errno;
}

CopyOutcome MakeCopyOf(int file, const FileInfo& info, const char* head,
                       size_t headSize, const char* temp, int* copy,
                       int* error) {
  // O_EXCL with O_CREAT refuses any name that exists, a link of that name,
  // dangling or not, included.  O_NONBLOCK: the copy is a regular file,
  // which ignores it; it is there so a FIFO cannot hold us up.
  int out = open(temp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK |
                           O_NOCTTY | O_CLOEXEC,
                 static_cast<mode_t>(info.native.mode & 07777));
  if (out < 0) {
    *error = errno;
    return errno == EEXIST ? CopyOutcome::kNameTaken : CopyOutcome::kFailed;
  }
  bool changed = false;
  *error = FillCopy(file, info, head, headSize, out, &changed);
  if (*error == 0 && !changed) {
    *copy = out;
    return CopyOutcome::kMade;
  }
  // Discarded: its close has nothing left to lose.
  static_cast<void>(close(out));
  static_cast<void>(unlink(temp));
  return changed ? CopyOutcome::kChanged : CopyOutcome::kFailed;
}

int CopyRangeOf(int from, int to, int64_t size) {
  off_t copied = 0;
  if (int error = CopyContent(from, to, static_cast<off_t>(size), &copied))
    return error;
  return copied == size ? 0 : EIO;  // the copy lost its end
}
