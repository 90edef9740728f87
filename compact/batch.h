// The files of a run, taken in batches so that the disk is waited for a few
// times a batch rather than for every file (group commit, as databases do),
// while every original is on the disk at every moment.
#ifndef PLIM_COMPACT_BATCH_H_
#define PLIM_COMPACT_BATCH_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "compact/run_record.h"
#include "compact/transaction.h"
#include "platform.h"

// How much one batch takes at most.  A batch holds two files open for each
// of its files, puts back all it rewrote after an interrupt or a failed
// sync point, and says what became of its files only at its end.
struct BatchLimits {
  size_t files = 0;  // 0: as many as the process may hold open, to a bound
  int64_t bytes = int64_t{64} << 20;
  double seconds = 1;  // 0: no bound
};

// Takes the files of a run, each once its checks are passed and its copy is
// made, and when it is full, or when the run ends, takes them on together,
// each step for every file before the next step, with a sync point between
// the steps that depend on one another:
//   1. the copies are made (as their files come in);
//   2. sync point: the copies are on the disk, summed ones whole;
//   3. each copy not summed gets its whole name;
//   4. sync point, where step 3 renamed any: the names are on the disk: a
//      copy with its whole name is now all of its original, and the file
//      may be written over;
//   5. the files are rewritten in place;
//   6. sync point: the rewritten files are on the disk;
//   7. each copy is renamed onto BASE.BAK;
//   8. sync point: the backups' names are on the disk;
// and then says what became of each file, in their order.  Step 8 is the
// next batch's step 2, or at the run's end one of its own (or after about
// a second without one): each batch waits for the disk twice, or three
// times.  A file whose rewrite fails is put back from its copy, which goes
// once the put-back is on the disk; an interrupt, or a sync point that
// fails, puts back every file of the batch not yet committed.
class Batch {
 public:
  // `directory` is the run's, named `directoryName` ("" for the current
  // one) and held by FileSystem::OpenDirectory.
  Batch(RunRecord* run, ProcessState* process, FileHandle directory,
        const std::string& directoryName, const BatchLimits& limits);
  ~Batch();
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  RunRecord& run() { return *run_; }
  ProcessState& process() { return *process_; }
  // The buffers the checks and copies of a file use.
  Buffers& buffers() { return buffers_; }

  // Takes a file: one left alone, which is only to be said of in its turn,
  // or one whose copy is made (FileJob::Stage::kCopied).  Takes the batch
  // on when it is full.
  void Take(std::unique_ptr<FileJob> job);

  // Takes on what the batch holds, and says what became of it and of the
  // batch before.
  void Finish();

  // Whether the batch holds the file `id` already, under another name;
  // and whether it took, held, any file that had another name then.
  bool Holds(const FileId& id) const;
  bool HoldsLinkedFiles() const;

  // How many files the run rewrote.
  int64_t rewritten() const { return rewritten_; }

 private:
  // Takes the batch on as far as its commits, which it leaves landing.
  void Run();
  // The sync point over `files`; false, having said so once in `said`,
  // when it fails.
  bool SyncPoint(const std::vector<WrittenFile>& files, Said* said);
  // Says what became of the files landing, once their backups' names and
  // put-backs are on the disk: by the sync point just made where `named`,
  // by one of their own where not, or where any was put back.
  void Land(bool named);
  // Puts back every file of the batch written over and not yet committed,
  // and takes away the copies of those not yet written over.
  void PutBackAll(const char* reason);
  // Closes what the job holds, and forgets a backup it did not make.
  void LetGo(FileJob* job);
  // Takes away the copy of a file put back, once that is on the disk; or
  // keeps it, saying so, when it may not be.
  void SettlePutBack(FileJob* job, bool durable);
  // The bytes put-backs may write from now on.
  int64_t* Budget();

  RunRecord* run_;
  FileSystem* fs_;
  ProcessState* process_;
  FileHandle directory_;
  std::string directoryName_;
  uint64_t volume_ = 0;  // the directory's, where the copies lie
  BatchLimits limits_;
  Buffers buffers_;
  bool expandTabs_;
  bool removeEmpty_;
  std::vector<std::unique_ptr<FileJob>> jobs_;
  size_t copies_ = 0;
  // Files taken that had other names: asked of every file, so counted as
  // they come rather than looked for among thousands.
  size_t linked_ = 0;
  int64_t bytes_ = 0;
  // Since the batch's first copy, or since the batch before was left
  // landing.
  std::chrono::steady_clock::time_point started_;
  Said said_;  // of the batch as a whole
  // The batch before, committed, its backups' names not yet on the disk:
  // each file as its job, or where all that is left is to say it is done,
  // as no more than its line count.
  struct Landing {
    std::unique_ptr<FileJob> job;
    int64_t lines = -1;  // said to be done, with so many lines; or not
  };
  std::vector<Landing> landing_;
  Said landingSaid_;
  // What put-backs may still write back before the process is ended.
  int64_t budget_ = INT64_MAX;
  int64_t rewritten_ = 0;
};

#endif  // PLIM_COMPACT_BATCH_H_
