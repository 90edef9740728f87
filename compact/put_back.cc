#include "compact/put_back.h"

#include <algorithm>
#include <cerrno>

#include "compact/pieces.h"
#include "compact/progress.h"

namespace {

// How many times the bytes an appender adds are moved after the original
// before plim gives up on one that appends faster than it moves.
constexpr int kMostMoves = 64;

// Moves the `size` bytes at `from` to `to`.
int Move(FileSystem* fs, FileHandle file, int64_t from, int64_t to,
         int64_t size, char* buffer) {
  return ForEachPiece(fs, file, from, size, buffer, to > from,
                      [&](const char* data, size_t n, int64_t at) {
                        return fs->WriteAt(file, data, n, to + at);
                      });
}

}  // namespace

int PutBack(FileSystem* fs, FileHandle file, FileHandle copy,
            const FileInfo& original, const Written& written, char* buffer,
            bool* cutByAnother) {
  *cutByAnother = false;
  const int64_t size = original.size;
  FileInfo now;
  if (int error = fs->GetInfo(file, &now))
    return error;
  if (now.size < written.low) {
    *cutByAnother = true;
    return 0;
  }
  const int64_t end = written.high;
  const bool added = now.size > end;
  if (added && end < size) {
    // The text was cut shorter: what was appended moves up behind where
    // the original will end, before the original is written over it.
    // From then on the file ends past it, and what is appended lands
    // after it where it belongs.
    if (int error = Move(fs, file, end, size, now.size - end, buffer))
      return error;
  }
  if (int error = CopyStart(fs, copy, file, std::min(written.dirty, size),
                            buffer, [](int64_t done) {
                              ProgressWorked(done);
                              return true;  // a put-back is never cut off
                            }))
    return error;
  if (!added) {
    if (now.size > size) {
      if (int error = fs->Truncate(file, size))
        return error;
    }
    static_cast<void>(fs->SetLastWriteTime(file, original.lastWrite));
    return 0;
  }
  if (end <= size)
    return 0;
  // The text grew: what was appended moves down to right after the
  // original, and so does what is appended meanwhile, until a look finds
  // nothing new; the cut follows that look at once.
  int64_t from = end, to = size, last = now.size;
  for (int moves = 0; last != from; ++moves) {
    if (moves == kMostMoves)
      return EBUSY;
    if (int error = Move(fs, file, from, to, last - from, buffer))
      return error;
    to += last - from;
    from = last;
    if (int error = fs->GetInfo(file, &now))
      return error;
    if (now.size < from) {
      *cutByAnother = true;
      return 0;
    }
    last = now.size;
  }
  return fs->Truncate(file, to);
}
