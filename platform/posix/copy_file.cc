#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__) && !defined(PLIM_PORTABLE_POSIX)
#include <sys/sendfile.h>
#endif

#include <algorithm>
#include <initializer_list>
#include <cerrno>
#include <memory>

#include "platform.h"
#include "platform/chunk_size.h"
#include "stat_time.h"

namespace {

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool CopyByReadWrite(int in, int out, off_t* copied) {
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kChunkSize]);
  if (!buffer) {
    errno = ENOMEM;
    return false;
  }
  for (;;) {
    ssize_t n = read(in, buffer.get(), kChunkSize);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return false;
    if (n == 0)
      return true;
    if (!WriteAll(out, buffer.get(), static_cast<size_t>(n)))
      return false;
    *copied += n;
  }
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
    bool cannot = *copied == 0 && std::find(unsupported.begin(), unsupported.end(),
                                            errno) != unsupported.end();
    return cannot ? Copied::kUnsupported : Copied::kFailed;
  }
  return Copied::kAll;
}
#endif

// Copies `in`, which was `size` bytes long when it was opened, to `out` and
// counts the bytes in `copied`.  Copies in the kernel where it can, so the
// data never passes through our memory; falls back step by step when the
// file systems cannot.
bool CopyContent(int in, int out, off_t size, off_t* copied) {
#if defined(__linux__) && !defined(PLIM_PORTABLE_POSIX)
  Copied result = RepeatCopy(
      [&](size_t n) { return copy_file_range(in, nullptr, out, nullptr, n, 0); },
      {EXDEV, ENOSYS, EINVAL, EOPNOTSUPP, EPERM}, size, copied);
  if (result == Copied::kUnsupported) {
    result = RepeatCopy([&](size_t n) { return sendfile(out, in, nullptr, n); },
                        {EINVAL, ENOSYS}, size, copied);
  }
  if (result != Copied::kUnsupported)
    return result == Copied::kAll;
#else
  (void)size;
#endif
  return CopyByReadWrite(in, out, copied);
}

// The permission bits a file created with `mode` gets.
mode_t CreatedMode(mode_t mode) {
  static const mode_t mask = [] {
    mode_t m = umask(0);
    umask(m);
    return m;
  }();
  return mode & ~mask;
}

// Copies into `out`, which is either a file just created with the
// source's permission bits (`created`) or one that existed before.
bool CopyOpenFiles(int in, const struct stat& from, int out, bool created) {
  struct stat to;
  if (created) {
    to.st_size = 0;
    to.st_mode = CreatedMode(from.st_mode & 0777);
  } else {
    if (fstat(out, &to) != 0)
      return false;
    if (to.st_dev == from.st_dev && to.st_ino == from.st_ino) {
      errno = EINVAL;  // truncating it would destroy the very data to copy
      return false;
    }
    if (!S_ISREG(to.st_mode)) {
      errno = EINVAL;
      return false;
    }
  }
  // The old content is overwritten and then cut, not cut first: ext4 pushes
  // a file emptied by truncation and written again to the disk when it is
  // closed, which would cost every small file a disk write.
  off_t copied = 0;
  if (!CopyContent(in, out, from.st_size, &copied) ||
      (copied < to.st_size && ftruncate(out, copied) != 0))
    return false;
  const timespec times[2] = {AccessTime(from), WriteTime(from)};
  return ((to.st_mode & 07777) == (from.st_mode & 07777) ||
          fchmod(out, from.st_mode & 07777) == 0) &&
         futimens(out, times) == 0;
}

}  // namespace

BOOL CopyFileA(const char* existingFileName, const char* newFileName,
               BOOL failIfExists) {
  // Whatever the name leads to by now, opening it must not wait.
  int in = open(existingFileName, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (in < 0)
    return FALSE;
  struct stat from;
  int error = 0;
  if (fstat(in, &from) != 0)
    error = errno;
  else if (!S_ISREG(from.st_mode))
    error = S_ISDIR(from.st_mode) ? EISDIR : EINVAL;
  if (error != 0) {
    close(in);
    errno = error;
    return FALSE;
  }
  // O_NONBLOCK keeps a FIFO waiting under the new name from blocking us;
  // only a regular file is written to, and that ignores it.  O_EXCL also
  // refuses a link of that name, dangling or not.  A new file is made with
  // the permissions the copy ends with, less the umask, which most often
  // spares changing them afterwards.
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK;
  if (failIfExists)
    flags |= O_EXCL;
  int out = open(newFileName, flags, from.st_mode & 0777);
  if (out < 0) {
    error = errno;
    close(in);
    errno = error;
    return FALSE;
  }
  bool ok = CopyOpenFiles(in, from, out, failIfExists);
  error = errno;
  if (close(out) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (close(in) != 0 && ok) {
    ok = false;
    error = errno;
  }
  // A file of ours that did not get the whole content must not stay.
  if (!ok && failIfExists)
    unlink(newFileName);
  errno = error;
  return ok ? TRUE : FALSE;
}
