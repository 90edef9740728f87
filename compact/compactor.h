#ifndef PLIM_COMPACT_COMPACTOR_H_
#define PLIM_COMPACT_COMPACTOR_H_

#include <cstddef>
#include <cstdint>

// What a compactor carries from one chunk of input to the next, so a line
// may span any number of chunks.
struct CompactState {
  bool expandTabs = true;
  bool removeEmpty = false;
  bool inText = false;        // a byte of the current line has been written
  bool pendingBlank = false;  // blanks were read after that byte
  bool lineOpen = false;      // a byte of the current line has been read
  bool afterCr = false;       // the last byte read was a CR
  int64_t lines = 0;          // lines ended so far
};

using CompactKernel = size_t (*)(CompactState* state, const char* in,
                                 size_t size, char* out);

// Compacts a stream of text lines, one chunk at a time, into lines ended by
// CR LF.  LF, CR LF and a lone CR each end one line; the text after the last
// line end counts as a line when it is not empty.
class StreamCompactor {
 public:
  StreamCompactor(bool expandTabs, bool removeEmpty);
  // Runs the given kernel instead of the fastest one; for tests and
  // benchmarks.
  StreamCompactor(bool expandTabs, bool removeEmpty, CompactKernel kernel);

  // The room `out` must have for `size` bytes of input, with room left
  // for Finish; compact/kernels.h says why.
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
};

#endif  // PLIM_COMPACT_COMPACTOR_H_
