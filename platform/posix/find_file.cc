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

struct Search {
  std::string dir;
  std::vector<std::string> names;
  size_t next = 0;
};

constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ULL;

FILETIME ToFileTime(const timespec& t) {
  uint64_t ticks = kUnixEpochAsFileTime +
                   static_cast<uint64_t>(t.tv_sec) * 10000000ULL +
                   static_cast<uint64_t>(t.tv_nsec) / 100;
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// Fills `findData` for the next name that is still a regular file or a
// directory; false with errno ENOENT when there is none left, or with the
// reason the search cannot go on.
bool Step(Search* search, WIN32_FIND_DATAA* findData) {
  std::string path;
  while (search->next < search->names.size()) {
    const std::string& name = search->names[search->next++];
    try {
      path = search->dir + name;
    } catch (const std::bad_alloc&) {
      errno = ENOMEM;
      return false;
    }
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
      // Gone since the listing, or a link that leads nowhere or round in a
      // loop: not a match.  Anything else (a directory we may list but not
      // enter) would fail every name alike.
      if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)
        continue;
      return false;
    }
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
      continue;
    memset(findData, 0, sizeof *findData);
    if (S_ISDIR(st.st_mode))
      findData->dwFileAttributes |= FILE_ATTRIBUTE_DIRECTORY;
    else
      findData->dwFileAttributes |= FILE_ATTRIBUTE_ARCHIVE;
    if ((st.st_mode & S_IWUSR) == 0)
      findData->dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
    if (name[0] == '.' && name != "." && name != "..")
      findData->dwFileAttributes |= FILE_ATTRIBUTE_HIDDEN;
    findData->ftCreationTime = ToFileTime(ChangeTime(st));
    findData->ftLastAccessTime = ToFileTime(AccessTime(st));
    findData->ftLastWriteTime = ToFileTime(WriteTime(st));
    uint64_t size = static_cast<uint64_t>(st.st_size);
    findData->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    findData->nFileSizeLow = static_cast<DWORD>(size);
    memcpy(findData->cFileName, name.c_str(), name.size() + 1);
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
          search->names.emplace_back(entry->d_name);
      }
      error = errno;
      std::sort(search->names.begin(), search->names.end());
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

bool FoundByLongName(const char*, const char*) { return true; }

BOOL FindClose(HANDLE findFile) {
  if (findFile == nullptr || findFile == INVALID_HANDLE_VALUE)
    return FALSE;
  delete static_cast<Search*>(findFile);
  return TRUE;
}
