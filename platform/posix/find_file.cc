// A search takes a sorted snapshot of the matching names when it starts, so
// backups written into the directory while it runs never show up as new
// matches, and the order is the same on every file system.

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform.h"
#include "stat_time.h"
#include "wildcard.h"

namespace {

// The names of one listing, each with the type the listing gave it (DT_REG,
// DT_DIR, DT_LNK...), packed one after the other, so that a name costs its
// bytes and two more.  They fill blocks that never move: one buffer grown
// by copying would, while it grew, hold the names twice.
class NameStore {
 public:
  // A name that stays where it is until the store goes, known by 32 bits:
  // the block in the high half and the place in it in the low half.
  using Ref = uint32_t;

  // Throws std::bad_alloc when there is no memory for it, and when the
  // refs would run out (4 GiB of names).
  Ref Add(unsigned char type, const char* name, size_t length) {
    const size_t size = length + 2;  // the type, the name and its NUL
    if (blocks_.empty() || kBlockSize - used_ < size) {
      if (blocks_.size() == kMaxBlocks)
        throw std::bad_alloc();
      // Owned before the vector grows, which may throw.
      std::unique_ptr<char[]> block(new char[kBlockSize]);
      blocks_.push_back(std::move(block));
      used_ = 0;
    }
    char* entry = blocks_.back().get() + used_;
    entry[0] = static_cast<char>(type);
    memcpy(entry + 1, name, length + 1);
    const Ref ref =
        static_cast<Ref>(((blocks_.size() - 1) << kOffsetBits) | used_);
    used_ += size;
    return ref;
  }

  unsigned char Type(Ref ref) const {
    return static_cast<unsigned char>(*Entry(ref));
  }
  const char* Name(Ref ref) const { return Entry(ref) + 1; }

 private:
  static constexpr unsigned kOffsetBits = 16;
  static constexpr size_t kBlockSize = size_t{1} << kOffsetBits;
  static constexpr size_t kMaxBlocks = size_t{1} << (32 - kOffsetBits);
  // Every entry fits in one block, so none is ever split between two.
  static_assert(MAX_PATH + 1 <= kBlockSize, "a block holds the longest entry");

  const char* Entry(Ref ref) const {
    return blocks_[ref >> kOffsetBits].get() + (ref & (kBlockSize - 1));
  }

  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t used_ = 0;  // of the last block
};

struct Search {
  std::string dir;
  NameStore names;
  // The names in the order of their bytes, as unsigned values (strcmp's
  // order), whatever the locale and whatever order the listing had.
  std::vector<NameStore::Ref> sorted;
  size_t next = 0;
};

// In dwReserved1 of a record whose details CompleteFindData has to fill.
constexpr DWORD kDetailsLater = 0x4C415445;

constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ULL;

FILETIME ToFileTime(const timespec& t) {
  uint64_t ticks = kUnixEpochAsFileTime +
                   static_cast<uint64_t>(t.tv_sec) * 10000000ULL +
                   static_cast<uint64_t>(t.tv_nsec) / 100;
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// The details of a match that only a stat gives.
void FillDetails(const struct stat& st, WIN32_FIND_DATAA* findData) {
  if ((st.st_mode & S_IWUSR) == 0)
    findData->dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
  findData->ftCreationTime = ToFileTime(ChangeTime(st));
  findData->ftLastAccessTime = ToFileTime(AccessTime(st));
  findData->ftLastWriteTime = ToFileTime(WriteTime(st));
  uint64_t size = static_cast<uint64_t>(st.st_size);
  findData->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  findData->nFileSizeLow = static_cast<DWORD>(size);
  findData->dwReserved1 = 0;
}

// Fills `findData` for the next name that is a regular file or a
// directory; false with errno ENOENT when there is none left, or with the
// reason the search cannot go on.  Where the listing gave the type, the
// details wait for CompleteFindData: a run needs only names and types,
// and a stat for every match would cost it a tenth of its time.
bool Step(Search* search, WIN32_FIND_DATAA* findData) {
  std::string path;
  while (search->next < search->sorted.size()) {
    const NameStore::Ref ref = search->sorted[search->next++];
    const char* name = search->names.Name(ref);
    const unsigned char type = search->names.Type(ref);
    bool directory = type == DT_DIR;
    struct stat st;
    const bool typed = type == DT_REG || type == DT_DIR;
    if (!typed) {
      try {
        path = search->dir + name;
      } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return false;
      }
      if (stat(path.c_str(), &st) != 0) {
        // Gone since the listing, or a link that leads nowhere or round in
        // a loop: not a match.  Anything else (a directory we may list but
        // not enter) would fail every name alike.
        if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)
          continue;
        return false;
      }
      if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        continue;
      directory = S_ISDIR(st.st_mode);
    }
    memset(findData, 0, sizeof *findData);
    findData->dwFileAttributes |=
        directory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    if (name[0] == '.' && strcmp(name, ".") != 0 && strcmp(name, "..") != 0)
      findData->dwFileAttributes |= FILE_ATTRIBUTE_HIDDEN;
    memcpy(findData->cFileName, name, strlen(name) + 1);
    if (typed)
      findData->dwReserved1 = kDetailsLater;
    else
      FillDetails(st, findData);
    return true;
  }
  errno = ENOENT;
  return false;
}

}  // namespace

HANDLE FindFirstFileA(const char* fileName, WIN32_FIND_DATAA* findData) {
  const char* slash = strrchr(fileName, '/');
  const char* pattern = slash != nullptr ? slash + 1 : fileName;
  auto* search = new (std::nothrow) Search;
  if (search == nullptr) {
    errno = ENOMEM;
    return INVALID_HANDLE_VALUE;
  }
  DIR* dir = nullptr;
  int error = 0;
  // A directory too large for memory fails the search with ENOMEM.
  try {
    search->dir.assign(fileName, pattern);
    dir = opendir(search->dir.empty() ? "." : search->dir.c_str());
    if (dir == nullptr) {
      // A directory that is not there holds no match; one we may not read
      // is a failed search.
      error = errno == ENOTDIR ? ENOENT : errno;
    } else {
      // The end of the listing leaves errno as it was, and an allocation
      // between two calls may set it even when it succeeds.
      for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir);
        if (entry == nullptr) {
          error = errno;
          break;
        }
        const size_t length = strlen(entry->d_name);
        if (length < MAX_PATH && WildcardMatch(pattern, entry->d_name))
          search->sorted.push_back(
              search->names.Add(entry->d_type, entry->d_name, length));
      }
      // Kept all through the run, which may have a third of it to spare.
      search->sorted.shrink_to_fit();
      const NameStore& names = search->names;
      std::sort(search->sorted.begin(), search->sorted.end(),
                [&names](NameStore::Ref a, NameStore::Ref b) {
                  return strcmp(names.Name(a), names.Name(b)) < 0;
                });
    }
  } catch (const std::bad_alloc&) {
    error = ENOMEM;
  }
  if (dir != nullptr && closedir(dir) != 0 && error == 0)
    error = errno;
  if (error == 0 && !Step(search, findData))
    error = errno;
  if (error != 0) {
    delete search;
    errno = error;
    return INVALID_HANDLE_VALUE;
  }
  return search;
}

BOOL FindNextFileA(HANDLE findFile, WIN32_FIND_DATAA* findData) {
  return Step(static_cast<Search*>(findFile), findData) ? TRUE : FALSE;
}

bool SearchFailed(bool /*first*/) { return errno != ENOENT; }

void CompleteFindData(HANDLE findFile, WIN32_FIND_DATAA* findData) {
  if (findData->dwReserved1 != kDetailsLater || findFile == nullptr ||
      findFile == INVALID_HANDLE_VALUE)
    return;
  struct stat st;
  const std::string path =
      static_cast<Search*>(findFile)->dir + findData->cFileName;
  if (stat(path.c_str(), &st) == 0)
    FillDetails(st, findData);
}

bool FoundByLongName(const char*, const char*) { return true; }

int64_t CountMatches(HANDLE findFile) {
  if (findFile == nullptr || findFile == INVALID_HANDLE_VALUE)
    return -1;
  const Search* search = static_cast<const Search*>(findFile);
  int64_t files = 0;
  for (NameStore::Ref ref : search->sorted)
    files += search->names.Type(ref) != DT_DIR ? 1 : 0;
  return files;
}

BOOL FindClose(HANDLE findFile) {
  if (findFile == nullptr || findFile == INVALID_HANDLE_VALUE)
    return FALSE;
  delete static_cast<Search*>(findFile);
  return TRUE;
}
