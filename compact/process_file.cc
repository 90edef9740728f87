#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>

#include "compact/batch.h"
#include "compact/compact.h"
#include "compact/key_filter.h"
#include "compact/leftovers.h"
#include "compact/transaction.h"

namespace {

// The checks on the name, before anything is opened, which give the name
// of its backup.  False, having said why, when the file is to be left
// alone.
bool CheckName(FileJob* job, std::string* backup) {
  const char* name = job->name.c_str();
  std::string of;
  if (CopyOf(job->name, &of) != CopyName::kNone) {
    job->messages.Skip("Skip: %s - temporary copy of an earlier run\n", name);
    return false;
  }
  std::string copy;
  if (!BackupPath(name, backup) ||
      !CopyPath(name, 0, CopyName::kWhole, &copy)) {
    job->messages.Skip("Skip: %s - name too long\n", name);
    return false;
  }
  switch (WhatNameOpens(name)) {
    case NameOpens::kTheFile:
      break;
    case NameOpens::kAnotherFile:
      job->messages.Skip("Skip: %s - name Windows cannot open as typed\n",
                         name);
      return false;
    case NameOpens::kDevice:
      job->messages.Skip("Skip: %s - device\n", name);
      return false;
  }
  if (SameName(*backup, name)) {
    job->messages.Skip("Skip: %s - file is its own backup\n", name);
    return false;
  }
  return true;
}

// The checks on the file held open, that it is a regular file and this run's
// alone.  False, having said why, when the file is to be left alone.
bool CheckHeldFile(FileJob* job, Batch* batch) {
  FileSystem* fs = &batch->run().fs();
  if (int error = fs->GetInfo(job->file.get(), &job->info)) {
    job->messages.Error("\a\nOpen Output File Error !\n", job->name, error);
    return false;
  }
  // Whatever took the place of the regular file the search found (a FIFO,
  // a device) is passed over, as the search passes over such files.  A
  // device is named: on Windows, a file the search found may open one.
  if (job->info.kind != FileKind::kRegular) {
    if (job->info.kind == FileKind::kDevice)
      job->messages.Skip("Skip: %s - device\n", job->name);
    return false;
  }
  // A run that reaches the file through another directory (a hard link,
  // perhaps made only now) passes it over while this one holds it.
  if (fs->LockFile(job->file.get()) == EWOULDBLOCK) {
    job->messages.Skip(batch->Holds(job->info.id)
                           ? "Skip: %s - backup already made in this run\n"
                           : "Skip: %s - in use by another run\n",
                       job->name);
    return false;
  }
  return true;
}

// The checks on the file's backup, where the listing says it may be
// there.  False, having said why, when the file is to be left alone.
// Where it cannot be told whether it is there, or what it is, the file
// is left alone: the backup could be the file itself.  (What the backup's
// name leads to is looked at again when it is replaced, the file system's
// rules for names answering.)
bool CheckBackup(FileJob* job, const std::string& backup, bool mayExist,
                 Batch* batch) {
  RunRecord* run = &batch->run();
  // A file in hand that claims the same backup may yet turn out binary or
  // changed and give the name up: its batch is settled first.
  if (batch->Claims(backup)) {
    batch->Run();
    mayExist = true;
  }
  FileInfo older;
  bool hasOlder = false;
  if (mayExist) {
    const int error = run->fs().GetPathInfo(backup.c_str(), &older);
    if (error != 0 && error != ENOENT && error != ELOOP) {
      job->messages.Error("\a\nBackup File Error !\n", backup, error);
      return false;
    }
    hasOlder = error == 0;
  }
  if (hasOlder && older.id == job->info.id) {
    job->messages.Skip("Skip: %s - file is its own backup\n", job->name);
    return false;
  }
  if (hasOlder && older.readOnly) {
    // The backup could not replace it; finding out now spares rewriting
    // the file only to put it back.
    job->messages.Error("\a\nBackup File Error !\n", backup, EACCES);
    return false;
  }
  if (run->Rewrote(job->info.id) ||
      (hasOlder && run->MadeBackup(backup, older))) {
    job->messages.Skip("Skip: %s - backup already made in this run\n",
                       job->name);
    return false;
  }
  return true;
}

// What the checks leave to do with a file.
enum class Next { kLeaveAlone, kCopy, kFinish };

// Judges the copies earlier runs left of the file: the commit to finish,
// or the file to leave alone where a copy stays.
Next JudgeCopies(FileJob* job, const std::vector<std::string>& leftovers,
                 Batch* batch) {
  Buffers* buffers = &batch->buffers();
  const LeftoverVerdict verdict = JudgeLeftovers(
      &batch->run().fs(), leftovers, job->file.get(), job->info,
      batch->expandTabs(), batch->removeEmpty(), &job->copy, buffers->in.get(),
      buffers->out.get());
  switch (verdict.what) {
    case LeftoverVerdict::kNone:
      return Next::kCopy;
    case LeftoverVerdict::kKept:
      job->messages.Skip(
          "Skip: %s - an earlier run was cut short; its original is in %s\n",
          job->name, verdict.copy);
      return Next::kLeaveAlone;
    case LeftoverVerdict::kChanged:
      job->messages.Skip(
          "Skip: %s - an earlier run was cut short; its original may be in "
          "%s, changed since\n",
          job->name, verdict.copy);
      return Next::kLeaveAlone;
    case LeftoverVerdict::kUndeletable:
      job->messages.Error("\a\nDelete File Error !\n", verdict.copy,
                          verdict.error);
      return Next::kLeaveAlone;
    case LeftoverVerdict::kFinished:
      job->copyName = verdict.kind;
      job->tag = verdict.tag;
      job->lines = verdict.lines;
      return Next::kFinish;
  }
  return Next::kLeaveAlone;
}

// The checks on the file held open, before its copy is made.  A run that
// meets copies of files it matches, which a run cut short left, rewrites
// none but those that run had rewritten (kFinish): the originals of the
// others it rewrote are only in their backups, which another rewrite
// would replace.
Next CheckOpenFile(FileJob* job, const std::string& backup, Batch* batch) {
  RunRecord* run = &batch->run();
  if (!CheckHeldFile(job, batch))
    return Next::kLeaveAlone;
  std::vector<std::string> leftovers;
  bool olderMayExist = false;
  if (int error = run->Look(job->name, backup, &leftovers, &olderMayExist)) {
    // Without the listing, a copy that holds the only original of the
    // file could go unseen.
    job->messages.Error(
        error == ENOMEM ? "\a\nNot Enough Memory !\n" : "\a\nSearch Error !\n",
        job->name, error);
    return Next::kLeaveAlone;
  }
  if (run->CutShort() && leftovers.empty())
    return Next::kLeaveAlone;
  if (!CheckBackup(job, backup, olderMayExist, batch))
    return Next::kLeaveAlone;
  if (!leftovers.empty()) {
    const Next next = JudgeCopies(job, leftovers, batch);
    if (next != Next::kCopy || run->CutShort())
      return next == Next::kCopy ? Next::kLeaveAlone : next;
  }
  return Next::kCopy;
}

// Reads the file's first chunk into buffers.in, where its copy is made
// from when that is the whole file; false, having said why, for a file
// that is binary or cannot be read.  Nothing may use the buffers between
// this and the copy.
bool ScanHead(FileJob* job, Batch* batch, Scan* scan) {
  *scan = ScanFirstChunk(&batch->run().fs(), job->file.get(), job->info.size,
                         batch->buffers().in.get());
  if (scan->kind == Scan::kBinary) {
    job->messages.Skip("Skip: %s - binary file\n", job->name);
    return false;
  }
  if (scan->kind == Scan::kUnreadable) {
    job->messages.Error("\a\nRead Input File Error !\n", job->name,
                        scan->error);
    return false;
  }
  return true;
}

// The checks, and the copy when they are passed.
void Prepare(FileJob* job, Batch* batch) {
  RunRecord* run = &batch->run();
  Buffers* buffers = &batch->buffers();
  FileSystem* fs = &run->fs();
  std::string backup;
  if (!CheckName(job, &backup))
    return;
  job->backupKey = KeyOf(NameKey(backup));
  if (!buffers->in || !buffers->out) {
    job->messages.Error("\a\nNot Enough Memory !\n", job->name, ENOMEM);
    return;
  }
  // A file the batch holds under another name (a hard link): Windows
  // would refuse to open it again for writing, as the batch holds it.
  FileInfo named;
  if (batch->HoldsLinkedFiles() &&
      fs->GetPathInfo(job->name.c_str(), &named) == 0 &&
      batch->Holds(named.id)) {
    job->messages.Skip("Skip: %s - backup already made in this run\n",
                       job->name);
    return;
  }
  // Opened for writing before anything is copied: a file plim may not
  // write is left alone, and so is its older backup.  From here on plim
  // works on the file it holds, whatever its name comes to mean.
  if (int error = fs->OpenForUpdate(job->name.c_str(), job->file.receive())) {
    if (error == ELOOP)
      job->messages.Skip("Skip: %s - symbolic link\n", job->name);
    else
      job->messages.Error("\a\nOpen Output File Error !\n", job->name, error);
    return;
  }
  Scan scan;
  switch (CheckOpenFile(job, backup, batch)) {
    case Next::kLeaveAlone:
      return;
    case Next::kCopy:
      // The batch this ends uses the buffers the scan fills.
      batch->MakeRoomFor(job->info.size);
      if (!ScanHead(job, batch, &scan))
        return;
      MakeCopy(job, run, &batch->process(), buffers->in.get(), scan.size,
               buffers);
      return;
    case Next::kFinish:
      job->finishing = true;
      job->MoveTo(FileJob::Stage::kFinishing);
      return;
  }
}

}  // namespace

void ProcessFile(const char* name, Batch* batch) {
  std::unique_ptr<FileJob> job;
  try {
    job = std::make_unique<FileJob>(&batch->run().fs());
    job->name = name;
  } catch (const std::bad_alloc&) {
    // Messages in its turn, after the files before it.
    batch->Finish();
    ReportNoMemory(name);
    return;
  }
  try {
    Prepare(job.get(), batch);
  } catch (const std::bad_alloc&) {
    // Left alone, with what was said of it so far.
    if (job->stage() == FileJob::Stage::kCopied)
      Discard(job.get(), &batch->run().fs(), &batch->buffers());
    job->messages.Error("\a\nNot Enough Memory !\n", job->name, ENOMEM);
  }
  batch->Add(std::move(job));
}
