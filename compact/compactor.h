#ifndef PLIM_COMPACT_COMPACTOR_H_
#define PLIM_COMPACT_COMPACTOR_H_

#include <cstddef>
#include <cstdint>

#include "compact/kernels/kernels.h"

// Compacts a stream of text lines, one chunk at a time, into lines ended by
// CR LF.  LF, CR LF and a lone CR each end one line; the text after the last
// line end counts as a line when it is not empty.  A UTF-8 byte-order mark
// at the very start of the stream is written as it is and is not part of
// the first line, whose leading blanks go as any line's do; anywhere else
// its bytes are ordinary characters.
class StreamCompactor {
 public:
  StreamCompactor(bool expandTabs, bool removeEmpty);
  // Runs the given kernel instead of the fastest one; for tests and
  // benchmarks.
  StreamCompactor(bool expandTabs, bool removeEmpty, CompactKernel kernel);

  // The room `out` must have for `size` bytes of input, with room left
  // for Finish; compact/kernels/kernels.h says why.
  static constexpr size_t MaxOutput(size_t size) { return 2 * size + 64 + 2; }

  // Compacts the next `size` bytes of the stream into `out`; returns how
  // many bytes it wrote there.
  size_t Feed(const char* in, size_t size, char* out);
  // Ends the stream, writing the last line if it had no line end.
  size_t Finish(char* out);

  int64_t lines() const { return state_.lines; }

 private:
  CompactState state_;
  CompactKernel kernel_;
  // How many bytes of a byte-order mark the stream has begun with, while
  // it may still begin with one; more than the mark has once that is
  // settled.
  size_t markRead_ = 0;
};

#endif  // PLIM_COMPACT_COMPACTOR_H_
