// The files of a run, taken in batches so that the disk is waited for a few
// times a batch rather than for every file (group commit, as databases do),
// while every original is on the disk at every moment.
#ifndef PLIM_COMPACT_BATCH_H_
#define PLIM_COMPACT_BATCH_H_

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "compact/key_filter.h"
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
// made, and when it is full, or when the run ends, takes them through the
// steps of their transactions together, each step for every file before
// the next, with a sync point between the steps that depend on one
// another:
//   1. the copies are made, as their files come in;
//   2. sync point: the copies are on the disk, summed ones whole;
//   3. each copy not summed gets its whole name, and a sync point puts
//      that on the disk: only now may the files be written over;
//   4. the files are rewritten in place;
//   5. sync point: the rewritten files are on the disk;
//   6. each copy is renamed onto BASE.BAK;
//   7. sync point: the backups' names are on the disk: the files are done;
// and then it says what became of each file, in their order.  Step 7 is the
// next batch's step 2, or at the run's end one of its own (or after about
// a second without one): each batch waits for the disk twice, or three
// times.  A file whose rewrite or commit fails is put back from its copy,
// which goes once the put-back is on the disk; an interrupt, or a sync
// point that fails, puts back every file of the batch not yet committed.
// A file an earlier run rewrote, whose commit it left undone, joins at
// step 5.
class Batch {
 public:
  // `directory` is the run's, named `directoryName` ("" for the current
  // one) and held by DirectorySystem::OpenDirectory.
  Batch(RunRecord* run, ProcessState* process, DirectorySystem* directories,
        FileHandle directory, const std::string& directoryName,
        const BatchLimits& limits);
  ~Batch();
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  RunRecord& run() { return *run_; }
  ProcessState& process() { return *process_; }
  // The buffers the checks and copies of a file use.
  Buffers& buffers() { return buffers_; }

  // Takes the batch through its steps where a file of `bytes` would not fit
  // in it, or where it has waited long enough: called before the file's
  // copy is made.
  void MakeRoomFor(int64_t bytes);

  // Adds a file: one left alone, which is only to be said of in its turn,
  // one whose copy is made (FileJob::Stage::kCopied), or one whose commit
  // an earlier run left undone (kFinishing).  Takes the batch through its
  // steps when it is full.  Takes no memory.
  void Add(std::unique_ptr<FileJob> job);

  // Takes the batch through its steps, and says what became of its files
  // and of the batch before.
  void Finish();

  // Whether the batch holds the file `id` already, under another name;
  // whether it took, held, any file that had other names then; and
  // whether a file it took is to get the backup `backup`.
  bool Holds(const FileId& id) const;
  bool HoldsLinkedFiles() const { return linked_ > 0; }
  bool Claims(const std::string& backup) const;

  // How many files the run rewrote.
  int64_t rewritten() const { return rewritten_; }
  // Whether an interrupt left files of the run undone.
  bool stopped() const { return stopped_; }
  // The switches the run's files are compacted by.
  bool expandTabs() const { return expandTabs_; }
  bool removeEmpty() const { return removeEmpty_; }

  // Takes the batch through its steps, then leaves it landing: also where a
  // file to come waits on what becomes of one in hand.
  void Run();

 private:
  // The steps, in their order, as far as they go: each sync point, false
  // where it failed, having said so once; the rewrites, false where an
  // interrupt came.
  void TakeThroughSteps();
  // Makes room in the run's record for the backups to be made; false,
  // having put back the batch, where there is no memory for it.
  bool MakeRoomInRecord();
  bool SyncCopies();
  bool NameCopiesWhole();
  bool RewriteAll();
  bool Rewrite(FileJob* job);
  void CommitAll();
  // Puts back every file of the batch written over and not yet committed,
  // and takes away the copies of those not yet written over, saying
  // `reason` of each.
  void PutBackAll(const char* reason);
  // Makes durable, at one sync point, the files at `stages` and the files
  // put back, and only then takes the put-backs' copies away; where the
  // disk does not take them, keeps those copies, saying so, and is false.
  // Lets go of the files put back either way.  No sync point where there
  // are no such files.
  bool MakeDurable(std::initializer_list<FileJob::Stage> stages);
  // Whether the batch landing waits for its backups' names to be put on
  // the disk, which the next batch's first sync point does.
  bool LandingWaits() const;
  // Says what became of the files of the batch landing, once their
  // backups' names are on the disk: by a sync point of its own where it
  // waits for them.
  void Land();

  bool SyncPoint(const std::vector<WrittenFile>& files, Messages* messages);
  // The copies of the jobs at `stage`; the files of those at `stages` and
  // of those put back.
  const std::vector<WrittenFile>& CopiesAt(FileJob::Stage stage);
  const std::vector<WrittenFile>& FilesAt(
      std::initializer_list<FileJob::Stage> stages);
  // Closes what a job no longer needs once its stage is final, and says
  // what a close that fails means; then keeps what is left to say of it
  // for the batch's landing.
  void ToLanding(std::unique_ptr<FileJob> job);
  // The bytes put-backs may write from now on.
  int64_t* PutBackBudget();
  bool Late() const;

  RunRecord* run_;
  FileSystem* fs_;
  ProcessState* process_;
  DirectorySystem* directories_;
  FileHandle directory_;
  std::string directoryName_;
  uint64_t volume_ = 0;  // the directory's, where the copies lie
  BatchLimits limits_;
  Buffers buffers_;
  bool expandTabs_;
  bool removeEmpty_;
  // A file of the batch landing, once the batch is done with it: its job
  // where it has more to say than the lines it was rewritten with.
  struct Landing {
    std::unique_ptr<FileJob> job;
    int64_t lines = -1;  // of a file committed; -1 for any other
  };
  // Both hold room for the most jobs a batch takes: taking a job, and
  // leaving a batch landing, take no memory.
  std::vector<std::unique_ptr<FileJob>> jobs_;
  std::vector<Landing> landing_;
  std::vector<WrittenFile> written_;  // for a sync point, the same room
  // The keys of the backups the batch's files are to get.
  KeyFilter claimed_;
  Messages messages_;         // of the batch as a whole
  Messages landingMessages_;  // of the batch landing
  // A sync point since the batch landing was committed put its backups'
  // names on the disk.
  bool landingNamed_ = false;
  size_t inHand_ = 0;  // files in hand: copies made, commits to finish
  // Files taken that had other names: asked of every file, so counted as
  // they come rather than looked for among thousands.
  size_t linked_ = 0;
  int64_t bytes_ = 0;
  // Since the batch's first copy, or since the batch before was left
  // landing.
  std::chrono::steady_clock::time_point started_;
  // What put-backs may still write back before the process is ended.
  int64_t budget_ = INT64_MAX;
  int64_t rewritten_ = 0;
  bool stopped_ = false;
};

#endif  // PLIM_COMPACT_BATCH_H_
