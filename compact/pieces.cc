#include "compact/pieces.h"

#include <algorithm>
#include <cerrno>

#include "platform/chunk_size.h"

int ForEachPiece(FileSystem* fs, FileHandle file, int64_t offset, int64_t size,
                 char* buffer, bool backwards, PieceUse use) {
  for (int64_t done = 0; done < size;) {
    const int64_t piece = std::min<int64_t>(kChunkSize, size - done);
    const int64_t at = backwards ? size - done - piece : done;
    size_t got = 0;
    if (int error = fs->ReadAt(file, buffer, static_cast<size_t>(piece),
                               offset + at, &got))
      return error;
    if (got != static_cast<size_t>(piece))
      return EIO;
    if (int error = use(buffer, got, at))
      return error;
    done += piece;
  }
  return 0;
}

int CopyStart(FileSystem* fs, FileHandle from, FileHandle to, int64_t size,
              char* buffer, FunctionRef<bool(int64_t done)> goOn) {
  bool inSystem = true;
  for (int64_t done = 0; done < size;) {
    if (done > 0 && !goOn(done))
      return EINTR;
    const int64_t step = std::min(kCopyStep, size - done);
    int error = inSystem ? fs->CopyRange(from, to, done, step) : EOPNOTSUPP;
    if (error == EOPNOTSUPP) {
      inSystem = false;
      error = ForEachPiece(fs, from, done, step, buffer, false,
                           [&](const char* data, size_t n, int64_t at) {
                             return fs->WriteAt(to, data, n, done + at);
                           });
    }
    if (error != 0)
      return error;
    done += step;
  }
  return 0;
}
