// The transaction on one file: its copy, its rewrite, and then its commit
// or its put-back.
#ifndef PLIM_COMPACT_TRANSACTION_H_
#define PLIM_COMPACT_TRANSACTION_H_

#include <memory>
#include <new>
#include <string>

#include "compact/compactor.h"
#include "compact/rewriter.h"
#include "compact/run_record.h"
#include "platform.h"
#include "platform/chunk_size.h"

struct Buffers {
  std::unique_ptr<char[]> in{new (std::nothrow) char[kChunkSize]};
  std::unique_ptr<char[]> out{
      new (std::nothrow) char[StreamCompactor::MaxOutput(kChunkSize)]};
};

// One file on its way through the checks and the transaction.
struct FileJob {
  explicit FileJob(FileSystem* fs) : file(fs) {}

  const char* name = nullptr;  // as handed in
  std::string shown;           // as it may be printed
  std::string backup;          // BASE.BAK
  std::string temp;            // with room for any temporary name
  HeldFile file;
  FileInfo info;  // the held file when it was opened
  Scan scan;      // its first chunk, in buffers.in
  Buffers buffers;
};

// The transaction on the file of `job`, held open, a regular text file
// whose first chunk is scanned.  Its states, in order:
//   open       nothing is written; a failure leaves everything as it was
//   copied     the original is in the temporary copy, held open
//   rewriting  the file is written over; a failure puts the original back
//              from the copy, and the copy goes
//   closed     the file holds its compacted text
//   committed  the copy is BASE.BAK, in place of any older backup
// Should the put-back fail, the copy becomes BASE.BAK: the original is
// then where the manual says it is.  True when the file was rewritten;
// every other outcome is reported, naming the file.
bool Transact(FileJob* job, RunRecord* run);

#endif  // PLIM_COMPACT_TRANSACTION_H_
