#include "compact/compact.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "compact/compactor.h"
#include "platform.h"
#include "platform/chunk_size.h"

bool g_expandTabs = true;
bool g_removeEmpty = false;

namespace {

// Large enough to run at the speed of the disk, small enough to stay in the
// CPU's cache.
constexpr size_t kChunk = kChunkSize;

struct Buffers {
  std::unique_ptr<char[]> in{new (std::nothrow) char[kChunk]};
  std::unique_ptr<char[]> out{
      new (std::nothrow) char[StreamCompactor::MaxOutput(kChunk)]};
};

// Opens unbuffered: every transfer is already a whole chunk of ours.
FILE* Open(const char* path, const char* mode) {
  FILE* file = fopen(path, mode);
  if (file != nullptr)
    setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

// What plim learns from reading a file before it makes the backup.
enum class Scan { kText, kBinary, kUnreadable };

// Reads the file's first chunk into `first`, which keeps it, and looks for
// a NUL byte in the whole file: such a file is not single-byte text (UTF-16
// included), and rewriting it line by line would corrupt it.  `whole` tells
// whether the first chunk was all there was.
Scan ScanFile(const char* name, Buffers* buffers, size_t* firstSize,
              bool* whole) {
  FILE* file = Open(name, "rb");
  if (file == nullptr)
    return Scan::kUnreadable;
  char* first = buffers->in.get();
  *firstSize = fread(first, 1, kChunk, file);
  *whole = *firstSize < kChunk && feof(file);
  Scan result = Scan::kText;
  if (memchr(first, '\0', *firstSize) != nullptr)
    result = Scan::kBinary;
  // The rest passes through the output buffer, which is free until the
  // rewrite.
  char* rest = buffers->out.get();
  size_t n;
  while (result == Scan::kText && !*whole &&
         (n = fread(rest, 1, kChunk, file)) > 0) {
    if (memchr(rest, '\0', n) != nullptr)
      result = Scan::kBinary;
  }
  if (result == Scan::kText && ferror(file))
    result = Scan::kUnreadable;
  if (fclose(file) != 0 && result == Scan::kText)
    result = Scan::kUnreadable;
  return result;
}

bool CopyStream(FILE* from, FILE* to, char* buffer) {
  size_t n;
  while ((n = fread(buffer, 1, kChunk, from)) > 0) {
    if (fwrite(buffer, 1, n, to) != n)
      return false;
  }
  return !ferror(from);
}

// Puts the backup's content back into the file itself, in place, so the
// file keeps its identity, links and permissions.
void RestoreFromBackup(const char* backup, const char* name, char* buffer) {
  FILE* from = Open(backup, "rb");
  if (from == nullptr) {
    perror("\a\nRestore File Error !\n");
    return;
  }
  FILE* to = Open(name, "wb");
  bool ok = to != nullptr && CopyStream(from, to, buffer);
  if (to != nullptr && fclose(to) != 0)
    ok = false;
  if (fclose(from) != 0)
    ok = false;
  if (!ok)
    perror("\a\nRestore File Error !\n");
}

enum class Outcome { kDone, kReadError, kWriteError };

// Writes the compacted lines over the file's old content, which is what
// the backup got, and then cuts off what is left of that.  Writing over it,
// rather than emptying the file first, keeps ext4 from pushing every small
// rewritten file to the disk as soon as it is closed.
class Rewriter {
 public:
  Rewriter(FILE* output, char* out)
      : output_(output), out_(out), compactor_(g_expandTabs, g_removeEmpty) {}

  // Compacts the next `size` bytes with one write.  The `last` piece also
  // ends the text and cuts the file to the length written.
  bool Put(const char* in, size_t size, bool last) {
    read_ += static_cast<int64_t>(size);
    size_t n = compactor_.Feed(in, size, out_);
    if (last)
      n += compactor_.Finish(out_ + n);
    written_ += static_cast<int64_t>(n);
    if (fwrite(out_, 1, n, output_) != n)
      return false;
    return !last || written_ >= read_ ||
           _chsize_s(_fileno(output_), written_) == 0;
  }

  int64_t lines() const { return compactor_.lines(); }

 private:
  FILE* output_;
  char* out_;
  int64_t read_ = 0;
  int64_t written_ = 0;
  StreamCompactor compactor_;
};

// Compacts the file: from the `firstSize` bytes already in `in` when they
// were all of it and there is no `input`, else from `input`, its backup,
// read from the start.
Outcome Rewrite(char* in, size_t firstSize, FILE* input, Rewriter* rewriter) {
  if (input == nullptr) {
    return rewriter->Put(in, firstSize, true) ? Outcome::kDone
                                              : Outcome::kWriteError;
  }
  size_t n;
  while ((n = fread(in, 1, kChunk, input)) > 0) {
    if (!rewriter->Put(in, n, false))
      return Outcome::kWriteError;
  }
  if (ferror(input))
    return Outcome::kReadError;
  return rewriter->Put(in, 0, true) ? Outcome::kDone : Outcome::kWriteError;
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

bool ProcessFile(const char* name) {
  std::string backup;
  if (!BackupPath(name, &backup)) {
    printf("Skip: %s - name too long\n", name);
    return false;
  }
  if (backup == name || IsSameFile(name, backup.c_str())) {
    printf("Skip: %s - file is its own backup\n", name);
    return false;
  }

  // Everything the rewrite needs is obtained before the file is touched.
  Buffers buffers;
  if (!buffers.in || !buffers.out)
    return false;

  size_t firstSize = 0;
  bool whole = false;
  switch (ScanFile(name, &buffers, &firstSize, &whole)) {
    case Scan::kBinary:
      printf("Skip: %s - binary file\n", name);
      return false;
    case Scan::kUnreadable:
      perror("\a\nBackup File Error !\n");
      return false;
    case Scan::kText:
      break;
  }

  if (!CopyFileA(name, backup.c_str(), FALSE)) {
    LastErrorToErrno();
    perror("\a\nBackup File Error !\n");
    return false;
  }
  // A file that fitted in its first chunk is compacted from there, without
  // reading the backup.
  FILE* input = nullptr;
  if (!whole) {
    input = Open(backup.c_str(), "rb");
    if (input == nullptr) {
      perror("\a\nOpen Input File Error !\n");
      return false;
    }
  }
  FILE* output = Open(name, "r+b");
  if (output == nullptr) {
    perror("\a\nOpen Output File Error !\n");
    if (input != nullptr)
      fclose(input);  // read only, and already failing: nothing more to report
    return false;
  }

  Rewriter rewriter(output, buffers.out.get());
  Outcome outcome = Rewrite(buffers.in.get(), firstSize, input, &rewriter);
  int error = errno;  // what failed, before the closes can change it
  if (input != nullptr && fclose(input) != 0 && outcome == Outcome::kDone) {
    outcome = Outcome::kReadError;
    error = errno;
  }
  if (fclose(output) != 0 && outcome == Outcome::kDone)
    outcome = Outcome::kWriteError;
  errno = error;

  switch (outcome) {
    case Outcome::kDone:
      printf("Done: %" PRId64 " line(s) total\n", rewriter.lines());
      return true;
    case Outcome::kReadError:
      perror("\a\nRead Input File Error !\n");
      break;
    case Outcome::kWriteError:
      printf("Lie: %" PRId64 " - write output file error !\n",
             rewriter.lines());
      break;
  }
  RestoreFromBackup(backup.c_str(), name, buffers.in.get());
  return false;
}
