#ifndef PLIM_SEARCH_FILE_FINDER_H_
#define PLIM_SEARCH_FILE_FINDER_H_

#include <string>

#include "platform.h"

// Walks the matches of one wildcard through the platform's file search,
// keeping the current match's find record in `findData`.
class FileFinder {
 public:
  FileFinder();
  ~FileFinder();
  FileFinder(const FileFinder&) = delete;
  FileFinder& operator=(const FileFinder&) = delete;

  // False, leaving the pattern empty, when the text does not fit in
  // `pattern` with its terminating NUL.
  bool SetPattern(const char* text);

  // Steps to the next match; false when there is none.
  bool Next();
  bool FindFirst();
  bool FindNext();

  // Prints the current match as one line of a directory listing.
  virtual void ShowEntry();
  // The line ShowEntry prints.
  std::string EntryLine() const;

  HANDLE searchHandle;
  bool firstCall;
  char pattern[MAX_PATH];
  WIN32_FIND_DATAA findData;
  char dirPrefix[MAX_PATH];
};

#endif  // PLIM_SEARCH_FILE_FINDER_H_
