#include "compact/compact.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "compact/compactor.h"
#include "platform/chunk_size.h"
#include "platform/held_file.h"

bool g_expandTabs = true;
bool g_removeEmpty = false;

namespace {

struct Buffers {
  std::unique_ptr<char[]> in{new (std::nothrow) char[kChunkSize]};
  std::unique_ptr<char[]> out{
      new (std::nothrow) char[StreamCompactor::MaxOutput(kChunkSize)]};
};

// Files are read and written through descriptors: every transfer is a
// whole chunk of ours already, and a stream would only add system calls.
int OpenToRead(const char* path) { return _open(path, _O_RDONLY | _O_BINARY); }

// Closes a file plim has only read from: a failing close there cannot cost
// data, and what happened to the file is reported already.
void CloseUnwritten(int file) { static_cast<void>(_close(file)); }

// Reads `size` bytes, from `offset` or, when that is negative, from the
// file position, unless the file ends first: the number read, or -1 with
// errno set.
int64_t ReadFully(int file, char* buffer, size_t size, int64_t offset = -1) {
  size_t done = 0;
  while (done < size) {
    const unsigned int count = static_cast<unsigned int>(size - done);
    const int n = offset < 0 ? _read(file, buffer + done, count)
                             : ReadAt(file, buffer + done, count,
                                      offset + static_cast<int64_t>(done));
    if (n < 0)
      return -1;
    if (n == 0)
      break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

// Deletes a file of ours that must not stay, keeping errno for the report
// of what went wrong.
void DeleteKeepingError(const char* path) {
  int error = errno;
  DeleteFileRetrying(path);
  errno = error;
}

bool WriteFully(int file, const char* data, size_t size) {
  while (size > 0) {
    const int n = _write(file, data, static_cast<unsigned int>(size));
    if (n <= 0) {
      if (n == 0)
        errno = ENOSPC;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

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

// Writes the compacted lines over the file's old content and then cuts off
// what is left of that.  Writing over it, rather than emptying the file
// first, keeps ext4 from pushing every small rewritten file to the disk as
// soon as it is closed.
class Rewriter {
 public:
  Rewriter(int file, char* buffer)
      : file_(file), buffer_(buffer), compactor_(g_expandTabs, g_removeEmpty) {}

  // Compacts the next `size` bytes with one write.  The `last` piece also
  // ends the text and cuts the file to the length written.
  bool Put(const char* in, size_t size, bool last) {
    read_ += static_cast<int64_t>(size);
    size_t n = compactor_.Feed(in, size, buffer_);
    if (last)
      n += compactor_.Finish(buffer_ + n);
    written_ += static_cast<int64_t>(n);
    if (!WriteFully(file_, buffer_, n))
      return false;
    // Nothing of the old content lies past what was written unless the
    // text shrank; most files grow (LF becomes CR LF), and they are spared
    // a system call.
    return !last || written_ >= read_ || _chsize_s(file_, written_) == 0;
  }

  int64_t lines() const { return compactor_.lines(); }

 private:
  int file_;
  char* buffer_;
  int64_t read_ = 0;
  int64_t written_ = 0;
  StreamCompactor compactor_;
};

enum class Outcome {
  kDone,
  kOpenInputError,  // nothing written yet
  kReadError,
  kWriteError,
  kBinary,  // a NUL byte after the first chunk
  kInterrupted,
};

// Compacts the file through `rewriter`, from its start: its first chunk is
// in `in`, the rest, up to the file's `size`, is read from the temporary
// copy.  The copy is opened before anything is written.
Outcome Rewrite(int64_t size, const Scan& scan, const char* temp, char* in,
                Rewriter* rewriter) {
  if (scan.whole) {
    return rewriter->Put(in, scan.size, true) ? Outcome::kDone
                                              : Outcome::kWriteError;
  }
  int backupFile = OpenToRead(temp);
  if (backupFile < 0)
    return Outcome::kOpenInputError;
  Outcome outcome = Outcome::kDone;
  int64_t done = static_cast<int64_t>(scan.size);
  if (_lseeki64(backupFile, done, SEEK_SET) != done)
    outcome = Outcome::kReadError;
  else if (!rewriter->Put(in, scan.size, false))
    outcome = Outcome::kWriteError;
  // The copy has the size the file had; reading no further spares a read
  // that only finds the end.
  while (outcome == Outcome::kDone && done < size) {
    const size_t wanted =
        static_cast<size_t>(std::min<int64_t>(kChunkSize, size - done));
    const int64_t n = ReadFully(backupFile, in, wanted);
    if (n != static_cast<int64_t>(wanted)) {
      if (n >= 0)
        errno = EIO;  // the copy lost its end
      outcome = Outcome::kReadError;
    } else if (memchr(in, '\0', wanted) != nullptr) {
      outcome = Outcome::kBinary;
    } else if (!rewriter->Put(in, wanted, false)) {
      outcome = Outcome::kWriteError;
    } else if (Interrupted()) {
      outcome = Outcome::kInterrupted;
    }
    done += n;
  }
  if (outcome == Outcome::kDone && !rewriter->Put(in, 0, true))
    outcome = Outcome::kWriteError;
  int error = errno;
  if (_close(backupFile) != 0 && outcome == Outcome::kDone) {
    outcome = Outcome::kReadError;
    error = errno;
  }
  errno = error;
  return outcome;
}

// Puts the original, kept in `temp`, back into the file itself, in place,
// so the file keeps its identity, links and permissions, and gives it back
// its last-write time, so nothing takes it for changed.
bool Restore(const char* name, const FileInfo& original, const char* temp,
             char* buffer) {
  int backupFile = OpenToRead(temp);
  if (backupFile < 0)
    return false;
  int file = OpenForUpdate(name);
  FileInfo info;
  bool ok = file >= 0 && GetOpenFileInfo(file, &info) && info.id == original.id;
  if (!ok && file >= 0)
    errno = ENOENT;  // the name no longer leads to the file
  int64_t copied = 0;
  while (ok) {
    const int64_t n = ReadFully(backupFile, buffer, kChunkSize);
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    ok = WriteFully(file, buffer, static_cast<size_t>(n));
    copied += n;
  }
  ok = ok && _chsize_s(file, copied) == 0 &&
       SetLastWriteTime(file, original.lastWrite);
  int error = errno;
  if (file >= 0 && _close(file) != 0 && ok) {
    ok = false;
    error = errno;
  }
  CloseUnwritten(backupFile);
  errno = error;
  return ok;
}

// Undoes a transaction whose rewrite failed or was stopped: the file gets
// its original back and the temporary copy goes.  Should the restore fail,
// the copy becomes the backup, where the manual says the original is.
void Undo(const char* name, const FileInfo& original, const char* temp,
          const char* backup, char* buffer) {
  if (Restore(name, original, temp, buffer)) {
    DeleteFileRetrying(temp);
    return;
  }
  ReportError("\a\nRestore File Error !\n", name);
  if (!MoveFileExRetrying(temp, backup, MOVEFILE_REPLACE_EXISTING)) {
    LastErrorToErrno();
    ReportError("\a\nThe original is kept in ", temp);
  }
}

// Copies the file to a fresh temporary name beside it, created exclusively
// so that nothing already there is reused or written through.  A copy the
// rewrite is to read from is checked to be of the file in hand: same size
// and last-write time.  (A file read whole is rewritten from what was read
// from it; its copy is only the backup.)
enum class Copy { kMade, kFailed, kChanged };

Copy MakeTempCopy(const char* name, const FileInfo& info, bool check,
                  RunRecord* run, std::string* temp) {
  constexpr int kAttempts = 100;
  for (int attempt = 1;; ++attempt) {
    if (!TempPath(name, run->NextTag(), temp))
      return Copy::kFailed;
    if (CopyFileA(name, temp->c_str(), TRUE))
      break;
    LastErrorToErrno();
    if (errno != EEXIST) {
      // The name was free, so what is there now is what is left of the
      // failed copy (Windows does not always remove it).
      DeleteKeepingError(temp->c_str());
      return Copy::kFailed;
    }
    if (attempt == kAttempts)
      return Copy::kFailed;
  }
  if (!check)
    return Copy::kMade;
  FileInfo copy;
  if (!GetPathInfo(temp->c_str(), &copy)) {
    DeleteKeepingError(temp->c_str());
    return Copy::kFailed;
  }
  if (copy.size != info.size || copy.lastWrite != info.lastWrite) {
    DeleteFileRetrying(temp->c_str());
    return Copy::kChanged;
  }
  return Copy::kMade;
}

// The transaction proper, on a text file that is open as `file` and whose
// first chunk is scanned.  `temp` has room for any temporary name, so
// choosing one takes no memory.  Closes the file.
bool Transact(const char* name, const std::string& backup, std::string* temp,
              int file, const FileInfo& info, const Scan& scan,
              Buffers* buffers, RunRecord* run) {
  // Windows' copy cannot read a file held open for writing.
  if (kCopyNeedsSourceClosed) {
    CloseUnwritten(file);
    file = -1;
  }
  Copy copy = MakeTempCopy(name, info, !scan.whole, run, temp);
  if (copy == Copy::kMade && file < 0) {
    FileInfo again;
    file = OpenForUpdate(name);
    if (file < 0) {
      ReportError("\a\nOpen Output File Error !\n", name);
      DeleteFileRetrying(temp->c_str());
      return false;
    }
    if (!GetOpenFileInfo(file, &again) || again.id != info.id) {
      DeleteFileRetrying(temp->c_str());
      copy = Copy::kChanged;
    }
  }
  if (copy != Copy::kMade) {
    if (copy == Copy::kFailed)
      ReportError("\a\nBackup File Error !\n", name);
    else
      printf("Skip: %s - file changed during backup\n", name);
    if (file >= 0)
      CloseUnwritten(file);
    return false;
  }
  if (Interrupted() || !run->Add(info.id, backup)) {
    if (Interrupted())
      printf("Skip: %s - interrupted\n", name);
    else
      ReportNoMemory(name);
    DeleteFileRetrying(temp->c_str());
    CloseUnwritten(file);
    return false;
  }

  Rewriter rewriter(file, buffers->out.get());
  Outcome outcome =
      Rewrite(info.size, scan, temp->c_str(), buffers->in.get(), &rewriter);
  int error = errno;  // what failed, before the close can change it
  if (_close(file) != 0 && outcome == Outcome::kDone) {
    outcome = Outcome::kWriteError;
    error = errno;
  }
  if (outcome == Outcome::kDone) {
    if (MoveFileExRetrying(temp->c_str(), backup.c_str(),
                           MOVEFILE_REPLACE_EXISTING)) {
      printf("Done: %" PRId64 " line(s) total\n", rewriter.lines());
      return true;
    }
    LastErrorToErrno();
    error = errno;
  }
  errno = error;
  switch (outcome) {
    case Outcome::kDone:  // the move failed
      ReportError("\a\nBackup File Error !\n", name);
      break;
    case Outcome::kOpenInputError:
      ReportError("\a\nOpen Input File Error !\n", name);
      break;
    case Outcome::kReadError:
      ReportError("\a\nRead Input File Error !\n", name);
      break;
    case Outcome::kWriteError:
      printf("Lie: %" PRId64 " - write output file error !\n",
             rewriter.lines());
      ReportError("", name);
      break;
    case Outcome::kBinary:
    case Outcome::kInterrupted:
      break;
  }
  run->RemoveLast(info.id);
  if (outcome == Outcome::kOpenInputError)
    DeleteFileRetrying(temp->c_str());  // nothing was written
  else
    Undo(name, info, temp->c_str(), backup.c_str(), buffers->in.get());
  if (outcome == Outcome::kBinary)
    printf("Skip: %s - binary file\n", name);
  else if (outcome == Outcome::kInterrupted)
    printf("Skip: %s - interrupted\n", name);
  return false;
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

bool BackupPath(const char* name, std::string* backup) {
  if (strlen(name) >= MAX_PATH)
    return false;
  char drive[MAX_PATH], dir[MAX_PATH], fname[MAX_PATH], ext[MAX_PATH];
  _splitpath(name, drive, dir, fname, ext);
  // The run-time may cut a part that is longer than it expects; a cut
  // part would put the backup somewhere else.
  size_t kept = strlen(drive) + strlen(dir) + strlen(fname);
  if (kept + strlen(ext) != strlen(name) || kept + strlen(".BAK") >= MAX_PATH)
    return false;
  char path[MAX_PATH];
  _makepath(path, drive, dir, fname, "BAK");
  *backup = path;
  return true;
}

bool TempPath(const char* name, uint32_t tag, std::string* temp) {
  char text[MAX_PATH];
  int length = snprintf(text, sizeof text, "%s.plim-", name);
  if (length < 0 || length + 6 + 4 >= MAX_PATH)
    return false;
  // Six letters and digits: upper case only, so the tag means the same to
  // file systems that ignore case.
  for (int i = 0; i < 6; ++i, tag /= 36)
    text[length++] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[tag % 36];
  memcpy(text + length, ".BAK", 5);
  *temp = text;
  return true;
}

RunRecord::RunRecord() {
  uint32_t seed = static_cast<uint32_t>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  try {
    seed ^= std::random_device()();
  } catch (...) {
    // The clock alone will do: a taken name only costs another try.
  }
  tags_.seed(seed);
}

bool RunRecord::MadeBackup(const FileId& backup) {
  if (backups_.count(backup) != 0)
    return true;
  try {
    for (const std::string& name : unresolved_) {
      FileInfo info;
      if (GetPathInfo(name.c_str(), &info))
        backups_.insert(info.id);
    }
    unresolved_.clear();
  } catch (const std::bad_alloc&) {
    return true;  // cannot tell: better leave the file alone
  }
  return backups_.count(backup) != 0;
}

bool RunRecord::Add(const FileId& file, const std::string& backup) {
  try {
    unresolved_.push_back(backup);
    try {
      files_.insert(file);
    } catch (const std::bad_alloc&) {
      unresolved_.pop_back();
      throw;
    }
    return true;
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return false;
  }
}

void RunRecord::RemoveLast(const FileId& file) {
  files_.erase(file);
  if (!unresolved_.empty())
    unresolved_.pop_back();
}

void ReportError(const char* text, const char* name) {
  int error = errno;
  fflush(stdout);
  char message[64 + 2 * MAX_PATH];
  snprintf(message, sizeof message, "%s%s", text, name);
  errno = error;
  PrintError(message);
}

void ReportNoMemory(const char* name) {
  errno = ENOMEM;
  ReportError("\a\nNot Enough Memory !\n", name);
}

bool ProcessFile(const char* name, RunRecord* run) {
  std::string backup, temp;
  try {
    if (!BackupPath(name, &backup) || !TempPath(name, 0, &temp)) {
      printf("Skip: %s - name too long\n", name);
      return false;
    }
  } catch (const std::bad_alloc&) {
    ReportNoMemory(name);
    return false;
  }
  Buffers buffers;
  if (!buffers.in || !buffers.out) {
    ReportNoMemory(name);
    return false;
  }

  // Opened for writing before anything is copied: a file plim may not
  // write is left alone, and so is its older backup.
  int file = OpenForUpdate(name);
  if (file < 0) {
    ReportError("\a\nOpen Output File Error !\n", name);
    return false;
  }
  FileInfo info;
  if (!GetOpenFileInfo(file, &info)) {
    ReportError("\a\nOpen Output File Error !\n", name);
    CloseUnwritten(file);
    return false;
  }
  // Whatever took the place of the regular file the search found (a FIFO,
  // a device) is passed over, as the search passes over such files.
  if (!info.regular) {
    CloseUnwritten(file);
    return false;
  }

  FileInfo older;
  const bool hasOlder = GetPathInfo(backup.c_str(), &older);
  if (hasOlder && older.readOnly) {
    // The backup could not replace it; finding out now spares rewriting
    // the file only to put it back.
    errno = EACCES;
    ReportError("\a\nBackup File Error !\n", name);
    CloseUnwritten(file);
    return false;
  }
  const char* skip = nullptr;
  Scan scan;
  if (backup == name || (hasOlder && older.id == info.id)) {
    skip = "file is its own backup";
  } else if (run->Rewrote(info.id) || (hasOlder && run->MadeBackup(older.id))) {
    skip = "backup already made in this run";
  } else {
    scan = ScanFirstChunk(file, info.size, buffers.in.get());
    if (scan.kind == Scan::kBinary)
      skip = "binary file";
  }
  if (skip != nullptr) {
    printf("Skip: %s - %s\n", name, skip);
    CloseUnwritten(file);
    return false;
  }
  if (scan.kind == Scan::kUnreadable) {
    ReportError("\a\nRead Input File Error !\n", name);
    CloseUnwritten(file);
    return false;
  }
  return Transact(name, backup, &temp, file, info, scan, &buffers, run);
}
