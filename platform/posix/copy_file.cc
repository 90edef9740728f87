#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__) && !defined(PLIM_PORTABLE_POSIX)
#include <sys/sendfile.h>
#endif

#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <memory>
#include <new>

#include "platform.h"
#include "platform/chunk_size.h"
#include "platform/full_io.h"

namespace {

// Copies bytes [from `*copied`, `size`) of `in` to the same offsets of
// `out` through our own memory.
bool CopyByReadWrite(int in, int out, off_t size, off_t* copied) {
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kChunkSize]);
  if (!buffer) {
    errno = ENOMEM;
    return false;
  }
  while (*copied < size) {
    const size_t wanted =
        static_cast<size_t>(std::min<off_t>(size - *copied, kChunkSize));
    const int64_t n = ReadFully(in, buffer.get(), wanted, *copied);
    if (n <= 0)
      return n == 0;
    if (_lseeki64(out, *copied, SEEK_SET) != *copied ||
        !WriteFully(out, buffer.get(), static_cast<size_t>(n)))
      return false;
    *copied += n;
  }
  return true;
}

#if defined(__linux__) && !defined(PLIM_PORTABLE_POSIX)
enum class Copied { kAll, kUnsupported, kFailed };

// Repeats `call`, one in-kernel copy of at most the bytes it is given,
// until `size` bytes are copied or the source ends.  kUnsupported: its very
// first call failed with one of the errors by which the file systems say
// they cannot copy this way.
template <typename Call>
Copied RepeatCopy(Call call, std::initializer_list<int> unsupported,
                  off_t size, off_t* copied) {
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
    bool cannot = *copied == start &&
                  std::find(unsupported.begin(), unsupported.end(), errno) !=
                      unsupported.end();
    return cannot ? Copied::kUnsupported : Copied::kFailed;
  }
  return Copied::kAll;
}
#endif

// Copies the first `size` bytes of `in` to the same offsets of `out`,
// without moving `in`'s file position, and counts them in `copied`; fewer
// when `in` ends first.  Copies in the kernel where it can, so the data
// never passes through our memory and a copy-on-write file system shares
// the blocks; falls back step by step when the file systems cannot.
bool CopyContent(int in, int out, off_t size, off_t* copied) {
  *copied = 0;
#if defined(__linux__) && !defined(PLIM_PORTABLE_POSIX)
  off_t inOffset = 0, outOffset = 0;
  Copied result = RepeatCopy(
      [&](size_t n) {
        return copy_file_range(in, &inOffset, out, &outOffset, n, 0);
      },
      {EXDEV, ENOSYS, EINVAL, EOPNOTSUPP, EPERM}, size, copied);
  if (result == Copied::kUnsupported) {
    // sendfile writes at `out`'s position, which is where it got to.
    if (_lseeki64(out, *copied, SEEK_SET) != *copied)
      return false;
    off_t offset = *copied;
    result = RepeatCopy([&](size_t n) { return sendfile(out, in, &offset, n); },
                        {EINVAL, ENOSYS}, size, copied);
  }
  if (result != Copied::kUnsupported)
    return result == Copied::kAll;
#endif
  return CopyByReadWrite(in, out, size, copied);
}

// Fills the new copy `out` of the file open as `in`; false with errno set.
// The mark of a whole copy, its permission bits, comes last: a copy cut
// short by a kill has no more than the owner's read, and a later run can
// tell it from a whole one.
bool FillCopy(int in, const FileInfo& info, const char* head, size_t headSize,
              int out, bool* changed) {
  // Before any data goes in, so the owner of a file can always read its
  // original; only root may give a file away, and where even root may not
  // (a network file system), the copy is still a copy.
  static const uid_t user = geteuid();
  static const gid_t group = getegid();
  if (user == 0 && (info.owner != user || info.group != group) &&
      fchown(out, static_cast<uid_t>(info.owner),
             static_cast<gid_t>(info.group)) != 0) {
    // Not even root may: the backup is root's, and still a backup.
  }
  off_t copied = 0;
  if (static_cast<int64_t>(headSize) == info.size) {
    // A small file is in memory already: one write beats a copy call.
    if (!WriteFully(out, head, headSize))
      return false;
  } else if (!CopyContent(in, out, static_cast<off_t>(info.size), &copied)) {
    return false;
  } else if (copied != info.size) {
    *changed = true;  // it was cut meanwhile
    return true;
  }
  return SetLastWriteTime(out, info.lastWrite) &&
         (info.mode == S_IRUSR ||
          fchmod(out, static_cast<mode_t>(info.mode)) == 0);
}

}  // namespace

CopyOutcome MakeCopy(const char* /*name*/, int* file, const FileInfo& info,
                     const char* head, size_t headSize, const char* temp,
                     int* copy) {
  // O_EXCL with O_CREAT refuses any name that exists, a link of that name,
  // dangling or not, included.  O_NONBLOCK: the copy is a regular file,
  // which ignores it; it is there so a FIFO cannot hold us up.
  int out = open(temp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK |
                           O_NOCTTY | O_CLOEXEC,
                 S_IRUSR);
  if (out < 0)
    return errno == EEXIST ? CopyOutcome::kNameTaken : CopyOutcome::kFailed;
  bool changed = false;
  if (FillCopy(*file, info, head, headSize, out, &changed) && !changed) {
    *copy = out;
    return CopyOutcome::kMade;
  }
  const int error = errno;
  close(out);
  unlink(temp);
  errno = error;
  return changed ? CopyOutcome::kChanged : CopyOutcome::kFailed;
}

bool CopyRange(int from, int to, int64_t size) {
  off_t copied = 0;
  if (!CopyContent(from, to, static_cast<off_t>(size), &copied))
    return false;
  if (copied != size) {
    errno = EIO;  // the copy lost its end
    return false;
  }
  return true;
}
