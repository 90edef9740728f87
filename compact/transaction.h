// The transaction on one file, in the steps a batch takes it through: its
// copy, its copy's whole name, its rewrite, and then its commit or its
// put-back.
#ifndef PLIM_COMPACT_TRANSACTION_H_
#define PLIM_COMPACT_TRANSACTION_H_

#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "compact/compactor.h"
#include "compact/names.h"
#include "compact/put_back.h"
#include "compact/report.h"
#include "compact/rewriter.h"
#include "compact/run_record.h"
#include "platform.h"
#include "platform/chunk_size.h"

// A run's chunk buffers, which its files take turns with, and room for
// two paths, so that naming a file's copy or backup takes no memory once
// its batch has begun.  Throws std::bad_alloc for the paths' room; a
// chunk buffer that could not be had is null.
struct Buffers {
  Buffers();

  std::unique_ptr<char[]> in{new (std::nothrow) char[kChunkSize]};
  std::unique_ptr<char[]> out{
      new (std::nothrow) char[StreamCompactor::MaxOutput(kChunkSize)]};
  std::string path;
  std::string otherPath;
};

// One file on its way through the checks and its transaction, until its
// batch says what became of it.  Its stages:
//   kLeft        left alone: nothing is left but to say so
//   kCopied      the original is in the copy, named as one being made;
//                the file is untouched
//   kWhole       the copy is on the disk under its whole name, which is on
//                the disk too; only now may the file be written over
//   kRewritten   the file holds its compacted text
//   kFinishing   the file holds what the rewrite makes of a whole copy that
//                an earlier run, cut short, made: only its commit is left
//   kPutBack     the file holds its original again; the copy goes once
//                that is on the disk
//   kKept        the copy, or a backup that took the older one's place,
//                holds the only original, and stays
//   kCommitted   the copy is BASE.BAK: the file is done once that name is
//                on the disk, which its batch sees to
// A copy goes from its being-made name to its whole name, and from that
// to BASE.BAK when its file is committed; one written at once is made
// under a whole name that carries the sum of its bytes.
struct FileJob {
  enum class Stage : uint8_t {
    kLeft,
    kCopied,
    kWhole,
    kRewritten,
    kFinishing,
    kPutBack,
    kKept,
    kCommitted,
  };

  explicit FileJob(FileSystem* fs) : file(fs), copy(fs) {}

  Stage stage() const { return stage_; }
  // The one place where a job changes stage: a change its transaction
  // does not allow is a fault of plim's, which ends it at once.
  void MoveTo(Stage next);

  // The copy's name as it is now, and BASE.BAK, into `path`; made when
  // asked for, as a batch holds thousands of jobs.  Into one of Buffers'
  // paths, they take no memory.
  void CopyNow(std::string* path) const;
  void Backup(std::string* path) const;

  std::string name;  // as handed in
  uint64_t backupKey = 0;  // KeyOf its backup's NameKey
  uint64_t tag = 0;  // of the copy's names, or the sum a kSummed one has
  CopyName copyName = CopyName::kNone;
  HeldFile file;
  HeldFile copy;
  FileInfo info;  // the held file when it was opened
  int64_t lines = 0;
  Written written;
  Messages messages;
  bool finishing = false;  // an earlier run's work, which this run commits

 private:
  Stage stage_ = Stage::kLeft;
};

// Makes the copy of the job's file under its being-made name, or when all
// of it is in `head` (`headSize` bytes, already read) under a summed one:
// the first `headSize` bytes, and the rest from the held file; then its
// last-write time.  False, having said why, when the file is to be left
// alone: no copy is left then.  An interrupt ends a large file's copy.
bool MakeCopy(FileJob* job, RunRecord* run, ProcessState* process,
              const char* head, size_t headSize, Buffers* buffers);

// Gives the copy its whole name.  False, having said why and taken the
// copy away, when it cannot.
bool NameWhole(FileJob* job, FileSystem* fs, Buffers* buffers);

// Takes away the copy of a file that was never written over, which is left
// alone (kLeft) from now on.
void Discard(FileJob* job, FileSystem* fs, Buffers* buffers);

// Rewrites the job's file in place, once it is seen unchanged since its
// copy was made.
Failure RewriteFile(FileJob* job, FileSystem* fs, ProcessState* process,
                    Buffers* buffers, bool expandTabs, bool removeEmpty);

// Whether the rewrite of the job's file wrote over any of it, so that a
// failure must put it back.
bool WrittenOver(const FileJob& job);

// Says what a failed rewrite of the job's file met (before its put-back).
void SayFailure(FileJob* job, const Failure& failure, Buffers* buffers);

// Puts the original back into the job's file from its copy, at most
// `*budget` bytes of it (less what it takes): beyond them it leaves the
// file as it is and says so.  After a failure, or where another program
// cut the file, the copy stays as the only original, named on the
// console: it becomes BASE.BAK where it may, which the run then remembers
// as its own.  `reason` is said of a file put back ("interrupted").  A
// file an earlier run rewrote is left as it is, with its copy, for the
// next run to finish.
void PutBackFile(FileJob* job, RunRecord* run, Buffers* buffers,
                 int64_t* budget, const char* reason);

// Closes the rewritten file and renames its copy onto BASE.BAK, so that
// the file is done once that name is on the disk; puts the file back when
// either fails, or when BASE.BAK turns out to be a backup this run made,
// or the file itself.  The run remembers the backup, in the room its
// record was given for it.
void Commit(FileJob* job, RunRecord* run, Buffers* buffers, int64_t* budget);

#endif  // PLIM_COMPACT_TRANSACTION_H_
