#include "compact/rewriter.h"

#include "platform.h"
#include "platform/full_io.h"

Rewriter::Rewriter(int file, char* buffer, bool expandTabs, bool removeEmpty)
    : file_(file), buffer_(buffer), compactor_(expandTabs, removeEmpty) {}

bool Rewriter::Put(const char* in, size_t size, bool last) {
  read_ += static_cast<int64_t>(size);
  size_t n = compactor_.Feed(in, size, buffer_);
  if (last)
    n += compactor_.Finish(buffer_ + n);
  // Counted before the write: a write that fails halfway may have changed
  // all of it.
  written_ += static_cast<int64_t>(n);
  if (!WriteFully(file_, buffer_, n))
    return false;
  // Nothing of the old content lies past what was written unless the
  // text shrank; most files grow (LF becomes CR LF), and they are spared
  // a system call.
  if (!last || written_ >= read_)
    return true;
  cut_ = true;
  return _chsize_s(file_, written_) == 0;
}
