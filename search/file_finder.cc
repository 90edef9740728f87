#include "search/file_finder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

FileFinder::FileFinder(FileSearch* search)
    : searchHandle(0), firstCall(true), search_(search) {
  memset(pattern, 0, sizeof pattern);
  memset(&findData, 0, sizeof findData);
  memset(dirPrefix, 0, sizeof dirPrefix);
}

FileFinder::~FileFinder() {
  if (searchHandle != 0 && searchHandle != INVALID_HANDLE_VALUE)
    search_->FindClose(searchHandle);
}

bool FileFinder::SetPattern(const char* text) {
  size_t length = strlen(text);
  if (length >= sizeof pattern) {
    pattern[0] = '\0';
    return false;
  }
  memcpy(pattern, text, length + 1);
  return true;
}

bool FileFinder::Next() {
  if (firstCall) {
    firstCall = false;
    return FindFirst();
  }
  return FindNext();
}

bool FileFinder::FindFirst() {
  char path[MAX_PATH] = {};
  size_t prefixLength = strlen(dirPrefix);
  size_t patternLength = strlen(pattern);
  if (prefixLength + patternLength >= sizeof path) {
    searchHandle = INVALID_HANDLE_VALUE;
    error_ = ENAMETOOLONG;
    return false;
  }
  memcpy(path, dirPrefix, prefixLength);
  memcpy(path + prefixLength, pattern, patternLength + 1);
  const int error = search_->FindFirst(path, &findData, &searchHandle);
  if (error != 0) {
    searchHandle = INVALID_HANDLE_VALUE;
    error_ = error == ENOENT ? 0 : error;
    return false;
  }
  return FoundByLongName(pattern, findData.cFileName) || FindNext();
}

// A match through a file's short name only is no match.
bool FileFinder::FindNext() {
  if (searchHandle == 0 || searchHandle == INVALID_HANDLE_VALUE)
    return false;
  for (;;) {
    const int error = search_->FindNext(searchHandle, &findData);
    if (error != 0) {
      error_ = error == ENOENT ? 0 : error;
      return false;
    }
    if (FoundByLongName(pattern, findData.cFileName))
      return true;
  }
}

int64_t FileFinder::Count() const {
  if (searchHandle == 0 || searchHandle == INVALID_HANDLE_VALUE)
    return -1;
  return search_->Count(searchHandle);
}

void FileFinder::ShowEntry() {
  SayOut("%s", EntryLine().c_str());
}

std::string FileFinder::EntryLine() const {
  // Where the search left out what only the listing line needs.
  WIN32_FIND_DATAA data = findData;
  if (searchHandle != 0 && searchHandle != INVALID_HANDLE_VALUE)
    search_->CompleteFound(searchHandle, &data);
  struct Flag {
    int position;
    char letter;
    DWORD bit;
  };
  static const Flag kFlags[] = {
      {0, 'A', FILE_ATTRIBUTE_ARCHIVE},   {1, 'C', FILE_ATTRIBUTE_COMPRESSED},
      {2, 'D', FILE_ATTRIBUTE_DIRECTORY}, {4, 'H', FILE_ATTRIBUTE_HIDDEN},
      {6, 'N', FILE_ATTRIBUTE_NORMAL},    {7, 'R', FILE_ATTRIBUTE_READONLY},
      {12, 'S', FILE_ATTRIBUTE_SYSTEM},   {13, 'T', FILE_ATTRIBUTE_TEMPORARY},
  };
  char attributes[15] = "..............";
  for (const Flag& flag : kFlags) {
    if (data.dwFileAttributes & flag.bit)
      attributes[flag.position] = flag.letter;
  }

  FILETIME local = {};
  SYSTEMTIME time = {};
  FileTimeToLocalFileTime(&data.ftLastWriteTime, &local);
  FileTimeToSystemTime(&local, &time);

  // Room for the widest values the conversions can take, so nothing is
  // ever cut; the names, of any length, follow as strings.
  char head[128];
  snprintf(head, sizeof head, "%12lu  %04d-%02d-%02d  %02d:%02d:%02d  ",
           static_cast<unsigned long>(data.nFileSizeLow), time.wYear,
           time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond);
  std::string line(head);
  line += attributes;
  line += "  ";
  line += dirPrefix;
  line += data.cFileName;
  line += '\n';
  return line;
}
