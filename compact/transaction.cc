#include "compact/transaction.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>

#include "compact/compact.h"
#include "compact/names.h"
#include "compact/report.h"

namespace {

// The temporary copy that holds a file's original while the file is
// rewritten.  It stays open from its creation to the end of the
// transaction, so the rewrite and a put-back read what was copied, whatever
// its name comes to mean meanwhile.  Commit makes it the backup; Keep
// leaves it where it is; otherwise it is deleted when it goes out of scope.
class TempCopy {
 public:
  // `name` has room for any temporary name, so choosing one takes no
  // memory.
  TempCopy(FileSystem* fs, std::string* name)
      : fs_(fs), name_(*name), file_(fs) {}
  ~TempCopy() {
    if (!made_)
      return;
    if (int error = fs_->DeleteOpenFile(file_.get(), name_.c_str()))
      ReportError("\a\nDelete File Error !\n", name_.c_str(), error);
  }
  TempCopy(const TempCopy&) = delete;
  TempCopy& operator=(const TempCopy&) = delete;

  CopyOutcome Make(FileJob* job, RunRecord* run, int* error) {
    constexpr int kAttempts = 100;
    CopyOutcome outcome = CopyOutcome::kNameTaken;
    for (int attempt = 0;
         attempt < kAttempts && outcome == CopyOutcome::kNameTaken;
         ++attempt) {
      TempPath(job->name, run->NextTag(), &name_);  // fits: checked before
      outcome = fs_->MakeCopy(job->name, job->file.receive(), job->info,
                              job->buffers.in.get(), job->scan.size,
                              name_.c_str(), file_.receive(), error);
    }
    made_ = outcome == CopyOutcome::kMade;
    return outcome;
  }

  // Moves the copy onto `backup`, replacing whatever is there; when it
  // cannot, the copy is left as it was.
  int Commit(const std::string& backup) {
    if (int error = fs_->Rename(name_.c_str(), backup.c_str()))
      return error;
    made_ = false;
    return 0;
  }
  void Keep() { made_ = false; }

  FileHandle get() const { return file_.get(); }
  const std::string& name() const { return name_; }

 private:
  FileSystem* fs_;
  std::string& name_;
  HeldFile file_;
  bool made_ = false;
};

// Moves the bytes from `from` to the file's end, which another program
// may still be moving, down or up to `to`; `*end` is where they then end.
int MoveTail(FileSystem* fs, FileHandle file, int64_t from, int64_t to,
             char* buffer, int64_t* end) {
  for (;;) {
    FileInfo now;
    if (int error = fs->GetInfo(file, &now))
      return error;
    if (now.size <= from)
      break;
    const int64_t size = now.size - from;
    // Moving up, the last piece goes first, so none is written over before
    // it is read.
    const bool up = to > from;
    for (int64_t done = 0; done < size;) {
      const int64_t piece = std::min<int64_t>(kChunkSize, size - done);
      const int64_t at = up ? size - done - piece : done;
      size_t got = 0;
      if (int error = fs->ReadAt(file, buffer, static_cast<size_t>(piece),
                                 from + at, &got))
        return error;
      if (got != static_cast<size_t>(piece))
        return EIO;
      if (int error = fs->WriteAt(file, buffer, got, to + at))
        return error;
      done += piece;
    }
    from += size;
    to += size;
  }
  *end = to;
  return 0;
}

// Puts the original back into the file held as `file` from `copy`, in
// place, so the file keeps its identity, links and permissions.  Only what
// the rewrite changed, its first `dirty` bytes, is written: on a
// copy-on-write file system that needs no new space, and a sparse file
// stays sparse.  What another program added past `end`, the file's length
// from plim's doing, is kept right after the original.  The last-write
// time goes back too where plim may set it and nobody else wrote, so
// nothing takes the file for changed; where it may not (another user's
// file), the content is what counts.
int PutBack(FileSystem* fs, FileHandle file, FileHandle copy,
            const FileInfo& original, int64_t dirty, int64_t end,
            char* buffer) {
  FileInfo now;
  if (int error = fs->GetInfo(file, &now))
    return error;
  // Cut by another program: all of the original goes back.
  if (now.size < end)
    dirty = original.size;
  const bool added = now.size > end;
  // What was appended goes right after the original: moved up over what
  // the cut took, or down over the end of the compacted text, which is
  // then cut off.  Where it is already there, nothing is cut, so a line
  // appended meanwhile cannot be lost.
  int64_t length = original.size;
  if (added && end != original.size) {
    if (int error = MoveTail(fs, file, end, original.size, buffer, &length))
      return error;
  }
  if (int error = fs->CopyRange(copy, file, std::min(dirty, original.size)))
    return error;
  const bool cut = added ? end > original.size : now.size != original.size;
  if (cut) {
    if (int error = fs->Truncate(file, length))
      return error;
  }
  if (!added)
    static_cast<void>(fs->SetLastWriteTime(file, original.lastWrite));
  return 0;
}

// The most a put-back may copy once the console is being closed: a few
// seconds' work on a slow network share (some 2 MB/s), within the five or
// so that Windows gives.
constexpr int64_t kMostToPutBackClosing = 4 * 1024 * 1024;

// Opens the file again, once its handle is gone, to put it back.
int ReopenAndPutBack(FileSystem* fs, const FileJob& job, FileHandle copy,
                     int64_t dirty, int64_t end) {
  HeldFile file(fs);
  if (int error = fs->OpenForUpdate(job.name, file.receive()))
    return error;
  FileInfo info;
  if (int error = fs->GetInfo(file.get(), &info))
    return error;
  if (info.id != job.info.id)
    return ENOENT;  // the name no longer leads to the file
  if (int error = PutBack(fs, file.get(), copy, job.info, dirty, end,
                          job.buffers.out.get()))
    return error;
  return file.Close();
}

void Report(const Failure& failure, const FileJob& job, const TempCopy& copy,
            int64_t lines) {
  switch (failure.what) {
    case Failure::kRead:
      ReportError("\a\nRead Input File Error !\n",
                  failure.inCopy ? copy.name().c_str() : job.name,
                  failure.error);
      break;
    case Failure::kWrite:
      printf("Lie: %" PRId64 " - write output file error !\n", lines);
      ReportError("", job.name, failure.error);
      break;
    case Failure::kMove:
      ReportError("\a\nBackup File Error !\n", job.backup.c_str(),
                  failure.error);
      break;
    case Failure::kNone:
    case Failure::kBinary:
    case Failure::kInterrupted:
    case Failure::kChanged:
      break;
  }
}

}  // namespace

bool Transact(FileJob* job, RunRecord* run) {
  FileSystem* fs = &run->fs();
  const bool expandTabs = g_expandTabs, removeEmpty = g_removeEmpty;
  TempCopy copy(fs, &job->temp);
  int error = 0;
  switch (copy.Make(job, run, &error)) {
    case CopyOutcome::kMade:
      break;
    case CopyOutcome::kChanged:
      printf("Skip: %s - file changed during backup\n", job->shown.c_str());
      return false;
    case CopyOutcome::kReopenFailed:
      ReportError("\a\nOpen Output File Error !\n", job->name, error);
      return false;
    case CopyOutcome::kNameTaken:
    case CopyOutcome::kFailed:
      ReportError("\a\nBackup File Error !\n", job->name, error);
      return false;
  }
  if (fs->Interrupted()) {
    printf("Skip: %s - interrupted\n", job->shown.c_str());
    return false;
  }
  // A writer that changed the file since the copy was made: the copy
  // would not be its original.
  FileInfo now;
  if (fs->GetInfo(job->file.get(), &now) != 0 || now.size != job->info.size ||
      now.lastWrite != job->info.lastWrite) {
    printf("Skip: %s - file changed during backup\n", job->shown.c_str());
    return false;
  }
  if (!run->Add(job->info, job->backup)) {
    ReportNoMemory(job->name);
    return false;
  }

  Rewriter rewriter(fs, job->file.get(), job->info.size,
                    job->buffers.out.get(), expandTabs, removeEmpty);
  Failure failure = Rewrite(fs, job->file.get(), copy.get(), job->info.size,
                            job->scan, job->buffers.in.get(), &rewriter);
  bool open = true;
  if (failure.what == Failure::kNone) {
    open = false;
    if (int closeError = job->file.Close())
      failure = Failure{Failure::kWrite, closeError};
    else if (int moveError = copy.Commit(job->backup))
      failure = Failure{Failure::kMove, moveError};
  }
  if (failure.what == Failure::kNone) {
    printf("Done: %" PRId64 " line(s) total\n", rewriter.lines());
    return true;
  }

  Report(failure, *job, copy, rewriter.lines());
  const int64_t dirty = rewriter.dirty();
  int putBackError;
  if (fs->Closing() &&
      std::min(dirty, job->info.size) > kMostToPutBackClosing) {
    // Windows ends the process within seconds of the console's close: a
    // put-back it would cut off halfway is not begun.  One rename leaves
    // the original where a failed put-back leaves it, in BASE.BAK.
    if (open)
      static_cast<void>(job->file.Close());  // the file is damaged either way
    putBackError = EINTR;
  } else if (open) {
    putBackError = PutBack(fs, job->file.get(), copy.get(), job->info, dirty,
                           rewriter.end(), job->buffers.out.get());
    if (putBackError == 0)
      putBackError = job->file.Close();
  } else {
    putBackError =
        ReopenAndPutBack(fs, *job, copy.get(), dirty, rewriter.end());
  }
  if (putBackError != 0) {
    // The run goes on remembering the file and its backup, which may now
    // hold the only original.
    ReportError("\a\nRestore File Error !\n", job->name, putBackError);
    if (int moveError = copy.Commit(job->backup)) {
      ReportError("\a\nThe original is kept in ", copy.name().c_str(),
                  moveError);
      copy.Keep();
    }
    return false;
  }
  run->RemoveLast(job->info);
  if (failure.what == Failure::kBinary)
    printf("Skip: %s - binary file\n", job->shown.c_str());
  else if (failure.what == Failure::kInterrupted)
    printf("Skip: %s - interrupted\n", job->shown.c_str());
  else if (failure.what == Failure::kChanged)
    printf("Skip: %s - file changed during rewrite\n", job->shown.c_str());
  return false;
}
