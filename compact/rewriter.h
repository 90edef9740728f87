// The rewrite of one file in place, chunk by chunk.
#ifndef PLIM_COMPACT_REWRITER_H_
#define PLIM_COMPACT_REWRITER_H_

#include <cstddef>
#include <cstdint>

#include "compact/compactor.h"

// Writes the compacted lines over the file's old content, from its start,
// and at the end cuts off what is left of that.  Writing over it, rather
// than emptying the file first, keeps ext4 from pushing every small
// rewritten file to the disk as soon as it is closed.
class Rewriter {
 public:
  // `buffer` has room for StreamCompactor::MaxOutput(kChunkSize).
  Rewriter(int file, char* buffer, bool expandTabs, bool removeEmpty);

  // Compacts the next `size` bytes with one write.  The `last` piece also
  // ends the text and cuts the file to the length written.  False with
  // errno set when a write or the cut fails.
  bool Put(const char* in, size_t size, bool last);

  int64_t lines() const { return compactor_.lines(); }
  // How far from its start the file may no longer hold its original.
  int64_t written() const { return written_; }
  // What a put-back must write again: what was written, or, once the file
  // has been cut, all it held.
  int64_t dirty() const { return cut_ && read_ > written_ ? read_ : written_; }

 private:
  int file_;
  char* buffer_;
  int64_t read_ = 0;
  int64_t written_ = 0;
  bool cut_ = false;
  StreamCompactor compactor_;
};

#endif  // PLIM_COMPACT_REWRITER_H_
