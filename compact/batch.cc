#include "compact/batch.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "compact/compact.h"
#include "compact/key_filter.h"
#include "compact/progress.h"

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

Batch::Batch(RunRecord* run, ProcessState* process,
             DirectorySystem* directories, FileHandle directory,
             const std::string& directoryName, const BatchLimits& limits)
    : run_(run),
      fs_(&run->fs()),
      process_(process),
      directories_(directories),
      directory_(directory),
      directoryName_(directoryName.empty() ? "." : directoryName),
      limits_(limits),
      expandTabs_(g_expandTabs),
      removeEmpty_(g_removeEmpty) {
  if (limits_.files == 0)
    limits_.files = std::min(kMostFiles, DefaultFiles());
  // A batch takes as many files left alone as copies, at most.
  const size_t most = 2 * limits_.files;
  jobs_.reserve(most);
  landing_.reserve(most);
  written_.reserve(most);
  claimed_ = KeyFilter(most);
  FileInfo info;
  if (fs_->GetInfo(directory_, &info) == 0)
    volume_ = info.id.volume;
  started_ = std::chrono::steady_clock::now();
}

Batch::~Batch() { Finish(); }

bool Batch::Late() const {
  return limits_.seconds > 0 &&
         std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                       started_)
                 .count() >= limits_.seconds;
}

void Batch::MakeRoomFor(int64_t bytes) {
  if (inHand_ > 0 && bytes_ + bytes > limits_.bytes) {
    Run();
    // A file that is a batch of its own may take long to copy: what came
    // before it is said first.
    Land();
  } else if ((inHand_ > 0 || !landing_.empty()) && Late()) {
    Run();
  }
}

void Batch::Add(std::unique_ptr<FileJob> job) {
  if (job->stage() == Stage::kLeft && jobs_.empty() && landing_.empty()) {
    job->messages.Print();
    ProgressFileSaid();
    return;
  }
  // A file left alone waits only to be said of in its turn: it keeps no
  // descriptor from the files the batch is bounded by.
  if (job->stage() == Stage::kLeft)
    static_cast<void>(job->file.Close());  // only read
  if (job->stage() == Stage::kCopied || job->stage() == Stage::kFinishing) {
    if (inHand_ == 0)
      started_ = std::chrono::steady_clock::now();
    ++inHand_;
    claimed_.Insert(job->backupKey);
  }
  if (job->stage() == Stage::kCopied)
    bytes_ += job->info.size;
  if (job->file.held() && job->info.links > 1)
    ++linked_;
  jobs_.push_back(std::move(job));
  if (inHand_ >= limits_.files || bytes_ >= limits_.bytes ||
      jobs_.size() >= 2 * limits_.files ||
      ((inHand_ > 0 || !landing_.empty()) && Late()))
    Run();
}

bool Batch::Holds(const FileId& id) const {
  return std::any_of(jobs_.begin(), jobs_.end(), [&](const auto& job) {
    return job->file.held() && job->info.id == id;
  });
}

bool Batch::Claims(const std::string& backup) const {
  // Thousands of files a batch: their backups' names are made only where
  // their keys may be alike.
  const uint64_t key = KeyOf(NameKey(backup));
  if (!claimed_.MayHold(key))
    return false;
  std::string theirs;
  for (const std::unique_ptr<FileJob>& job : jobs_) {
    if (job->stage() == Stage::kLeft || job->backupKey != key)
      continue;
    job->Backup(&theirs);
    if (SameName(theirs, backup))
      return true;
  }
  return false;
}

void Batch::Finish() {
  if (!jobs_.empty())
    Run();
  Land();
}

void Batch::Run() {
  if (inHand_ > 0)
    TakeThroughSteps();
  MakeDurable({});
  Land();
  for (std::unique_ptr<FileJob>& job : jobs_)
    ToLanding(std::move(job));
  jobs_.clear();
  landingMessages_ = std::move(messages_);
  messages_ = Messages();
  landingNamed_ = false;
  claimed_.Clear();
  inHand_ = 0;
  linked_ = 0;
  bytes_ = 0;
  started_ = std::chrono::steady_clock::now();
  // A batch that committed nothing has nothing to wait for.
  if (!LandingWaits())
    Land();
}

void Batch::TakeThroughSteps() {
  if (process_->Interrupted())
    return PutBackAll(kInterrupted);
  if (!MakeRoomInRecord())
    return;
  if (!SyncCopies())
    return PutBackAll(kSyncFailed);
  Land();  // that sync point put the batch before's names on the disk
  if (!NameCopiesWhole())
    return PutBackAll(kSyncFailed);
  if (!RewriteAll())
    return PutBackAll(kInterrupted);
  if (!MakeDurable({Stage::kRewritten, Stage::kFinishing}))
    return PutBackAll(kSyncFailed);
  CommitAll();
}

bool Batch::MakeRoomInRecord() {
  try {
    size_t withoutIds = 0, linked = 0;
    for (const std::unique_ptr<FileJob>& job : jobs_) {
      if (job->stage() != Stage::kCopied && job->stage() != Stage::kFinishing)
        continue;
      withoutIds += job->info.id.Known() ? 0 : 1;
      linked += job->info.links > 1 ? 1 : 0;
    }
    run_->Reserve(inHand_, withoutIds, linked);
    return true;
  } catch (const std::bad_alloc&) {
    // Without room to remember the backups, none may be made: a later
    // file could replace one.  Nothing is written over yet.
    for (std::unique_ptr<FileJob>& job : jobs_) {
      if (job->stage() == Stage::kCopied)
        job->messages.Error("\a\nNot Enough Memory !\n", job->name, ENOMEM);
    }
    PutBackAll(nullptr);
    return false;
  }
}

bool Batch::SyncCopies() {
  return SyncPoint(CopiesAt(Stage::kCopied), &messages_);
}

bool Batch::NameCopiesWhole() {
  bool named = false;
  for (const std::unique_ptr<FileJob>& job : jobs_) {
    if (job->stage() != Stage::kCopied)
      continue;
    if (job->copyName == CopyName::kSummed) {
      job->MoveTo(Stage::kWhole);  // by its sum, now on the disk
      continue;
    }
    named = NameWhole(job.get(), fs_, &buffers_) || named;
  }
  return !named || SyncPoint({}, &messages_);
}

bool Batch::RewriteAll() {
  for (const std::unique_ptr<FileJob>& job : jobs_) {
    if (job->stage() != Stage::kWhole)
      continue;
    if (process_->Interrupted() || !Rewrite(job.get()))
      return false;
  }
  return !process_->Interrupted();
}

bool Batch::Rewrite(FileJob* job) {
  const Failure failure = RewriteFile(job, fs_, process_, &buffers_,
                                      expandTabs_, removeEmpty_);
  const char* reason = nullptr;  // said of a file put back
  switch (failure.what) {
    case Failure::kNone:
      job->MoveTo(Stage::kRewritten);
      return true;
    case Failure::kStale:
      Discard(job, fs_, &buffers_);
      job->messages.Skip("Skip: %s - file changed during backup\n", job->name);
      return true;
    case Failure::kInterrupted:
      reason = kInterrupted;
      break;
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
      SayFailure(job, failure, &buffers_);
      break;
  }
  if (WrittenOver(*job)) {
    PutBackFile(job, run_, &buffers_, PutBackBudget(), reason);
  } else {
    Discard(job, fs_, &buffers_);  // nothing was written over
    if (reason != nullptr)
      job->messages.Skip(reason, job->name);
  }
  return failure.what != Failure::kInterrupted;
}

void Batch::CommitAll() {
  // An interrupt from here on waits: a rename is all that is left.
  for (const std::unique_ptr<FileJob>& job : jobs_) {
    if (job->stage() == Stage::kRewritten || job->stage() == Stage::kFinishing)
      Commit(job.get(), run_, &buffers_, PutBackBudget());
  }
}

void Batch::PutBackAll(const char* reason) {
  stopped_ = stopped_ || reason == kInterrupted;
  for (const std::unique_ptr<FileJob>& job : jobs_) {
    switch (job->stage()) {
      case Stage::kCopied:
      case Stage::kWhole:
        // A copy no file depends on yet: it goes without a wait.
        Discard(job.get(), fs_, &buffers_);
        if (reason != nullptr)
          job->messages.Skip(reason, job->name);
        break;
      case Stage::kRewritten:
      case Stage::kFinishing:
        PutBackFile(job.get(), run_, &buffers_, PutBackBudget(), reason);
        break;
      case Stage::kLeft:
      case Stage::kPutBack:
      case Stage::kKept:
      case Stage::kCommitted:
        break;
    }
  }
}

bool Batch::MakeDurable(std::initializer_list<Stage> stages) {
  const std::vector<WrittenFile>& files = FilesAt(stages);
  if (files.empty())
    return true;
  const bool durable = SyncPoint(files, &messages_);
  for (const std::unique_ptr<FileJob>& job : jobs_) {
    if (job->stage() != Stage::kPutBack)
      continue;
    int error = durable ? 0 : EIO;
    const int closeError = job->file.Close();
    error = error != 0 ? error : closeError;
    if (error == 0) {
      Discard(job.get(), fs_, &buffers_);
      continue;
    }
    // The put-back may not be on the disk: the copy stays, and says where
    // the original is.
    job->CopyNow(&buffers_.path);
    job->messages.Error("\a\nThe original is kept in ", buffers_.path, error);
    job->MoveTo(Stage::kKept);
  }
  return durable;
}

bool Batch::LandingWaits() const {
  return !landingNamed_ &&
         std::any_of(landing_.begin(), landing_.end(),
                     [](const Landing& landing) { return landing.lines >= 0; });
}

void Batch::Land() {
  if (LandingWaits())
    SyncPoint({}, &landingMessages_);
  landingMessages_.Print();
  for (Landing& landing : landing_) {
    ProgressFileSaid();
    if (landing.job)
      landing.job->messages.Print();
    if (landing.lines < 0)
      continue;
    const bool finished = landing.job && landing.job->finishing;
    if (finished)
      landing.job->Backup(&buffers_.path);
    if (!landingNamed_ && finished) {
      SayNamed("Unconfirmed: %s - rewritten by an earlier run cut short; "
               "its original is in %s, which the disk did not confirm\n",
               landing.job->name, buffers_.path);
    } else if (!landingNamed_) {
      // As "Done", in the order of the files.
      SayOut("Unconfirmed: %" PRId64 " line(s) total; its original is in "
             "its backup, which the disk did not confirm\n",
             landing.lines);
    } else if (finished) {
      ++rewritten_;
      SayNamed("Finished: %s - rewritten by an earlier run cut short; its "
               "original is now in %s\n",
               landing.job->name, buffers_.path);
    } else {
      ++rewritten_;
      SayOut("Done: %" PRId64 " line(s) total\n", landing.lines);
    }
  }
  landing_.clear();
  landingMessages_ = Messages();
}

bool Batch::SyncPoint(const std::vector<WrittenFile>& files, Messages* messages) {
  const int error = directories_->Sync(directory_, files);
  if (error != 0 && messages->empty())
    messages->Error("\a\nSync Error !\n", directoryName_, error);
  // Every sync point puts the directory's names on the disk, the backups'
  // names of the batch landing among them.
  landingNamed_ = landingNamed_ || error == 0;
  return error == 0;
}

const std::vector<WrittenFile>& Batch::CopiesAt(Stage stage) {
  written_.clear();
  for (const std::unique_ptr<FileJob>& job : jobs_) {
    if (job->stage() == stage && job->copy.held())
      written_.push_back(WrittenFile{job->copy.get(), volume_});
  }
  return written_;
}

const std::vector<WrittenFile>& Batch::FilesAt(
    std::initializer_list<Stage> stages) {
  written_.clear();
  for (const std::unique_ptr<FileJob>& job : jobs_) {
    const bool listed =
        job->stage() == Stage::kPutBack ||
        std::find(stages.begin(), stages.end(), job->stage()) != stages.end();
    if (listed && job->file.held())
      written_.push_back(WrittenFile{job->file.get(), job->info.id.volume});
  }
  return written_;
}

void Batch::ToLanding(std::unique_ptr<FileJob> job) {
  if (job->copy.held()) {
    // A copy that holds the only original was on the disk before its file
    // was written over.
    const int error = job->copy.Close();
    if (error != 0) {
      job->CopyNow(&buffers_.path);
      job->messages.Error("\a\nBackup File Error !\n", buffers_.path, error);
    }
  }
  // Files only read, put back and closed, or given up to what another
  // program made of them.
  static_cast<void>(job->file.Close());
  Landing landing;
  if (job->stage() == Stage::kCommitted)
    landing.lines = job->lines;
  if (landing.lines < 0 || job->finishing || !job->messages.empty())
    landing.job = std::move(job);
  landing_.push_back(std::move(landing));
}

int64_t* Batch::PutBackBudget() {
  budget_ = std::min(budget_, process_->MostToPutBack());
  return &budget_;
}
