#include "compact/rewriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "compact/progress.h"
#include "platform/chunk_size.h"

Scan ScanFirstChunk(FileSystem* fs, FileHandle file, int64_t size,
                    char* buffer) {
  Scan scan;
  scan.whole = size <= static_cast<int64_t>(kChunkSize);
  const size_t wanted = scan.whole ? static_cast<size_t>(size) : kChunkSize;
  scan.error = fs->ReadAt(file, buffer, wanted, 0, &scan.size);
  if (scan.error != 0) {
    scan.kind = Scan::kUnreadable;
    return scan;
  }
  if (memchr(buffer, '\0', scan.size) != nullptr ||
      (scan.size >= 2 && ((buffer[0] == '\xff' && buffer[1] == '\xfe') ||
                          (buffer[0] == '\xfe' && buffer[1] == '\xff')))) {
    scan.kind = Scan::kBinary;
  }
  return scan;
}

Rewriter::Rewriter(FileSystem* fs, FileHandle file, int64_t size,
                   char* buffer, bool expandTabs, bool removeEmpty)
    : fs_(fs),
      file_(file),
      buffer_(buffer),
      end_(size),
      compactor_(expandTabs, removeEmpty) {}

Failure Rewriter::Look() {
  FileInfo now;
  if (int error = fs_->GetInfo(file_, &now))
    return Failure{Failure::kRead, error};
  looked_ = true;
  if (now.size == end_)
    return Failure{};
  return Failure{now.size > end_ ? Failure::kChanged : Failure::kCut};
}

Failure Rewriter::Put(const char* in, size_t size, bool last, bool whole) {
  read_ += static_cast<int64_t>(size);
  size_t n = compactor_.Feed(in, size, buffer_);
  if (last)
    n += compactor_.Finish(buffer_ + n);
  const int64_t at = written_;
  const int64_t newEnd = at + static_cast<int64_t>(n);
  if (n > 0 || (last && newEnd < end_)) {
    if (!looked_) {
      Failure failure = Look();
      if (failure.what != Failure::kNone)
        return failure;
    }
  }
  if (whole && newEnd < end_) {
    // Cut right after the look: an append from now on lands behind the
    // text, out of the write's way.
    cut_ = true;
    if (int error = fs_->Truncate(file_, newEnd)) {
      low_ = newEnd;
      return Failure{Failure::kWrite, error};
    }
    end_ = newEnd;
  }
  // Counted before the write: a write that fails halfway may have changed
  // all of it.
  written_ = newEnd;
  if (n > 0) {
    looked_ = false;
    if (int error = fs_->WriteAt(file_, buffer_, n, at)) {
      high_ = newEnd;
      return Failure{Failure::kWrite, error};
    }
    end_ = std::max(end_, newEnd);
  }
  // Nothing of the old content lies past what was written unless the text
  // shrank; most files grow (LF becomes CR LF), and they are spared a
  // system call.
  if (!last || written_ >= end_)
    return Failure{};
  if (!looked_) {
    Failure failure = Look();
    if (failure.what != Failure::kNone)
      return failure;
  }
  cut_ = true;
  if (int error = fs_->Truncate(file_, written_)) {
    low_ = written_;
    return Failure{Failure::kWrite, error};
  }
  end_ = written_;
  return Failure{};
}

Failure Rewrite(FileSystem* fs, ProcessState* process, FileHandle file,
                FileHandle copy, int64_t size, const Scan& scan, char* in,
                Rewriter* rewriter) {
  Failure failure = rewriter->Put(in, scan.size, scan.whole, scan.whole);
  if (failure.what != Failure::kNone || scan.whole)
    return failure;
  // Reading no further than the size the copy has spares a read that only
  // finds the end.
  for (int64_t done = static_cast<int64_t>(scan.size); done < size;) {
    if (process->Interrupted())
      return Failure{Failure::kInterrupted};
    ProgressWorked(done);
    const size_t wanted =
        static_cast<size_t>(std::min<int64_t>(kChunkSize, size - done));
    // The file itself holds the original until the rewrite has written
    // that far, and there it may be in memory still: a copy-on-write file
    // system shares the copy's blocks but reads them anew.
    const bool fromCopy = rewriter->writtenTo() > done;
    size_t got = 0;
    if (int error = fs->ReadAt(fromCopy ? copy : file, in, wanted, done, &got))
      return Failure{Failure::kRead, error, fromCopy};
    if (got != wanted) {
      // The file cut meanwhile by another program, or the copy losing its
      // end.
      return fromCopy ? Failure{Failure::kRead, EIO, true}
                      : Failure{Failure::kCut};
    }
    if (memchr(in, '\0', wanted) != nullptr)
      return Failure{Failure::kBinary};
    failure = rewriter->Put(in, wanted, false);
    if (failure.what != Failure::kNone)
      return failure;
    done += static_cast<int64_t>(wanted);
  }
  if (process->Interrupted())
    return Failure{Failure::kInterrupted};
  return rewriter->Put(in, 0, true);
}
