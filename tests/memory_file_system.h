// A file system in memory that keeps what has been made durable apart from
// what has only been written, so that a test can build every state a power
// cut or a kernel crash may leave at a moment of a run, and run plim again
// over it.  It gives a Sync no more than its contract promises: what plim
// does not ask to be made durable, a crash state may lose.
//
// Names are those plim uses: "a.txt" in the current directory, "d/a.txt"
// (and on Windows "d\\a.txt") in a directory the test made.  Regular files
// and directories only; no links.
#ifndef PLIM_TESTS_MEMORY_FILE_SYSTEM_H_
#define PLIM_TESTS_MEMORY_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "file_system.h"

class MemoryFileSystem final : public FileSystem,
                               public DirectorySystem,
                               public FileSearch {
 public:
  // What a crash may keep of a file's data written since its last sync,
  // page by page.
  static constexpr int64_t kPageSize = 4096;

#ifdef _WIN32
  static constexpr bool kNamesIgnoreCaseHere = true;
#else
  static constexpr bool kNamesIgnoreCaseHere = false;
#endif

  // Holds the current directory, empty.  Where names ignore case, lookups
  // ignore the case of ASCII letters and a listing shows a name as it was
  // made.
  explicit MemoryFileSystem(bool namesIgnoreCase = kNamesIgnoreCaseHere);

  // All three seams through this one.
  Disk disk() { return Disk{this, this, this}; }

  // --- For tests.  These act at once and durably, as if synced: they set
  // up a state before a run, not while names wait to be made durable.

  // Creates `name` with `content`, or replaces the content of the file of
  // that name.  An error number as the operations give.
  int Write(const std::string& name, const std::string& content);
  int MakeDirectory(const std::string& name);
  // The content of the file `name` leads to, "" when there is none.
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;
  // The names in `directory`, in the order of their bytes, without "." and
  // "..".
  std::vector<std::string> Names(const std::string& directory) const;
  // Every file by its path, with its content, and every directory by its
  // path and a '/' with "".
  std::map<std::string, std::string> Snapshot() const;
  // The whole state as text, each file with its id, size, last-write time
  // and content, in the order of the names' bytes.
  std::string Dump() const;
  // The names the handles still open were opened by, one per handle.
  std::vector<std::string> OpenNames() const;

  // --- Crashes

  enum class Keep : uint8_t { kAll, kNone, kSome };
  // What a crash keeps of what was not made durable; kSome leaves each
  // choice, file by file, page by page and directory by directory, to a
  // generator started from `seed`.
  struct CrashChoice {
    Keep data = Keep::kAll;   // bytes written since each file's last sync
    Keep sizes = Keep::kAll;  // each file's size and last-write time
    Keep names = Keep::kAll;  // each directory's name operations, in order
    uint64_t seed = 0;
  };

  // What a crash right now may leave, as `choice` picks: no handles, no
  // locks, no searches, and nothing a further crash could lose.  A file
  // that kept no name is gone.
  MemoryFileSystem Crash(const CrashChoice& choice) const;
  // Distinct states a crash right now may leave: first everything kept,
  // then everything not durable lost, data lost with sizes kept and with
  // sizes lost, names lost, and a few mixed ones; the same ones at every
  // call.
  std::vector<MemoryFileSystem> CrashStates() const;

  // --- FileSystem.  Where the contracts leave a choice: Sync makes
  // durable the names of its directory alone, not those of a listed file
  // elsewhere; List gives "." and ".." as a real listing does;
  // LockDirectory never waits; Rename and DeleteOpenFile act on the name on
  // every platform, and a rename between two directories is EXDEV.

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
           const std::function<void(const char* name, bool isDirectory)>&
               visit) override;
  int LockDirectory(FileHandle directory, bool wait,
                    FileHandle* lock) override;
  void UnlockDirectory(FileHandle lock) override;
  int LockFile(FileHandle file) override;
  int Sync(FileHandle directory,
           const std::vector<WrittenFile>& files) override;
  int FindFirst(const char* pattern, WIN32_FIND_DATAA* found,
                HANDLE* search) override;
  int FindNext(HANDLE search, WIN32_FIND_DATAA* found) override;
  void CompleteFound(HANDLE search, WIN32_FIND_DATAA* found) override;
  void FindClose(HANDLE search) override;

 private:
  struct Entry {
    std::string name;  // as it was made
    uint64_t inode;
  };
  // Keyed by the name as lookups compare it.
  using Entries = std::map<std::string, Entry>;

  struct NameOp {
    enum Kind : uint8_t { kCreate, kRename, kDelete } kind;
    std::string name;  // created, renamed or deleted
    std::string to;    // where renamed
    uint64_t inode;    // created
  };

  struct Extent {
    int64_t offset;
    int64_t length;
  };

  struct Inode {
    FileKind kind = FileKind::kRegular;
    std::string data;
    FileTime lastWrite;
    NativeFileInfo native;
    // As last made durable, and the ranges written or cut since.
    std::string durableData;
    FileTime durableLastWrite;
    std::vector<Extent> unsynced;
    // What each page written more than once since the last sync held
    // between those writes: the disk may have taken any of them, and
    // nothing after it.
    std::map<int64_t, std::vector<std::string>> between;
    // A directory's names, as they are and as last made durable, and the
    // operations on them since, in order.
    Entries entries;
    Entries durableEntries;
    std::vector<NameOp> log;
  };

  struct Handle {
    uint64_t inode;
    bool writable;
    std::string name;
    bool locksFile = false;
  };

  struct Search {
    uint64_t directory;
    std::vector<std::pair<std::string, bool>> matches;  // name, directory
    size_t next = 0;
  };

  std::string Key(const std::string& name) const;
  // The directory a name lies in and its last part ("" for the directory
  // itself).
  int Split(const std::string& name, uint64_t* directory,
            std::string* last) const;
  int Resolve(const std::string& name, uint64_t* inode) const;
  int ResolveDirectory(const std::string& name, uint64_t* directory) const;
  int OpenExisting(const char* name, bool writable, FileHandle* file);
  // Made `durably`, the name is durable at once, as if its directory had
  // been synced right after; otherwise it waits in the directory's log.
  int Create(const std::string& name, FileKind kind, bool durably,
             uint64_t* inode);
  Handle* Held(FileHandle file);
  Inode* Written(FileHandle file, int* error);
  void Store(Inode* inode, const char* data, size_t size, int64_t offset);
  // Keeps what the pages from `begin` to `end` hold now, those already
  // written since the last sync, before they are written again.
  static void KeepBetween(Inode* inode, int64_t begin, int64_t end);
  FileTime Tick();
  void Fill(uint64_t inode, FileInfo* info) const;
  void Record(uint64_t directory, NameOp op);
  bool Matches(const std::string& pattern, const std::string& name) const;
  class Random;
  static void CrashFile(const CrashChoice& choice, Random* random,
                        Inode* file);
  void CrashNames(const CrashChoice& choice, Random* random,
                  Inode* directory) const;
  // Forgets the files that no name leads to.
  void DropUnnamed();
  void DumpDirectory(uint64_t directory, const std::string& path,
                     std::string* out) const;
  void AppendKey(uint64_t directory, const std::string& path,
                 std::string* key) const;
  void SnapshotDirectory(uint64_t directory, const std::string& path,
                         std::map<std::string, std::string>* out) const;

  bool ignoreCase_;
  std::map<uint64_t, Inode> inodes_;
  uint64_t nextInode_ = 1;
  std::map<FileHandle, Handle> handles_;
  std::map<FileHandle, uint64_t> directoryLocks_;  // lock -> directory
  FileHandle nextHandle_ = 3;
  std::map<intptr_t, Search> searches_;
  intptr_t nextSearch_ = 1;
  int64_t clock_ = 0;
};

#endif  // PLIM_TESTS_MEMORY_FILE_SYSTEM_H_
