// The streaming rewrite of one file in place, chunk by chunk, from its
// first chunk to the cut at its new end.
#ifndef PLIM_COMPACT_REWRITER_H_
#define PLIM_COMPACT_REWRITER_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "compact/compactor.h"
#include "compact/put_back.h"
#include "platform.h"

// What the file's first chunk says of it.
struct Scan {
  enum Kind { kText, kBinary, kUnreadable } kind = kText;
  size_t size = 0;     // bytes read
  bool whole = false;  // they are all the file holds
  int error = 0;       // why it is unreadable
};

// Reads the first chunk into `buffer` (kChunkSize bytes), no more than the
// file's `size`, so a small file costs one read.  A NUL byte or a UTF-16
// byte-order mark there marks a file that is not single-byte text:
// rewriting it line by line would corrupt it.
Scan ScanFirstChunk(FileSystem* fs, FileHandle file, int64_t size,
                    char* buffer);

// Why a rewrite did not end in the file's commit, with the error number
// that says more.
struct Failure {
  enum What {
    kNone,
    kRead,         // reading the file, or its copy when `inCopy`
    kWrite,        // writing the file or cutting it
    kBinary,       // a NUL byte past the first chunk
    kInterrupted,
    kChanged,  // another program appended to the file
    kCut,      // another program made the file shorter
    kStale,    // the file changed between its copy and its rewrite
    kMove,     // the copy could not become the backup
  } what = kNone;
  int error = 0;
  bool inCopy = false;
};

// Writes the compacted lines over the file's old content, from its start,
// and at the end cuts off what is left of that.  Writing over it, rather
// than emptying the file first, keeps ext4 from pushing every small
// rewritten file to the disk as soon as it is closed.
//
// Another program may append to the file meanwhile, or cut it (a log
// rotated).  Before each write, and before the cut, the rewriter looks at
// the file once more: a file that has grown (kChanged) or shrunk (kCut) is
// not written further.  An append lands at the end the file has then, out
// of the way of a write that stays within that end.  A single chunk is cut
// before it is written, so that an append after the look lands behind what
// is written, and the look before the write serves for the cut as well.
class Rewriter {
 public:
  // `buffer` has room for StreamCompactor::MaxOutput(kChunkSize).  The
  // file was last looked at, and had `size`, right before the first Put.
  Rewriter(FileSystem* fs, FileHandle file, int64_t size, char* buffer,
           bool expandTabs, bool removeEmpty);

  // Compacts the next `size` bytes and writes them.  The `last` piece also
  // ends the text and cuts the file to the length written; `whole` says it
  // is the only one.
  Failure Put(const char* in, size_t size, bool last, bool whole = false);

  int64_t lines() const { return compactor_.lines(); }
  // How far from its start the file may no longer hold its original.
  int64_t writtenTo() const { return written_; }
  // Where the rewrite left the file, for a put-back.
  Written written() const {
    return Written{cut_ && read_ > written_ ? read_ : written_,
                   std::min(end_, low_), std::max(end_, high_)};
  }

 private:
  // Whether the file still ends at end_: kChanged when another program
  // made it longer, kCut when shorter.
  Failure Look();

  FileSystem* fs_;
  FileHandle file_;
  char* buffer_;
  int64_t read_ = 0;
  int64_t written_ = 0;
  int64_t end_;
  // How short, and how long, a write or a cut that failed may have left
  // the file.
  int64_t low_ = INT64_MAX;
  int64_t high_ = INT64_MIN;
  bool cut_ = false;
  bool looked_ = true;  // nothing written since the file was looked at
  StreamCompactor compactor_;
};

// Compacts the file held as `file`, whose first chunk is in `in`, from
// its start through `rewriter`; the rest, up to the file's `size`, is read
// chunk by chunk from the file itself while nothing is written that far,
// and from its copy `copy` otherwise.
Failure Rewrite(FileSystem* fs, ProcessState* process, FileHandle file,
                FileHandle copy, int64_t size, const Scan& scan, char* in,
                Rewriter* rewriter);

#endif  // PLIM_COMPACT_REWRITER_H_
