// The one loop that moves a range of a file a chunk at a time through our
// own memory, for everything the run does with ranges above the file
// system: a copy where the system cannot copy inside itself, the move of
// what another program appended, the comparison of a copy with its file.
#ifndef PLIM_COMPACT_PIECES_H_
#define PLIM_COMPACT_PIECES_H_

#include <cstddef>
#include <cstdint>

#include "platform.h"
#include "platform/function_ref.h"

// What is done with one piece: `size` bytes read from `at` bytes into the
// range; 0 to go on, or an error number to stop with.
using PieceUse = FunctionRef<int(const char* data, size_t size, int64_t at)>;

// Reads the `size` bytes of `file` from `offset` on into `buffer`
// (kChunkSize bytes) a piece at a time and hands each to `use`; the last
// piece first when `backwards`, as a move to higher offsets must go so
// that no piece is written over before it is read.  EIO when the file
// ends first.
int ForEachPiece(FileSystem* fs, FileHandle file, int64_t offset, int64_t size,
                 char* buffer, bool backwards, PieceUse use);

// Copies the first `size` bytes of `from` over those of `to`: inside the
// system where it can (sharing blocks on a copy-on-write file system),
// through `buffer` where not; in steps of kCopyStep bytes, before each
// but the first asking `goOn` with the bytes done: false ends the copy
// with EINTR.  EIO when `from` ends first.
constexpr int64_t kCopyStep = int64_t{64} << 20;
int CopyStart(FileSystem* fs, FileHandle from, FileHandle to, int64_t size,
              char* buffer, FunctionRef<bool(int64_t done)> goOn);

#endif  // PLIM_COMPACT_PIECES_H_
