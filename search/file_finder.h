#ifndef PLIM_SEARCH_FILE_FINDER_H_
#define PLIM_SEARCH_FILE_FINDER_H_

#include <string>

#include "platform.h"

// Walks the matches of one wildcard through the file system's search,
// keeping the current match's find record in `findData`.
class FileFinder {
 public:
  explicit FileFinder(FileSearch* search = &SystemSearch());
  ~FileFinder();
  FileFinder(const FileFinder&) = delete;
  FileFinder& operator=(const FileFinder&) = delete;

  // False, leaving the pattern empty, when the text does not fit in
  // `pattern` with its terminating NUL.
  bool SetPattern(const char* text);

  // Steps to the next match; false when there is none, and also when a
  // step of the search failed (a directory that cannot be read, no
  // memory): Failed() tells the two apart.
  bool Next();
  bool FindFirst();
  bool FindNext();

  // After a false Next: true when the search failed (a directory that may
  // not be read, a network share that went away, no memory), error()
  // then saying why; false when the matches ended or nothing matched.
  bool Failed() const { return error_ != 0; }
  // How many files the search matches in all, once it has begun: -1 where
  // the platform cannot tell before it ends.
  int64_t Count() const;
  int error() const { return error_; }

  // Prints the current match as one line of a directory listing.
  virtual void ShowEntry();
  // The line ShowEntry prints.
  std::string EntryLine() const;

  HANDLE searchHandle;
  bool firstCall;
  char pattern[MAX_PATH];
  WIN32_FIND_DATAA findData;
  // Put in front of the pattern for the search.  The batch run never sets
  // it: the wildcard, directory part and all, is the pattern, and the run
  // puts that directory in front of each bare name itself.
  char dirPrefix[MAX_PATH];

 private:
  FileSearch* search_;
  int error_ = 0;
};

#endif  // PLIM_SEARCH_FILE_FINDER_H_
