#include "compact/transaction.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "compact/content_sum.h"
#include "compact/pieces.h"
#include "compact/progress.h"

namespace {

using Stage = FileJob::Stage;

// The changes of stage a file's transaction makes: a copy is made, becomes
// whole, lets its file be rewritten and becomes the backup; or, at any
// step before that, it goes, putting the file back first where the file
// was written over, or stays as the only original.
bool Allowed(Stage from, Stage to) {
  switch (from) {
    case Stage::kLeft:
      return to == Stage::kCopied || to == Stage::kFinishing;
    case Stage::kCopied:
      return to == Stage::kWhole || to == Stage::kLeft;
    case Stage::kWhole:
      return to == Stage::kRewritten || to == Stage::kLeft ||
             to == Stage::kPutBack || to == Stage::kKept;
    case Stage::kRewritten:
      return to == Stage::kCommitted || to == Stage::kPutBack ||
             to == Stage::kKept;
    case Stage::kFinishing:
      return to == Stage::kCommitted || to == Stage::kKept;
    case Stage::kPutBack:
      return to == Stage::kLeft || to == Stage::kKept;
    case Stage::kKept:
    case Stage::kCommitted:
      return false;
  }
  return false;
}

}  // namespace

Buffers::Buffers() {
  path.reserve(MAX_PATH);
  otherPath.reserve(MAX_PATH);
}

void FileJob::MoveTo(Stage next) {
  if (!Allowed(stage_, next)) {
    SayErr("plim: a file went from stage %d to %d\n", static_cast<int>(stage_),
           static_cast<int>(next));
    abort();
  }
  stage_ = next;
}

void FileJob::CopyNow(std::string* path) const {
  CopyPath(name.c_str(), tag, copyName, path);  // fits: checked before
}

void FileJob::Backup(std::string* path) const {
  BackupPath(name.c_str(), path);  // fits: checked before
}

bool MakeCopy(FileJob* job, RunRecord* run, ProcessState* process,
              const char* head, size_t headSize, Buffers* buffers) {
  FileSystem* fs = &run->fs();
  std::string* path = &buffers->path;
  const int64_t size = job->info.size;
  const bool atOnce = static_cast<int64_t>(headSize) == size;
  int error = EEXIST;
  // A copy written at once carries the sum of its bytes in its name, and
  // is whole once they are on the disk, without a second name to wait for.
  // One whose name would be too long, or is taken, is made as the others.
  if (atOnce) {
    job->tag = SumOf(head, headSize);
    if (CopyPath(job->name.c_str(), job->tag, CopyName::kSummed, path)) {
      error = fs->CreateCopy(path->c_str(), job->info, job->copy.receive());
      if (error == 0)
        job->copyName = CopyName::kSummed;
    }
  }
  // A name taken, by another run's copy or by anyone, only costs a tag.
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts && error == EEXIST; ++attempt) {
    job->tag = run->NextTag();
    CopyPath(job->name.c_str(), job->tag, CopyName::kBeingMade, path);
    error = fs->CreateCopy(path->c_str(), job->info, job->copy.receive());
    if (error == 0)
      job->copyName = CopyName::kBeingMade;
  }
  if (error != 0) {
    // The copy is made beside the file: where that is refused, what
    // cannot be written is the directory, which is named after the file.
    std::string what = job->name;
    if (error == EACCES || error == EPERM || error == EROFS) {
      const std::string directory = DirectoryOf(job->name);
      char text[64 + 2 * MAX_PATH];
      snprintf(text, sizeof text, "%s: its directory %s cannot be written",
               job->name.c_str(),
               directory.empty() ? "." : directory.c_str());
      what = text;
    }
    job->messages.Error("\a\nBackup File Error !\n", what, error);
    return false;
  }
  job->MoveTo(Stage::kCopied);
  if (size > kCopyStep)
    ProgressWorkingOn("copying", job->name.c_str(), size);
  error = atOnce ? fs->WriteAt(job->copy.get(), head, headSize, 0)
                 : CopyStart(fs, job->file.get(), job->copy.get(), size,
                             buffers->out.get(), [process](int64_t done) {
                               ProgressWorked(done);
                               return !process->Interrupted();
                             });
  ProgressStepDone();
  if (error == 0)
    error = fs->SetLastWriteTime(job->copy.get(), job->info.lastWrite);
  if (error == 0)
    return true;
  if (error == EINTR && process->Interrupted()) {
    Discard(job, fs, buffers);
    job->messages.Skip("Skip: %s - interrupted\n", job->name);
    return false;
  }
  // A file that another program cut meanwhile ends before its copy does.
  FileInfo now;
  if (fs->GetInfo(job->file.get(), &now) == 0 && now.size < size)
    job->messages.Skip("Skip: %s - file changed during backup\n", job->name);
  else
    job->messages.Error("\a\nBackup File Error !\n", job->name, error);
  Discard(job, fs, buffers);
  return false;
}

bool NameWhole(FileJob* job, FileSystem* fs, Buffers* buffers) {
  std::string* from = &buffers->path;
  std::string* to = &buffers->otherPath;
  job->CopyNow(from);
  CopyPath(job->name.c_str(), job->tag, CopyName::kWhole, to);
  if (int error = fs->Rename(job->copy.get(), from->c_str(), to->c_str())) {
    job->messages.Error("\a\nBackup File Error !\n", *from, error);
    Discard(job, fs, buffers);
    return false;
  }
  job->copyName = CopyName::kWhole;
  job->MoveTo(Stage::kWhole);
  return true;
}

void Discard(FileJob* job, FileSystem* fs, Buffers* buffers) {
  // A name that no longer leads to the copy is not the copy's to delete.
  std::string* path = &buffers->path;
  job->CopyNow(path);
  const int error = fs->DeleteOpenFile(job->copy.get(), path->c_str());
  if (error != 0 && error != ENOENT)
    job->messages.Error("\a\nDelete File Error !\n", *path, error);
  static_cast<void>(job->copy.Close());  // thrown away: nothing to lose
  job->copyName = CopyName::kNone;
  job->MoveTo(Stage::kLeft);
}

bool WrittenOver(const FileJob& job) {
  const int64_t size = job.info.size;
  return job.written.dirty > 0 || job.written.low != size ||
         job.written.high != size;
}

Failure RewriteFile(FileJob* job, FileSystem* fs, ProcessState* process,
                    Buffers* buffers, bool expandTabs, bool removeEmpty) {
  job->written = Written{0, job->info.size, job->info.size};
  const Scan scan =
      ScanFirstChunk(fs, job->file.get(), job->info.size, buffers->in.get());
  if (scan.kind == Scan::kUnreadable)
    return Failure{Failure::kRead, scan.error};
  // A writer that changed the file since the copy was made: the copy
  // would not be its original.  This look, the last before the first
  // write, is also the one that write needs.
  FileInfo now;
  if (int error = fs->GetInfo(job->file.get(), &now))
    return Failure{Failure::kRead, error};
  if (now.size != job->info.size || now.lastWrite != job->info.lastWrite)
    return Failure{Failure::kStale};
  Rewriter rewriter(fs, job->file.get(), job->info.size, buffers->out.get(),
                    expandTabs, removeEmpty);
  if (job->info.size > kCopyStep)
    ProgressWorkingOn("rewriting", job->name.c_str(), job->info.size);
  const Failure failure =
      Rewrite(fs, process, job->file.get(), job->copy.get(), job->info.size,
              scan, buffers->in.get(), &rewriter);
  ProgressStepDone();
  job->lines = rewriter.lines();
  job->written = rewriter.written();
  return failure;
}

void SayFailure(FileJob* job, const Failure& failure, Buffers* buffers) {
  switch (failure.what) {
    case Failure::kRead:
      if (failure.inCopy) {
        job->CopyNow(&buffers->path);
        job->messages.Error("\a\nRead Input File Error !\n", buffers->path,
                            failure.error);
      } else {
        job->messages.Error("\a\nRead Input File Error !\n", job->name,
                            failure.error);
      }
      break;
    case Failure::kWrite: {
      char line[64];
      snprintf(line, sizeof line,
               "Lie: %" PRId64 " - write output file error !\n", job->lines);
      job->messages.Line(line);
      job->messages.Error("", job->name, failure.error);
      break;
    }
    case Failure::kMove:
      job->Backup(&buffers->path);
      job->messages.Error("\a\nBackup File Error !\n", buffers->path,
                          failure.error);
      break;
    case Failure::kNone:
    case Failure::kBinary:
    case Failure::kInterrupted:
    case Failure::kChanged:
    case Failure::kCut:
    case Failure::kStale:
      break;
  }
}

namespace {

// Opens the file again, once its handle is gone, to put it back; the
// handle is then held again, for the sync point to come.
int ReopenAndPutBack(FileSystem* fs, FileJob* job, char* buffer,
                     bool* cutByAnother) {
  if (int error = fs->OpenForUpdate(job->name.c_str(), job->file.receive()))
    return error;
  FileInfo info;
  if (int error = fs->GetInfo(job->file.get(), &info))
    return error;
  if (info.id != job->info.id)
    return ENOENT;  // the name no longer leads to the file
  return PutBack(fs, job->file.get(), job->copy.get(), job->info, job->written,
                 buffer, cutByAnother);
}

// Leaves the job's file to the program that cut it while it was rewritten:
// what that program wrote is its own, and the original stays in the copy,
// on the disk under its whole name.
void LeaveToOther(FileJob* job, Buffers* buffers) {
  job->MoveTo(Stage::kKept);
  job->CopyNow(&buffers->path);
  job->messages.Skip(
      "Skip: %s - cut by another program; its original is in %s\n", job->name,
      buffers->path);
}

// Whether `backup` may be replaced by the backup of the job's file: not
// where it is a backup this run made for another file, whose original it
// holds, nor where it is the file itself, nor where that cannot be told.
// `*reason` says which of the first two; the third is said here.
bool MayReplace(FileJob* job, RunRecord* run, const std::string& backup,
                const char** reason) {
  FileInfo older;
  const int error = run->fs().GetPathInfo(backup.c_str(), &older);
  if (error == ENOENT || error == ELOOP)
    return true;  // nothing there, or a link the rename replaces
  if (error != 0)
    job->messages.Error("\a\nBackup File Error !\n", backup, error);
  else if (older.id == job->info.id)
    *reason = "Skip: %s - file is its own backup\n";
  else if (run->MadeBackup(backup, older))
    *reason = "Skip: %s - backup already made in this run\n";
  else
    return true;
  return false;
}

// Renames the job's copy, named `copy`, onto its backup `backup`, and has
// the run remember the backup as its own, by the file it is.
int RenameOntoBackup(FileJob* job, RunRecord* run, const std::string& copy,
                     const std::string& backup) {
  FileSystem* fs = &run->fs();
  FileInfo made;
  if (int error = fs->GetInfo(job->copy.get(), &made))
    return error;
  std::string nameKey;
  if (!made.id.Known()) {
    try {
      nameKey = NameKey(backup);  // where it cannot be known by what it is
    } catch (const std::bad_alloc&) {
      return ENOMEM;
    }
  }
  if (int error = fs->Rename(job->copy.get(), copy.c_str(), backup.c_str()))
    return error;
  job->copyName = CopyName::kNone;
  run->Made(job->info, made, std::move(nameKey));
  return 0;
}

// Where a file could not be put back: its copy, the only original, takes
// the older backup's place where it may, so that it is found where
// originals are.
void KeepOriginal(FileJob* job, RunRecord* run, Buffers* buffers, int error) {
  job->MoveTo(Stage::kKept);
  job->messages.Error("\a\nRestore File Error !\n", job->name, error);
  std::string* copy = &buffers->path;
  std::string* backup = &buffers->otherPath;
  job->CopyNow(copy);
  job->Backup(backup);
  const char* reason = nullptr;
  const int moveError = MayReplace(job, run, *backup, &reason)
                            ? RenameOntoBackup(job, run, *copy, *backup)
                            : EEXIST;
  if (moveError != 0)
    job->messages.Error("\a\nThe original is kept in ", *copy, moveError);
}

}  // namespace

void PutBackFile(FileJob* job, RunRecord* run, Buffers* buffers,
                 int64_t* budget, const char* reason) {
  if (job->stage() == Stage::kFinishing) {
    job->MoveTo(Stage::kKept);
    job->CopyNow(&buffers->path);
    job->messages.Skip(
        "Skip: %s - an earlier run was cut short; its original is in %s\n",
        job->name, buffers->path);
    return;
  }
  FileSystem* fs = &run->fs();
  const int64_t bytes = std::min(job->written.dirty, job->info.size);
  bool cut = false;
  int error;
  if (bytes > *budget) {
    // The process is about to be ended from outside: a put-back cut off
    // halfway is not begun.  One rename leaves the original where a
    // failed put-back leaves it, in BASE.BAK.
    error = EINTR;
  } else {
    *budget -= bytes;
    if (bytes > kCopyStep)
      ProgressWorkingOn("putting back", job->name.c_str(), bytes);
    error = job->file.held()
                ? PutBack(fs, job->file.get(), job->copy.get(), job->info,
                          job->written, buffers->out.get(), &cut)
                : ReopenAndPutBack(fs, job, buffers->out.get(), &cut);
  }
  ProgressStepDone();
  if (error == 0 && cut) {
    LeaveToOther(job, buffers);
    return;
  }
  if (error != 0) {
    KeepOriginal(job, run, buffers, error);
    return;
  }
  job->MoveTo(Stage::kPutBack);
  if (reason != nullptr)
    job->messages.Skip(reason, job->name);
}

void Commit(FileJob* job, RunRecord* run, Buffers* buffers, int64_t* budget) {
  if (int error = job->file.Close()) {
    SayFailure(job, Failure{Failure::kWrite, error}, buffers);
    PutBackFile(job, run, buffers, budget, nullptr);
    return;
  }
  // What the backup's name leads to now, whatever the file system's rules
  // for names: a backup this run made for another file, whose original it
  // holds, or the file itself, are not to be replaced.
  std::string* backup = &buffers->otherPath;
  job->Backup(backup);
  const char* reason = nullptr;
  if (!MayReplace(job, run, *backup, &reason)) {
    PutBackFile(job, run, buffers, budget, reason);
    return;
  }
  std::string* copy = &buffers->path;
  job->CopyNow(copy);
  if (int error = RenameOntoBackup(job, run, *copy, *backup)) {
    SayFailure(job, Failure{Failure::kMove, error}, buffers);
    PutBackFile(job, run, buffers, budget, nullptr);
    return;
  }
  job->MoveTo(Stage::kCommitted);
  // Let go at once, so that the backup can be looked up by its name: Wine
  // refuses to open a file renamed through a handle while it is held.  It
  // was on the disk before its file was written over.
  if (int error = job->copy.Close())
    job->messages.Error("\a\nBackup File Error !\n", *backup, error);
}
