#include "compact/batch.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "compact/compact.h"

namespace {

using Stage = FileJob::Stage;

// The most files a batch takes, whatever the process may hold open: more
// would save few sync points and cost memory.
constexpr size_t kMostFiles = 4096;
// Descriptors kept for what else the run holds open.
constexpr size_t kOtherDescriptors = 64;

size_t DefaultFiles() {
  const size_t open = RaiseOpenFileLimit(2 * kMostFiles + kOtherDescriptors);
  return open > kOtherDescriptors + 2 ? (open - kOtherDescriptors) / 2 : 1;
}

constexpr char kInterrupted[] = "Skip: %s - interrupted\n";
constexpr char kSyncFailed[] = "Skip: %s - disk sync failed\n";

}  // namespace

Batch::Batch(RunRecord* run, ProcessState* process, FileHandle directory,
             const std::string& directoryName, const BatchLimits& limits)
    : run_(run),
      fs_(&run->fs()),
      process_(process),
      directory_(directory),
      directoryName_(directoryName.empty() ? "." : directoryName),
      limits_(limits),
      expandTabs_(g_expandTabs),
      removeEmpty_(g_removeEmpty) {
  if (limits_.files == 0)
    limits_.files = std::min(kMostFiles, DefaultFiles());
  // Never more pointers than the batch makes room for: taking a file
  // takes no memory.
  jobs_.reserve(2 * limits_.files);
  FileInfo info;
  if (fs_->GetInfo(directory_, &info) == 0)
    volume_ = info.id.volume;
}

int64_t* Batch::Budget() {
  budget_ = std::min(budget_, process_->MostToPutBack());
  return &budget_;
}

Batch::~Batch() { Finish(); }

void Batch::Take(std::unique_ptr<FileJob> job) {
  if (job->stage == Stage::kLeft && jobs_.empty() && landing_.empty()) {
    job->said.Print();
    return;
  }
  // A file left alone waits only to be said of in its turn: it keeps no
  // descriptor from the files the batch is bounded by.
  if (job->stage == Stage::kLeft)
    static_cast<void>(job->file.Close());  // only read
  if (job->stage == Stage::kCopied) {
    // A file that would take the batch past its bytes goes into the next.
    if (copies_ > 0 && bytes_ + job->info.size > limits_.bytes)
      Run();
    if (copies_ == 0)
      started_ = std::chrono::steady_clock::now();
    ++copies_;
    bytes_ += job->info.size;
  }
  if (job->file.held() && job->info.links > 1)
    ++linked_;
  jobs_.push_back(std::move(job));
  const bool late =
      limits_.seconds > 0 &&
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_)
              .count() >= limits_.seconds;
  if (copies_ >= limits_.files || bytes_ >= limits_.bytes ||
      jobs_.size() >= 2 * limits_.files ||
      ((copies_ > 0 || !landing_.empty()) && late))
    Run();
}

bool Batch::Holds(const FileId& id) const {
  return std::any_of(jobs_.begin(), jobs_.end(), [&](const auto& job) {
    return job->file.held() && job->info.id == id;
  });
}

bool Batch::HoldsLinkedFiles() const { return linked_ > 0; }

void Batch::Finish() {
  if (!jobs_.empty())
    Run();
  Land(false);
}

bool Batch::SyncPoint(const std::vector<WrittenFile>& files, Said* said) {
  const int error = fs_->Sync(directory_, files);
  if (error != 0 && said->empty())
    said->Error("\a\nSync Error !\n", directoryName_, error);
  return error == 0;
}

void Batch::Land(bool named) {
  if (landing_.empty())
    return;
  std::vector<WrittenFile> putBack;
  bool committed = false;
  for (const Landing& landing : landing_) {
    const FileJob* job = landing.job.get();
    committed = committed || landing.lines >= 0;
    if (job != nullptr && job->stage == Stage::kPutBack && job->file.held())
      putBack.push_back(WrittenFile{job->file.get(), job->info.id.volume});
  }
  const bool waits = (committed && !named) || !putBack.empty();
  const bool durable = !waits || SyncPoint(putBack, &landingSaid_);
  landingSaid_.Print();
  for (const Landing& landing : landing_) {
    if (FileJob* job = landing.job.get()) {
      SettlePutBack(job, durable);
      LetGo(job);
      job->said.Print();
    }
    if (landing.lines >= 0) {
      ++rewritten_;
      printf("Done: %" PRId64 " line(s) total\n", landing.lines);
    }
  }
  landing_.clear();
}

void Batch::PutBackAll(const char* reason) {
  for (const std::unique_ptr<FileJob>& job : jobs_) {
    switch (job->stage) {
      case Stage::kCopied:
      case Stage::kWhole:
        Discard(job.get(), fs_);
        job->said.Skip(reason, job->name);
        job->stage = Stage::kLeft;
        break;
      case Stage::kRewritten:
        PutBackFile(job.get(), fs_, &buffers_, Budget(), reason);
        break;
      case Stage::kLeft:
      case Stage::kPutBack:
      case Stage::kKept:
        break;
    }
  }
}

void Batch::LetGo(FileJob* job) {
  if (job->copy.held()) {
    // A copy that became the backup, or that holds the only original, was
    // on the disk before its file was written over.
    if (int error = job->copy.Close())
      job->said.Error("\a\nBackup File Error !\n",
                      job->backupMade ? job->Backup() : job->CopyNow(), error);
  }
  // Files only read, or given up to what another program made of them.
  static_cast<void>(job->file.Close());
  if (job->recorded && !job->backupMade) {
    run_->Remove(job->info, job->Backup());
    job->recorded = false;
  }
}

void Batch::SettlePutBack(FileJob* job, bool durable) {
  if (job->stage != Stage::kPutBack)
    return;
  int error = durable ? 0 : EIO;
  if (job->file.held()) {
    const int closeError = job->file.Close();
    error = error != 0 ? error : closeError;
  }
  if (error != 0) {
    // The put-back may not be on the disk: the copy stays, and says
    // where the original is.
    job->said.Error("\a\nThe original is kept in ", job->CopyNow(), error);
    job->stage = Stage::kKept;
    return;
  }
  Discard(job, fs_);
  job->stage = Stage::kLeft;
}

void Batch::Run() {
  std::vector<WrittenFile> files;
  const auto collect = [&](bool copies, std::initializer_list<Stage> stages) {
    files.clear();
    for (const std::unique_ptr<FileJob>& job : jobs_) {
      if (std::find(stages.begin(), stages.end(), job->stage) == stages.end())
        continue;
      if (copies && job->copy.held())
        files.push_back(WrittenFile{job->copy.get(), volume_});
      else if (!copies && job->file.held())
        files.push_back(WrittenFile{job->file.get(), job->info.id.volume});
    }
    return files;
  };
  bool aborted = false;
  const auto abort = [&](const char* reason) {
    PutBackAll(reason);
    aborted = true;
  };

  // The copies, on the disk under the names of copies being made, and
  // with them the names of the batch before's backups; then the copies
  // under their whole names.
  bool landed = false;
  if (copies_ > 0) {
    if (process_->Interrupted()) {
      abort(kInterrupted);
    } else if (!SyncPoint(collect(true, {Stage::kCopied}), &said_)) {
      abort(kSyncFailed);
    } else {
      landed = true;
      bool named = false;
      for (const std::unique_ptr<FileJob>& job : jobs_) {
        if (job->stage != Stage::kCopied)
          continue;
        if (job->copyName == CopyName::kSummed) {
          job->stage = Stage::kWhole;  // by its sum, now on the disk
          continue;
        }
        job->stage = NameWhole(job.get(), fs_) ? Stage::kWhole : Stage::kLeft;
        named = named || job->stage == Stage::kWhole;
      }
      if (named && !SyncPoint({}, &said_))
        abort(kSyncFailed);
    }
  }
  // What became of the files of the batch before is said before anything
  // of this one.
  Land(landed);

  // The rewrites.
  for (const std::unique_ptr<FileJob>& job : jobs_) {
    if (aborted)
      break;
    if (job->stage != Stage::kWhole)
      continue;
    if (process_->Interrupted()) {
      abort(kInterrupted);
      break;
    }
    const Failure failure = RewriteFile(job.get(), fs_, process_, &buffers_,
                                        expandTabs_, removeEmpty_);
    const char* reason = nullptr;  // said of a file put back
    switch (failure.what) {
      case Failure::kNone:
        job->stage = Stage::kRewritten;
        continue;
      case Failure::kStale:
        Discard(job.get(), fs_);
        job->said.Skip("Skip: %s - file changed during backup\n", job->name);
        job->stage = Stage::kLeft;
        continue;
      case Failure::kInterrupted:
        job->stage = Stage::kRewritten;
        abort(kInterrupted);
        continue;
      case Failure::kBinary:
        reason = "Skip: %s - binary file\n";
        break;
      case Failure::kChanged:
        reason = "Skip: %s - file changed during rewrite\n";
        break;
      case Failure::kCut:  // the put-back finds it so again, and keeps out
      case Failure::kRead:
      case Failure::kWrite:
      case Failure::kMove:
        SayFailure(job.get(), failure);
        break;
    }
    if (!WrittenOver(*job)) {
      // Nothing was written over: the copy only goes.
      Discard(job.get(), fs_);
      if (reason != nullptr)
        job->said.Skip(reason, job->name);
      job->stage = Stage::kLeft;
    } else {
      PutBackFile(job.get(), fs_, &buffers_, Budget(), reason);
    }
  }
  if (!aborted && process_->Interrupted())
    abort(kInterrupted);

  // The rewritten files and the files put back, on the disk; only then
  // may a copy become a backup, or go.
  bool durable = true;
  if (std::any_of(jobs_.begin(), jobs_.end(), [](const auto& job) {
        return job->stage == Stage::kRewritten || job->stage == Stage::kPutBack;
      })) {
    durable = SyncPoint(collect(false, {Stage::kRewritten, Stage::kPutBack}),
                        &said_);
    if (!durable && !aborted) {
      abort(kSyncFailed);
      durable = SyncPoint(collect(false, {Stage::kPutBack}), &said_);
    }
  }
  for (const std::unique_ptr<FileJob>& job : jobs_)
    SettlePutBack(job.get(), durable);

  // The commits.  Their names go on the disk with the next batch's copies,
  // or at the run's end, and only then is said what became of the files.
  if (!aborted && durable) {
    for (const std::unique_ptr<FileJob>& job : jobs_) {
      if (job->stage == Stage::kRewritten)
        Commit(job.get(), run_, &buffers_, Budget());
    }
  }
  // A file done with, of which nothing is left to say but that, lands as
  // its line count alone: a batch lands while the next one is taken.  Only
  // a file put back holds its descriptors until it lands.
  for (std::unique_ptr<FileJob>& job : jobs_) {
    if (job->stage != Stage::kPutBack)
      LetGo(job.get());
    Landing landing;
    landing.lines = job->done ? job->lines : -1;
    if (!job->done || !job->said.empty())
      landing.job = std::move(job);
    landing_.push_back(std::move(landing));
  }
  landingSaid_ = std::move(said_);
  said_ = Said();
  started_ = std::chrono::steady_clock::now();
  jobs_.clear();
  linked_ = 0;
  copies_ = 0;
  bytes_ = 0;
}
