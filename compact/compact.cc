#include "compact/compact.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "compact/compactor.h"
#include "platform.h"

bool g_expandTabs = true;
bool g_removeEmpty = false;

namespace {

// Large enough to run at the speed of the disk, small enough to stay in the
// CPU's cache.
constexpr size_t kChunk = 128 * 1024;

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

enum class Scan { kText, kBinary, kUnreadable };

// A NUL byte marks a file that is not single-byte text (UTF-16 included);
// rewriting it line by line would corrupt it.
Scan ScanForBinary(const char* name, char* buffer) {
  FILE* file = Open(name, "rb");
  if (file == nullptr)
    return Scan::kUnreadable;
  Scan result = Scan::kText;
  size_t n;
  while ((n = fread(buffer, 1, kChunk, file)) > 0) {
    if (memchr(buffer, '\0', n) != nullptr) {
      result = Scan::kBinary;
      break;
    }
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

Outcome Rewrite(FILE* input, FILE* output, Buffers* buffers,
                StreamCompactor* compactor) {
  char* in = buffers->in.get();
  char* out = buffers->out.get();
  size_t n;
  while ((n = fread(in, 1, kChunk, input)) > 0) {
    size_t m = compactor->Feed(in, n, out);
    if (fwrite(out, 1, m, output) != m)
      return Outcome::kWriteError;
  }
  if (ferror(input))
    return Outcome::kReadError;
  size_t m = compactor->Finish(out);
  if (fwrite(out, 1, m, output) != m)
    return Outcome::kWriteError;
  return Outcome::kDone;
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

  // Everything the rewrite needs is obtained before the file is emptied.
  Buffers buffers;
  if (!buffers.in || !buffers.out)
    return false;

  switch (ScanForBinary(name, buffers.in.get())) {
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
  FILE* input = Open(backup.c_str(), "rb");
  if (input == nullptr) {
    perror("\a\nOpen Input File Error !\n");
    return false;
  }
  FILE* output = Open(name, "wb");
  if (output == nullptr) {
    perror("\a\nOpen Output File Error !\n");
    fclose(input);  // read only, and already failing: nothing more to report
    return false;
  }

  StreamCompactor compactor(g_expandTabs, g_removeEmpty);
  Outcome outcome = Rewrite(input, output, &buffers, &compactor);
  int error = errno;  // what failed, before the closes can change it
  if (fclose(input) != 0 && outcome == Outcome::kDone) {
    outcome = Outcome::kReadError;
    error = errno;
  }
  if (fclose(output) != 0 && outcome == Outcome::kDone)
    outcome = Outcome::kWriteError;
  errno = error;

  switch (outcome) {
    case Outcome::kDone:
      printf("Done: %" PRId64 " line(s) total\n", compactor.lines());
      return true;
    case Outcome::kReadError:
      perror("\a\nRead Input File Error !\n");
      break;
    case Outcome::kWriteError:
      printf("Lie: %" PRId64 " - write output file error !\n",
             compactor.lines());
      break;
  }
  RestoreFromBackup(backup.c_str(), name, buffers.in.get());
  return false;
}
