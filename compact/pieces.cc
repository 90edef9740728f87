#include "compact/pieces.h"

#include <algorithm>
#include <cerrno>

#include "platform/chunk_size.h"

int ForEachPiece(FileSystem* fs, FileHandle file, int64_t offset, int64_t size,
                 char* buffer, bool backwards, const PieceUse& use) {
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
              char* buffer) {
  const int error = fs->CopyRange(from, to, size);
  if (error != EOPNOTSUPP)
    return error;
  return ForEachPiece(fs, from, 0, size, buffer, false,
                      [&](const char* data, size_t n, int64_t at) {
                        return fs->WriteAt(to, data, n, at);
                      });
}
