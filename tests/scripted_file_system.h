// A file system for tests that passes every operation on to another one,
// counting them, and at a chosen one does what the test asks: fails it, as
// that operation can fail, cleanly or having done part of its work; fails
// it and every one after; lets an interrupt arrive, or the console begin to
// close; or hands control to the test before it goes on.  So a test can
// walk a run through every file operation it makes and show that none of
// them, failing, loses a byte.  It is the run's process state too, so that
// an interrupt can come at a chosen operation.
#ifndef PLIM_TESTS_SCRIPTED_FILE_SYSTEM_H_
#define PLIM_TESTS_SCRIPTED_FILE_SYSTEM_H_

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform.h"

class ScriptedFileSystem final : public FileSystem,
                                 public DirectorySystem,
                                 public FileSearch,
                                 public ProcessState {
 public:
  enum class Act {
    kNothing,
    kFail,            // operation `at` fails
    kFailFromThenOn,  // operation `at` and every later one fail
    kInterrupt,       // an interrupt arrives right before operation `at`
    kClosing,         // the console begins to close right before it
  };

  explicit ScriptedFileSystem(const Disk& real = Disk(), int at = 0,
                              Act act = Act::kNothing,
                              ProcessState* process = &SystemProcess());

  // All three seams through this one.
  Disk disk() { return Disk{this, this, this}; }

  // Called before each operation with its number (from 1) and what it is
  // ("WriteAt a.txt"), before any act of the script.
  std::function<void(int, const std::string&)> beforeEach;

  // Which of the errors its kind of operation can give a failing one
  // gives, counting round them; and whether it fails having done part of
  // its work: a write or a copy half done, a cut made, a close that loses
  // what was written since the last sync point.
  int variant = 0;
  bool partly = false;
  // With kFail, the first sync point after operation `at` fails too: the
  // put-backs a failure brings about meet a disk that does not take them.
  bool failNextSync = false;
  // Reads of a file opened by a name that starts with `unreadable` fail
  // with EIO, the first `unreadableReads` of them: a bad block under it.
  std::string unreadable;
  int unreadableReads = 0;
  // What a put-back may still write once the console is closing.
  int64_t closingBudget = 0;

  // How many operations the run made, and what the failed one was.
  int count() const { return count_; }
  const std::string& failed() const { return failed_; }
  int failedError() const { return failedError_; }
  // How many times each kind of operation was made ("Sync": 4).
  const std::map<std::string, int>& made() const { return made_; }

  int OpenForUpdate(const char* name, FileHandle* file) override;
  int OpenToRead(const char* name, FileHandle* file) override;
  int Close(FileHandle file) override;
  int GetInfo(FileHandle file, FileInfo* info) override;
  int GetPathInfo(const char* name, FileInfo* info) override;
  int ReadAt(FileHandle file, char* buffer, size_t size, int64_t offset,
             size_t* got) override;
  int WriteAt(FileHandle file, const char* data, size_t size,
              int64_t offset) override;
  int Truncate(FileHandle file, int64_t size) override;
  int SetLastWriteTime(FileHandle file, const FileTime& time) override;
  int CopyRange(FileHandle from, FileHandle to, int64_t offset,
                int64_t size) override;
  int CreateCopy(const char* name, const FileInfo& info,
                 FileHandle* copy) override;
  int Rename(FileHandle held, const char* from, const char* to) override;
  int DeleteOpenFile(FileHandle file, const char* name) override;
  int OpenDirectory(const char* name, FileHandle* directory) override;
  int List(const char* directory,
           const std::function<void(const char*, bool)>& visit) override;
  int LockDirectory(FileHandle directory, bool wait, FileHandle* lock) override;
  void UnlockDirectory(FileHandle lock) override;
  int LockFile(FileHandle file) override;
  int Sync(FileHandle directory,
           const std::vector<WrittenFile>& files) override;
  int FindFirst(const char* pattern, WIN32_FIND_DATAA* found,
                HANDLE* search) override;
  int FindNext(HANDLE search, WIN32_FIND_DATAA* found) override;
  void CompleteFound(HANDLE search, WIN32_FIND_DATAA* found) override;
  void FindClose(HANDLE search) override;

  bool Interrupted() override;
  int64_t MostToPutBack() override;

 private:
  // Counts an operation of kind `operation` on `what`: 0 when it is to go
  // on, or the error it is to fail with.
  int Fails(const char* operation, const std::string& what);
  std::string NameOf(FileHandle file) const;

  Disk real_;
  ProcessState* process_;
  int at_;
  Act act_;
  int count_ = 0;
  bool interrupted_ = false;
  bool closing_ = false;
  bool nextSyncFailed_ = false;
  std::string failed_;
  int failedError_ = 0;
  std::map<std::string, int> made_;
  std::map<FileHandle, std::string> names_;
  // What was written to each file since its last sync point: offsets and
  // lengths, which a close that fails partly loses.
  std::map<FileHandle, std::vector<std::pair<int64_t, size_t>>> unsynced_;
};

#endif  // PLIM_TESTS_SCRIPTED_FILE_SYSTEM_H_
