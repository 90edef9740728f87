#include "compact/compact.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "compact/compactor.h"
#include "compact/rewriter.h"
#include "platform/chunk_size.h"
#include "platform/full_io.h"
#include "platform/held_file.h"

bool g_expandTabs = true;
bool g_removeEmpty = false;

namespace {

struct Buffers {
  std::unique_ptr<char[]> in{new (std::nothrow) char[kChunkSize]};
  std::unique_ptr<char[]> out{
      new (std::nothrow) char[StreamCompactor::MaxOutput(kChunkSize)]};
};

// An open descriptor, closed when it goes out of scope.  A file that was
// written to is closed with Close, whose result counts.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0)
      static_cast<void>(_close(fd_));  // read from only: nothing to lose
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  int* receive() { return &fd_; }
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || _close(fd) == 0;
  }

 private:
  int fd_;
};

// The temporary copy that holds a file's original while the file is
// rewritten.  It stays open from its creation to the end of the
// transaction, so the rewrite and a put-back read what was copied, whatever
// its name comes to mean meanwhile.  Commit makes it the backup; Keep
// leaves it where it is; otherwise it is deleted when it goes out of scope.
class TempCopy {
 public:
  // `name` has room for any temporary name, so choosing one takes no
  // memory.
  explicit TempCopy(std::string* name) : name_(*name) {}
  ~TempCopy() {
    if (made_ && !DeleteOpenFile(fd_, name_.c_str()))
      ReportError("\a\nDelete File Error !\n", name_.c_str());
    if (fd_ >= 0)
      static_cast<void>(_close(fd_));  // only ever read: nothing to lose
  }
  TempCopy(const TempCopy&) = delete;
  TempCopy& operator=(const TempCopy&) = delete;

  CopyOutcome Make(const char* file, int* fd, const FileInfo& info,
                   const char* head, size_t headSize, RunRecord* run) {
    constexpr int kAttempts = 100;
    CopyOutcome outcome = CopyOutcome::kNameTaken;
    for (int attempt = 0;
         attempt < kAttempts && outcome == CopyOutcome::kNameTaken;
         ++attempt) {
      TempPath(file, run->NextTag(), &name_);  // fits: checked beforehand
      outcome = MakeCopy(file, fd, info, head, headSize, name_.c_str(), &fd_);
    }
    if (outcome == CopyOutcome::kNameTaken)
      errno = EEXIST;
    made_ = outcome == CopyOutcome::kMade;
    return outcome;
  }

  // Moves the copy onto `backup`, replacing whatever is there; false with
  // errno set when it cannot, the copy then being left as it was.
  bool Commit(const std::string& backup) {
    if (!MoveFileExRetrying(name_.c_str(), backup.c_str(),
                            MOVEFILE_REPLACE_EXISTING)) {
      LastErrorToErrno();
      return false;
    }
    made_ = false;
    return true;
  }
  void Keep() { made_ = false; }

  int fd() const { return fd_; }
  const std::string& name() const { return name_; }

 private:
  std::string& name_;
  int fd_ = -1;
  bool made_ = false;
};

// What the file's first chunk, now in the input buffer, says of it.
struct Scan {
  enum Kind { kText, kBinary, kUnreadable } kind = kText;
  size_t size = 0;     // bytes read
  bool whole = false;  // they are all the file holds
};

// Reads the first chunk, no more than the file holds, so a small file costs
// one read, and from where the rewrite will start writing.  A NUL byte or a
// UTF-16 byte-order mark there marks a file that is not single-byte text:
// rewriting it line by line would corrupt it.
Scan ScanFirstChunk(int file, int64_t fileSize, char* buffer) {
  Scan scan;
  scan.whole = fileSize <= static_cast<int64_t>(kChunkSize);
  const size_t wanted = scan.whole ? static_cast<size_t>(fileSize) : kChunkSize;
  const int64_t n = ReadFully(file, buffer, wanted, 0);
  if (n < 0) {
    scan.kind = Scan::kUnreadable;
    return scan;
  }
  scan.size = static_cast<size_t>(n);
  if (memchr(buffer, '\0', scan.size) != nullptr ||
      (scan.size >= 2 && ((buffer[0] == '\xff' && buffer[1] == '\xfe') ||
                          (buffer[0] == '\xfe' && buffer[1] == '\xff')))) {
    scan.kind = Scan::kBinary;
  }
  return scan;
}

// Why a rewrite did not end in the file's commit, with the error number
// that says more.
struct Failure {
  enum What { kNone, kRead, kWrite, kBinary, kInterrupted, kMove } what = kNone;
  int error = 0;
};

Failure Failed(Failure::What what) { return Failure{what, errno}; }

// Compacts the file through `rewriter`, from its start: its first chunk is
// in `in`, the rest, up to the file's size, is read chunk by chunk.
Failure Rewrite(const FileInfo& info, const Scan& scan, int file, int copy,
                char* in, Rewriter* rewriter) {
  if (!rewriter->Put(in, scan.size, scan.whole))
    return Failed(Failure::kWrite);
  int64_t done = static_cast<int64_t>(scan.size);
  if (scan.whole)
    return Failure{};
  // Reading no further than the size the copy has spares a read that only
  // finds the end.
  while (done < info.size) {
    if (Interrupted())
      return Failure{Failure::kInterrupted};
    const size_t wanted =
        static_cast<size_t>(std::min<int64_t>(kChunkSize, info.size - done));
    // The file itself holds the original until the rewrite has written
    // that far, and there it may be in memory still: a copy-on-write file
    // system shares the copy's blocks but reads them anew.
    const int from = rewriter->written() <= done ? file : copy;
    const int64_t n = ReadFully(from, in, wanted, done);
    if (n != static_cast<int64_t>(wanted)) {
      if (n >= 0)
        errno = EIO;  // the copy lost its end
      return Failed(Failure::kRead);
    }
    if (memchr(in, '\0', wanted) != nullptr)
      return Failure{Failure::kBinary};
    if (!rewriter->Put(in, wanted, false))
      return Failed(Failure::kWrite);
    done += n;
  }
  if (Interrupted())
    return Failure{Failure::kInterrupted};
  return rewriter->Put(in, 0, true) ? Failure{} : Failed(Failure::kWrite);
}

// Puts the original back into the file from the copy, in place, so the
// file keeps its identity, links and permissions.  Only what the rewrite
// changed is written: on a copy-on-write file system that needs no new
// space, and a sparse file stays sparse.  The last-write time goes back
// too where plim may set it, so nothing takes the file for changed; where
// it may not (another user's file), the content is what counts.
bool PutBack(int file, int copy, const FileInfo& original, int64_t dirty) {
  FileInfo now;
  if (!CopyRange(copy, file, std::min(dirty, original.size)) ||
      !GetOpenFileInfo(file, &now) ||
      (now.size != original.size && _chsize_s(file, original.size) != 0))
    return false;
  static_cast<void>(SetLastWriteTime(file, original.lastWrite));
  return true;
}

// The most a put-back may copy once the console is being closed: a few
// seconds' work on a slow network share (some 2 MB/s), within the five or
// so that Windows gives.
constexpr int64_t kMostToPutBackClosing = 4 * 1024 * 1024;

// Reopens the file, once its descriptor is gone, to put it back.
bool ReopenAndPutBack(const char* name, int copy, const FileInfo& original,
                      int64_t dirty) {
  Descriptor file(OpenForUpdateRetrying(name));
  FileInfo info;
  if (file.get() < 0)
    return false;
  if (!GetOpenFileInfo(file.get(), &info) || info.id != original.id) {
    errno = ENOENT;  // the name no longer leads to the file
    return false;
  }
  return PutBack(file.get(), copy, original, dirty) && file.Close();
}

// Whether the bytes of `copy` are the start of `file`'s, or all of them.
bool IsPrefixOf(int copy, int64_t copySize, int file, int64_t fileSize,
                bool whole, Buffers* buffers) {
  if (copySize > fileSize || (whole && copySize != fileSize))
    return false;
  for (int64_t done = 0; done < copySize;) {
    const size_t wanted =
        static_cast<size_t>(std::min<int64_t>(kChunkSize, copySize - done));
    if (ReadFully(copy, buffers->in.get(), wanted, done) !=
            static_cast<int64_t>(wanted) ||
        ReadFully(file, buffers->out.get(), wanted, done) !=
            static_cast<int64_t>(wanted) ||
        memcmp(buffers->in.get(), buffers->out.get(), wanted) != 0)
      return false;
    done += static_cast<int64_t>(wanted);
  }
  return true;
}

// Looks at the copies that earlier runs of plim, killed while they worked
// on the file, left beside it.  A copy cut short (it lacks the mark of a
// whole one) beside a file that still starts with all of it was made
// before anything was written: it is deleted.  Any other copy may hold the
// only original, and is the one returned; nullptr when none is left.
const std::string* LeftoverOriginal(const std::vector<std::string>& leftovers,
                                    int file, const FileInfo& info,
                                    Buffers* buffers) {
  for (const std::string& leftover : leftovers) {
    Descriptor copy(OpenToRead(leftover.c_str()));
    FileInfo copyInfo;
    if (copy.get() < 0) {
      if (errno == ENOENT || errno == ELOOP)
        continue;  // gone, or a link, which no run of ours makes
      return &leftover;
    }
    if (!GetOpenFileInfo(copy.get(), &copyInfo))
      return &leftover;
    if (!copyInfo.regular)
      continue;
    // A copy of a file whose copies carry no mark may be whole: it can go
    // only when it is all the file holds.
    if (copyInfo.marked ||
        !IsPrefixOf(copy.get(), copyInfo.size, file, info.size,
                    !info.copiesMarked, buffers))
      return &leftover;
    DeleteOpenFile(copy.get(), leftover.c_str());
  }
  return nullptr;
}

void Report(const Failure& failure, const char* name, const char* backup,
            int64_t lines) {
  errno = failure.error;
  switch (failure.what) {
    case Failure::kRead:
      ReportError("\a\nRead Input File Error !\n", name);
      break;
    case Failure::kWrite:
      printf("Lie: %" PRId64 " - write output file error !\n", lines);
      ReportError("", name);
      break;
    case Failure::kMove:
      ReportError("\a\nBackup File Error !\n", backup);
      break;
    case Failure::kNone:
    case Failure::kBinary:
    case Failure::kInterrupted:
      break;
  }
}

// The transaction on one file, which is open as `file`, a regular text file
// whose first chunk is scanned.  Its states, in order:
//   open       nothing is written; a failure leaves everything as it was
//   copied     the original is in the temporary copy, held open
//   rewriting  the file is written over; a failure puts the original back
//              from the copy, and the copy goes
//   closed     the file holds its compacted text
//   committed  the copy is NAME.BAK, in place of any older backup
// Should the put-back fail, the copy becomes NAME.BAK: the original is
// then where the manual says it is.
bool Transact(const char* name, const std::string& shown,
              const std::string& backup, std::string* temp, Descriptor* file,
              const FileInfo& info, const Scan& scan, Buffers* buffers,
              RunRecord* run) {
  const bool expandTabs = g_expandTabs, removeEmpty = g_removeEmpty;
  TempCopy copy(temp);
  switch (copy.Make(name, file->receive(), info, buffers->in.get(), scan.size,
                    run)) {
    case CopyOutcome::kMade:
      break;
    case CopyOutcome::kChanged:
      printf("Skip: %s - file changed during backup\n", shown.c_str());
      return false;
    case CopyOutcome::kReopenFailed:
      ReportError("\a\nOpen Output File Error !\n", name);
      return false;
    case CopyOutcome::kNameTaken:
    case CopyOutcome::kFailed:
      ReportError("\a\nBackup File Error !\n", name);
      return false;
  }
  if (Interrupted()) {
    printf("Skip: %s - interrupted\n", shown.c_str());
    return false;
  }
  // A writer that changed the file since the copy was made: the copy
  // would not be its original.
  FileInfo now;
  if (!GetOpenFileInfo(file->get(), &now) || now.size != info.size ||
      now.lastWrite != info.lastWrite) {
    printf("Skip: %s - file changed during backup\n", shown.c_str());
    return false;
  }
  if (!run->Add(info.id, backup)) {
    ReportNoMemory(name);
    return false;
  }

  Rewriter rewriter(file->get(), buffers->out.get(), expandTabs, removeEmpty);
  Failure failure = Rewrite(info, scan, file->get(), copy.fd(),
                            buffers->in.get(), &rewriter);
  bool open = true;
  if (failure.what == Failure::kNone) {
    open = false;
    if (!file->Close())
      failure = Failed(Failure::kWrite);
    else if (!copy.Commit(backup))
      failure = Failed(Failure::kMove);
  }
  if (failure.what == Failure::kNone) {
    printf("Done: %" PRId64 " line(s) total\n", rewriter.lines());
    return true;
  }

  Report(failure, name, backup.c_str(), rewriter.lines());
  const int64_t dirty = rewriter.dirty();
  bool putBack;
  if (Closing() && std::min(dirty, info.size) > kMostToPutBackClosing) {
    // Windows ends the process within seconds of the console's close: a
    // put-back it would cut off halfway is not begun.  One rename leaves
    // the original where a failed put-back leaves it, in NAME.BAK.
    if (open)
      static_cast<void>(file->Close());  // the file is damaged either way
    errno = EINTR;
    putBack = false;
  } else {
    putBack = open ? PutBack(file->get(), copy.fd(), info, dirty) &&
                         file->Close()
                   : ReopenAndPutBack(name, copy.fd(), info, dirty);
  }
  if (!putBack) {
    // The run goes on remembering the file and its backup, which may now
    // hold the only original.
    ReportError("\a\nRestore File Error !\n", name);
    if (!copy.Commit(backup)) {
      ReportError("\a\nThe original is kept in ", copy.name().c_str());
      copy.Keep();
    }
    return false;
  }
  run->RemoveLast(info.id);
  if (failure.what == Failure::kBinary)
    printf("Skip: %s - binary file\n", shown.c_str());
  else if (failure.what == Failure::kInterrupted)
    printf("Skip: %s - interrupted\n", shown.c_str());
  return false;
}

// The checks before the transaction, on what the names say and then on
// the file held open.  Returns false, having said why, when the file is to
// be left alone.
bool ProcessOpenFile(const char* name, const std::string& shown,
                     const std::string& backup, std::string* temp,
                     Descriptor* file, Buffers* buffers, RunRecord* run) {
  FileInfo info;
  if (!GetOpenFileInfo(file->get(), &info)) {
    ReportError("\a\nOpen Output File Error !\n", name);
    return false;
  }
  // Whatever took the place of the regular file the search found (a FIFO,
  // a device) is passed over, as the search passes over such files.  A
  // device is named: on Windows, a file the search found may open one.
  if (!info.regular) {
    if (info.device)
      printf("Skip: %s - device\n", shown.c_str());
    return false;
  }

  std::vector<std::string> leftovers;
  bool olderMayExist = false;
  if (!run->Look(name, backup, &leftovers, &olderMayExist)) {
    ReportNoMemory(name);
    return false;
  }
  // A backup the run's listing did not see, and that the run did not
  // make, was not there a moment ago: a first run spares a look per file.
  FileInfo older;
  const bool hasOlder =
      olderMayExist && GetPathInfo(backup.c_str(), &older);
  const char* skip = nullptr;
  const std::string* leftover = nullptr;
  if (hasOlder && older.id == info.id) {
    skip = "file is its own backup";
  } else if (hasOlder && older.readOnly) {
    // The backup could not replace it; finding out now spares rewriting
    // the file only to put it back.
    errno = EACCES;
    ReportError("\a\nBackup File Error !\n", backup.c_str());
    return false;
  } else if (run->Rewrote(info.id) ||
             (hasOlder && run->MadeBackup(backup, older.id))) {
    skip = "backup already made in this run";
  } else if ((leftover = LeftoverOriginal(leftovers, file->get(), info,
                                          buffers)) != nullptr) {
    printf("Skip: %s - an earlier run was cut short; its original is in %s\n",
           shown.c_str(), Printable(leftover->c_str()).c_str());
    return false;
  }
  Scan scan;
  if (skip == nullptr) {
    scan = ScanFirstChunk(file->get(), info.size, buffers->in.get());
    if (scan.kind == Scan::kBinary)
      skip = "binary file";
  }
  if (skip != nullptr) {
    printf("Skip: %s - %s\n", shown.c_str(), skip);
    return false;
  }
  if (scan.kind == Scan::kUnreadable) {
    ReportError("\a\nRead Input File Error !\n", name);
    return false;
  }
  return Transact(name, shown, backup, temp, file, info, scan, buffers, run);
}

}  // namespace

std::string CompactLine(std::string_view line) {
  std::string text(line.substr(0, line.find_first_of("\r\n")));
  if (g_expandTabs) {
    for (char& c : text) {
      if (c == '\t')
        c = ' ';
    }
  }
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos)
    return std::string();
  size_t last = text.find_last_not_of(' ');
  std::string compacted;
  for (size_t i = first; i <= last; ++i) {
    if (text[i] != ' ' || text[i - 1] != ' ')
      compacted += text[i];
  }
  return compacted;
}

bool ProcessFile(const char* name, RunRecord* run) {
  std::string shown, backup, temp;
  try {
    shown = Printable(name);
    temp.reserve(MAX_PATH);
    if (!BackupPath(name, &backup) || !TempPath(name, 0, &temp)) {
      printf("Skip: %s - name too long\n", shown.c_str());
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
      printf("Skip: %s - name Windows cannot open as typed\n", shown.c_str());
      return false;
    case NameOpens::kDevice:
      printf("Skip: %s - device\n", shown.c_str());
      return false;
  }
  if (SameName(backup, name)) {
    printf("Skip: %s - file is its own backup\n", shown.c_str());
    return false;
  }
  Buffers buffers;
  if (!buffers.in || !buffers.out) {
    ReportNoMemory(name);
    return false;
  }
  // Opened for writing before anything is copied: a file plim may not
  // write is left alone, and so is its older backup.  From here on plim
  // works on the file it holds, whatever its name comes to mean.
  Descriptor file(OpenForUpdate(name));
  if (file.get() < 0) {
    if (errno == ELOOP)
      printf("Skip: %s - symbolic link\n", shown.c_str());
    else
      ReportError("\a\nOpen Output File Error !\n", name);
    return false;
  }
  return ProcessOpenFile(name, shown, backup, &temp, &file, &buffers, run);
}
