// A file system for tests that passes every operation on to the real one,
// counting them, and at a chosen one does what the test asks: fails it,
// fails it and every one after, lets an interrupt arrive, or hands control
// to the test before it goes on.  So a test can walk a run through every
// file operation it makes and show that none of them, failing, loses a
// byte.
#ifndef PLIM_TESTS_SCRIPTED_FILE_SYSTEM_H_
#define PLIM_TESTS_SCRIPTED_FILE_SYSTEM_H_

#include <functional>
#include <map>
#include <string>

#include "platform.h"

class ScriptedFileSystem final : public FileSystem {
 public:
  enum class Act {
    kNothing,
    kFail,             // operation `at` fails
    kFailFromThenOn,   // operation `at` and every later one fail
    kInterrupt,        // an interrupt arrives right before operation `at`
  };

  explicit ScriptedFileSystem(FileSystem* real, int at = 0,
                              Act act = Act::kNothing);

  // Called before each operation with its number (from 1) and what it is
  // ("WriteAt a.txt"), before any act of the script.
  std::function<void(int, const std::string&)> beforeEach;

  // How many operations the run made, and what the failed one was.
  int count() const { return count_; }
  const std::string& failed() const { return failed_; }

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
  int CopyRange(FileHandle from, FileHandle to, int64_t size) override;
  CopyOutcome MakeCopy(const char* name, FileHandle* file,
                       const FileInfo& info, const char* head,
                       size_t headSize, const char* temp, FileHandle* copy,
                       int* error) override;
  int Rename(const char* from, const char* to) override;
  int DeleteOpenFile(FileHandle file, const char* name) override;
  int List(const char* directory,
           const std::function<void(const char*, bool)>& visit) override;
  int LockDirectory(const char* directory, bool wait,
                    FileHandle* lock) override;
  void UnlockDirectory(FileHandle lock) override;
  int LockFile(FileHandle file) override;
  bool Interrupted() override;
  bool Closing() override;

 private:
  // Counts an operation on `what`; true when it is to fail.
  bool Fails(const char* operation, const std::string& what);
  std::string NameOf(FileHandle file) const;

  FileSystem* real_;
  int at_;
  Act act_;
  int count_ = 0;
  bool interrupted_ = false;
  std::string failed_;
  std::map<FileHandle, std::string> names_;
};

#endif  // PLIM_TESTS_SCRIPTED_FILE_SYSTEM_H_
