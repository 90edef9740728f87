#include "compact/transaction.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>

#include "compact/content_sum.h"
#include "compact/pieces.h"

std::string FileJob::CopyNow() const {
  std::string path;
  CopyPath(name.c_str(), tag, copyName, &path);  // fits: checked before
  return path;
}

std::string FileJob::Backup() const {
  std::string path;
  BackupPath(name.c_str(), &path);  // fits: checked before
  return path;
}

bool MakeCopy(FileJob* job, RunRecord* run, const char* head, size_t headSize,
              char* buffer) {
  FileSystem* fs = &run->fs();
  const int64_t size = job->info.size;
  const bool atOnce = static_cast<int64_t>(headSize) == size;
  std::string path;
  int error = EEXIST;
  // A copy written at once carries the sum of its bytes in its name, and
  // is whole once they are on the disk, without a second name to wait for.
  // One whose name would be too long, or is taken, is made as the others.
  if (atOnce) {
    job->tag = SumOf(head, headSize);
    if (CopyPath(job->name.c_str(), job->tag, CopyName::kSummed, &path)) {
      error = fs->CreateCopy(path.c_str(), job->info, job->copy.receive());
      if (error == 0)
        job->copyName = CopyName::kSummed;
    }
  }
  // A name taken, by another run's copy or by anyone, only costs a tag.
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts && error == EEXIST; ++attempt) {
    job->tag = run->NextTag();
    CopyPath(job->name.c_str(), job->tag, CopyName::kBeingMade, &path);
    error = fs->CreateCopy(path.c_str(), job->info, job->copy.receive());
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
    job->said.Error("\a\nBackup File Error !\n", what, error);
    return false;
  }
  error = atOnce
              ? fs->WriteAt(job->copy.get(), head, headSize, 0)
              : CopyStart(fs, job->file.get(), job->copy.get(), size, buffer);
  if (error == 0)
    error = fs->SetLastWriteTime(job->copy.get(), job->info.lastWrite);
  if (error == 0)
    return true;
  // A file that another program cut meanwhile ends before its copy does.
  FileInfo now;
  if (fs->GetInfo(job->file.get(), &now) == 0 && now.size < size)
    job->said.Skip("Skip: %s - file changed during backup\n", job->name);
  else
    job->said.Error("\a\nBackup File Error !\n", job->name, error);
  Discard(job, fs);
  return false;
}

bool NameWhole(FileJob* job, FileSystem* fs) {
  const std::string from = job->CopyNow();
  std::string to;
  CopyPath(job->name.c_str(), job->tag, CopyName::kWhole, &to);
  if (int error = fs->Rename(job->copy.get(), from.c_str(), to.c_str())) {
    job->said.Error("\a\nBackup File Error !\n", from, error);
    Discard(job, fs);
    return false;
  }
  job->copyName = CopyName::kWhole;
  return true;
}

void Discard(FileJob* job, FileSystem* fs) {
  if (!job->copy.held())
    return;
  // A name that no longer leads to the copy is not the copy's to delete.
  const std::string path = job->CopyNow();
  const int error = fs->DeleteOpenFile(job->copy.get(), path.c_str());
  if (error != 0 && error != ENOENT)
    job->said.Error("\a\nDelete File Error !\n", path, error);
  static_cast<void>(job->copy.Close());  // thrown away: nothing to lose
  job->copyName = CopyName::kNone;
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
  const Failure failure =
      Rewrite(fs, process, job->file.get(), job->copy.get(), job->info.size,
              scan, buffers->in.get(), &rewriter);
  job->lines = rewriter.lines();
  job->written = rewriter.written();
  return failure;
}

void SayFailure(FileJob* job, const Failure& failure) {
  switch (failure.what) {
    case Failure::kRead:
      job->said.Error("\a\nRead Input File Error !\n",
                      failure.inCopy ? job->CopyNow() : job->name,
                      failure.error);
      break;
    case Failure::kWrite: {
      char line[64];
      snprintf(line, sizeof line,
               "Lie: %" PRId64 " - write output file error !\n", job->lines);
      job->said.Line(line);
      job->said.Error("", job->name, failure.error);
      break;
    }
    case Failure::kMove:
      job->said.Error("\a\nBackup File Error !\n", job->Backup(),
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

}  // namespace

void LeaveToOther(FileJob* job) {
  job->stage = FileJob::Stage::kKept;
  char line[128 + 3 * MAX_PATH];
  snprintf(line, sizeof line,
           "Skip: %s - cut by another program; its original is in %s\n",
           Printable(job->name.c_str()).c_str(),
           Printable(job->CopyNow().c_str()).c_str());
  job->said.Line(line);
}

void PutBackFile(FileJob* job, FileSystem* fs, Buffers* buffers,
                 int64_t* budget, const char* reason) {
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
    error = job->file.held()
                ? PutBack(fs, job->file.get(), job->copy.get(), job->info,
                          job->written, buffers->out.get(), &cut)
                : ReopenAndPutBack(fs, job, buffers->out.get(), &cut);
  }
  if (error == 0 && cut) {
    LeaveToOther(job);
    return;
  }
  if (error != 0) {
    // The run goes on remembering the file and its backup, which may now
    // hold the only original.
    job->stage = FileJob::Stage::kKept;
    job->said.Error("\a\nRestore File Error !\n", job->name, error);
    const std::string copy = job->CopyNow();
    const std::string backup = job->Backup();
    if (int moveError =
            fs->Rename(job->copy.get(), copy.c_str(), backup.c_str())) {
      job->said.Error("\a\nThe original is kept in ", copy, moveError);
    } else {
      job->copyName = CopyName::kNone;
      job->backupMade = true;
    }
    return;
  }
  job->stage = FileJob::Stage::kPutBack;
  if (reason != nullptr)
    job->said.Skip(reason, job->name);
}

void Commit(FileJob* job, RunRecord* run, Buffers* buffers, int64_t* budget) {
  FileSystem* fs = &run->fs();
  if (int error = job->file.Close()) {
    SayFailure(job, Failure{Failure::kWrite, error});
    PutBackFile(job, fs, buffers, budget, nullptr);
    return;
  }
  const std::string backup = job->Backup();
  const bool needsIds = run->NeedsIds(backup);
  FileInfo older;
  if (needsIds && fs->GetPathInfo(backup.c_str(), &older) == 0 &&
      run->MadeBackup(backup, older.id)) {
    PutBackFile(job, fs, buffers, budget,
                "Skip: %s - backup already made in this run\n");
    return;
  }
  const std::string copy = job->CopyNow();
  if (int error =
          fs->Rename(job->copy.get(), copy.c_str(), backup.c_str())) {
    SayFailure(job, Failure{Failure::kMove, error});
    PutBackFile(job, fs, buffers, budget, nullptr);
    return;
  }
  job->copyName = CopyName::kNone;
  job->backupMade = true;
  job->done = true;
  FileInfo made;
  if (needsIds &&
      (fs->GetInfo(job->copy.get(), &made) != 0 || !run->Made(made.id))) {
    // Unknown to the run, the backup could be replaced by a later file's.
    run->LoseTrack();
  }
  // Let go at once, so that the backup can be looked up by its name: Wine
  // refuses to open a file renamed through a handle while it is held.  It
  // was on the disk before its file was written over.
  if (int error = job->copy.Close())
    job->said.Error("\a\nBackup File Error !\n", backup, error);
}
