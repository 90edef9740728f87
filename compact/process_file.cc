#include <cerrno>
#include <cstdio>
#include <new>

#include "compact/compact.h"
#include "compact/leftovers.h"
#include "compact/transaction.h"

namespace {

// The checks on the file held open, before the transaction.  False, having
// said why, when the file is to be left alone.
bool CheckOpenFile(FileJob* job, RunRecord* run) {
  FileSystem* fs = &run->fs();
  if (int error = fs->GetInfo(job->file.get(), &job->info)) {
    ReportError("\a\nOpen Output File Error !\n", job->name, error);
    return false;
  }
  // Whatever took the place of the regular file the search found (a FIFO,
  // a device) is passed over, as the search passes over such files.  A
  // device is named: on Windows, a file the search found may open one.
  if (job->info.kind != FileKind::kRegular) {
    if (job->info.kind == FileKind::kDevice)
      printf("Skip: %s - device\n", job->shown.c_str());
    return false;
  }
  // A file with other names may be another run's through another
  // directory.
  if (job->info.links > 1 && fs->LockFile(job->file.get()) == EWOULDBLOCK) {
    printf("Skip: %s - in use by another run\n", job->shown.c_str());
    return false;
  }

  std::vector<std::string> leftovers;
  bool olderMayExist = false;
  if (int error =
          run->Look(job->name, job->backup, &leftovers, &olderMayExist)) {
    // Without the listing, a copy that holds the only original of the
    // file could go unseen.
    if (error == ENOMEM)
      ReportNoMemory(job->name);
    else
      ReportError("\a\nSearch Error !\n", job->name, error);
    return false;
  }
  // A backup the run's listing did not see, and that the run did not
  // make, was not there a moment ago: a first run spares a look per file.
  FileInfo older;
  const bool hasOlder =
      olderMayExist && fs->GetPathInfo(job->backup.c_str(), &older) == 0;
  const char* skip = nullptr;
  if (hasOlder && older.id == job->info.id) {
    skip = "file is its own backup";
  } else if (hasOlder && older.readOnly) {
    // The backup could not replace it; finding out now spares rewriting
    // the file only to put it back.
    ReportError("\a\nBackup File Error !\n", job->backup.c_str(), EACCES);
    return false;
  } else if (run->Rewrote(job->info.id) ||
             (hasOlder && run->MadeBackup(job->backup, older.id))) {
    skip = "backup already made in this run";
  }
  if (skip == nullptr && !leftovers.empty()) {
    const LeftoverVerdict verdict =
        JudgeLeftovers(fs, leftovers, job->file.get(), job->info,
                       job->buffers.in.get(), job->buffers.out.get());
    if (verdict.undeletable != nullptr) {
      ReportError("\a\nDelete File Error !\n", verdict.undeletable->c_str(),
                  verdict.error);
      return false;
    }
    if (verdict.kept != nullptr) {
      printf(
          "Skip: %s - an earlier run was cut short; its original is in %s\n",
          job->shown.c_str(), Printable(verdict.kept->c_str()).c_str());
      return false;
    }
  }
  if (skip == nullptr) {
    job->scan = ScanFirstChunk(fs, job->file.get(), job->info.size,
                               job->buffers.in.get());
    if (job->scan.kind == Scan::kBinary)
      skip = "binary file";
  }
  if (skip != nullptr) {
    printf("Skip: %s - %s\n", job->shown.c_str(), skip);
    return false;
  }
  if (job->scan.kind == Scan::kUnreadable) {
    ReportError("\a\nRead Input File Error !\n", job->name, job->scan.error);
    return false;
  }
  return true;
}

}  // namespace

bool ProcessFile(const char* name, RunRecord* run) {
  FileSystem* fs = &run->fs();
  FileJob job(fs);
  job.name = name;
  try {
    std::string of;
    job.shown = Printable(name);
    if (TempCopyOf(name, &of)) {
      printf("Skip: %s - temporary copy of an earlier run\n",
             job.shown.c_str());
      return false;
    }
    job.temp.reserve(MAX_PATH);
    if (!BackupPath(name, &job.backup) || !TempPath(name, 0, &job.temp)) {
      printf("Skip: %s - name too long\n", job.shown.c_str());
      return false;
    }
  } catch (const std::bad_alloc&) {
    ReportNoMemory(name);
    return false;
  }
  switch (WhatNameOpens(name)) {
    case NameOpens::kTheFile:
      break;
    case NameOpens::kAnotherFile:
      printf("Skip: %s - name Windows cannot open as typed\n",
             job.shown.c_str());
      return false;
    case NameOpens::kDevice:
      printf("Skip: %s - device\n", job.shown.c_str());
      return false;
  }
  if (SameName(job.backup, name)) {
    printf("Skip: %s - file is its own backup\n", job.shown.c_str());
    return false;
  }
  if (!job.buffers.in || !job.buffers.out) {
    ReportNoMemory(name);
    return false;
  }
  // Opened for writing before anything is copied: a file plim may not
  // write is left alone, and so is its older backup.  From here on plim
  // works on the file it holds, whatever its name comes to mean.
  if (int error = fs->OpenForUpdate(name, job.file.receive())) {
    if (error == ELOOP)
      printf("Skip: %s - symbolic link\n", job.shown.c_str());
    else
      ReportError("\a\nOpen Output File Error !\n", name, error);
    return false;
  }
  return CheckOpenFile(&job, run) && Transact(&job, run);
}
