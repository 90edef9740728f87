// A search takes a sorted snapshot of the matching names when it starts, so
// backups written into the directory while it runs never show up as new
// matches, and the order is the same on every file system.

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform.h"
#include "stat_time.h"
#include "wildcard.h"

namespace {

struct Entry {
  std::string name;
  unsigned char type;  // as the listing gave it: DT_REG, DT_DIR, DT_LNK...

  bool operator<(const Entry& other) const { return name < other.name; }
};

struct Search {
  std::string dir;
  std::vector<Entry> entries;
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
  while (search->next < search->entries.size()) {
    const Entry& entry = search->entries[search->next++];
    bool directory = entry.type == DT_DIR;
    struct stat st;
    const bool typed = entry.type == DT_REG || entry.type == DT_DIR;
    if (!typed) {
      try {
        path = search->dir + entry.name;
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
    const std::string& name = entry.name;
    if (name[0] == '.' && name != "." && name != "..")
      findData->dwFileAttributes |= FILE_ATTRIBUTE_HIDDEN;
    memcpy(findData->cFileName, name.c_str(), name.size() + 1);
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
      errno = 0;
      while (const dirent* entry = readdir(dir)) {
        if (strlen(entry->d_name) < MAX_PATH &&
            WildcardMatch(pattern, entry->d_name))
          search->entries.push_back(Entry{entry->d_name, entry->d_type});
      }
      error = errno;
      std::sort(search->entries.begin(), search->entries.end());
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

BOOL FindClose(HANDLE findFile) {
  if (findFile == nullptr || findFile == INVALID_HANDLE_VALUE)
    return FALSE;
  delete static_cast<Search*>(findFile);
  return TRUE;
}
