// The least any safe backup-and-rewrite of many small files must do, for
// bench/e2e.sh to measure plim against.  It lists the directory, and for
// each *.txt file, in the order of their names: opens it, looks at it
// (mode and last-write time), reads it, creates its backup under a fresh
// name (O_EXCL) with the file's mode, writes the backup and gives it the
// file's last-write time, closes it, writes the file over in place, cuts
// it when the new text is shorter, closes it and renames the backup onto
// NAME.BAK.  It compacts nothing: the new text is the old one, or the old
// one less its last byte.
//
//   small_floor [--durable | --durable-each] DIRECTORY [SHORTER_PER_MILLE]
//
// SHORTER_PER_MILLE is how many files in a thousand get the shorter text,
// and so a cut; give it the share of the files whose compacted text is
// shorter than the original, which bench/e2e.sh measures for each corpus
// (about 750 for 2 KB pieces of C headers, where the blanks squeezed out
// outweigh the CRs added; far fewer for pieces of a few tens of bytes).
// The files that get it are spread evenly over the order of the names, so
// the same directory gives the same cuts every time.
//
// --durable does the same work so that a power cut at any moment loses no
// original, with the fewest sync points that allows: every backup made,
// one sync of the file system; every file written over, one sync; every
// backup renamed, one sync.  The files stay open from the first phase to
// the second where the descriptors allow, and are opened again otherwise.
//
// --durable-each does the same with syncs that wait for its own files
// alone, as a program must where another one leaves much unwritten on the
// same file system: each backup synced as it is made and each file as it
// is written over (fsync), and the directory after each phase.

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// File `count` gets the shorter text when the running total of
// perMille / 1000 passes a whole number at it.
bool Shorter(long count, long perMille) {
  return (count + 1) * perMille / 1000 > count * perMille / 1000;
}

std::string BackupName(const std::string& name) {
  return name.substr(0, name.size() - 4) + ".BAK";
}

// Opens the file `name` for writing, reads it whole into `buffer` and
// makes its backup under a fresh name with its mode and last-write time;
// the open file goes to `file`.  The file's size, or -1 having said why.
// Created with the file's mode, which the umask may narrow; with the files
// the script makes it does not.
ssize_t ReadAndCopy(const std::string& name, std::vector<char>* buffer,
                    int* file, bool syncCopy = false) {
  *file = open(name.c_str(), O_RDWR);
  struct stat st;
  ssize_t n = -1;
  // A file larger than the buffer, or one read short, would be cut.
  if (*file >= 0 && fstat(*file, &st) == 0 &&
      st.st_size < static_cast<off_t>(buffer->size()))
    n = read(*file, buffer->data(), buffer->size());
  if (n < 0 || n != st.st_size) {
    perror(name.c_str());
    return -1;
  }
  const int copy = open((name + ".tmp").c_str(), O_WRONLY | O_CREAT | O_EXCL,
                        st.st_mode & 07777);
  const timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
  if (copy < 0 || write(copy, buffer->data(), n) != n ||
      futimens(copy, times) != 0 || (syncCopy && fsync(copy) != 0) ||
      close(copy) != 0) {
    perror(name.c_str());
    return -1;
  }
  return n;
}

// How the durable floor syncs.
enum class Syncs { kFileSystem, kEachFile };

// After a phase: the whole file system, or the directory (its files each
// synced already).
bool SyncAll(int directory, Syncs syncs) {
  if ((syncs == Syncs::kFileSystem ? syncfs(directory) : fsync(directory)) == 0)
    return true;
  perror("sync");
  return false;
}

// The durable floor, in its three phases.
int Durable(const std::vector<std::string>& names, long perMille,
            Syncs syncs) {
  const bool each = syncs == Syncs::kEachFile;
  rlimit limit;
  bool keepOpen = false;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limit.rlim_cur = limit.rlim_max;
    keepOpen = setrlimit(RLIMIT_NOFILE, &limit) == 0 &&
               (limit.rlim_cur == RLIM_INFINITY ||
                names.size() + 16 < limit.rlim_cur);
  }
  const int directory = open(".", O_RDONLY | O_DIRECTORY);
  if (directory < 0)
    return 1;
  std::vector<std::string> texts(names.size());
  std::vector<int> files(names.size(), -1);
  std::vector<char> buffer(1 << 20);
  for (size_t i = 0; i < names.size(); ++i) {
    int file = -1;
    const ssize_t n = ReadAndCopy(names[i], &buffer, &file, each);
    if (n < 0)
      return 1;
    texts[i].assign(buffer.data(), static_cast<size_t>(n));
    if (!keepOpen && close(file) != 0) {
      perror(names[i].c_str());
      return 1;
    }
    if (keepOpen)
      files[i] = file;
  }
  if (!SyncAll(directory, syncs))
    return 1;
  for (size_t i = 0; i < names.size(); ++i) {
    const ssize_t n = static_cast<ssize_t>(texts[i].size());
    const ssize_t written =
        Shorter(static_cast<long>(i), perMille) && n > 0 ? n - 1 : n;
    const int file = keepOpen ? files[i] : open(names[i].c_str(), O_WRONLY);
    if (file < 0 || pwrite(file, texts[i].data(), written, 0) != written ||
        (written < n && ftruncate(file, written) != 0) ||
        (each && fsync(file) != 0) || close(file) != 0) {
      perror(names[i].c_str());
      return 1;
    }
  }
  if (!SyncAll(directory, syncs))
    return 1;
  for (const std::string& name : names) {
    if (rename((name + ".tmp").c_str(), BackupName(name).c_str()) != 0) {
      perror(name.c_str());
      return 1;
    }
  }
  if (!SyncAll(directory, syncs) || close(directory) != 0)
    return 1;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool durableEach = argc > 1 && strcmp(argv[1], "--durable-each") == 0;
  const bool durable =
      durableEach || (argc > 1 && strcmp(argv[1], "--durable") == 0);
  if (durable) {
    --argc;
    ++argv;
  }
  long perMille = argc == 3 ? strtol(argv[2], nullptr, 10) : 0;
  if (argc < 2 || argc > 3 || perMille < 0 || perMille > 1000 ||
      chdir(argv[1]) != 0) {
    fprintf(stderr,
            "usage: small_floor [--durable | --durable-each] DIRECTORY "
            "[SHORTER_PER_MILLE]\n");
    return 2;
  }
  DIR* dir = opendir(".");
  if (dir == nullptr)
    return 1;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    size_t length = strlen(entry->d_name);
    if (length > 4 && strcmp(entry->d_name + length - 4, ".txt") == 0)
      names.emplace_back(entry->d_name);
  }
  closedir(dir);
  // In the order of the names, as plim goes, not the listing's (on ext4
  // the order of a hash): files made one after another mostly have their
  // inodes side by side, and taking them in turn lets each block of inodes
  // written to the journal carry many changes.  On 160,000 tiny files this
  // takes a third off the floor's time.
  std::sort(names.begin(), names.end());
  if (durable)
    return Durable(names, perMille,
                   durableEach ? Syncs::kEachFile : Syncs::kFileSystem);
  std::vector<char> buffer(1 << 20);
  long count = 0;
  for (const std::string& name : names) {
    const bool shorter = Shorter(count++, perMille);
    int file = -1;
    const ssize_t n = ReadAndCopy(name, &buffer, &file);
    if (n < 0)
      return 1;
    const ssize_t written = shorter && n > 0 ? n - 1 : n;
    if (pwrite(file, buffer.data(), written, 0) != written ||
        (written < n && ftruncate(file, written) != 0) || close(file) != 0 ||
        rename((name + ".tmp").c_str(), BackupName(name).c_str()) != 0) {
      perror(name.c_str());
      return 1;
    }
  }
  return 0;
}
