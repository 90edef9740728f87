// What one run remembers from file to file.
#ifndef PLIM_COMPACT_RUN_RECORD_H_
#define PLIM_COMPACT_RUN_RECORD_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "compact/key_filter.h"
#include "platform.h"

// The backups a run made and the files with other names it rewrote, so
// that it never replaces a backup of its own (a.txt and a.doc share a.BAK)
// nor rewrites a file twice (hard links); and what its one listing of the
// directory found there: the backups, and the copies that earlier runs,
// killed or cut off by a crash while they worked, left.
//
// A backup made is known by the file it is, which the file system itself
// tells from others whatever its rules for names; on a file system that
// gives files no ids, by its name, as the platform compares names.  Names
// alone, listed or made, only say which backups may be there, so that a
// first run spares a look at each file's backup.
class RunRecord {
 public:
  // `pattern` is the last part of the run's wildcard.
  RunRecord(FileSystem* fs, DirectorySystem* directories,
            const std::string& pattern = std::string());

  FileSystem& fs() { return *fs_; }

  // What the run's listing of the directory (made when this is first
  // asked) says of the file `name` and its backup `backup`: the copies of
  // the file that earlier runs left, and whether the backup may have been
  // there then; where not, no name the platform takes for it was.  0, or
  // why the directory could not be listed (ENOMEM: no memory for it).
  int Look(const std::string& name, const std::string& backup,
           std::vector<std::string>* leftovers, bool* backupMayExist);

  // Whether the listing found copies, left by a run cut short, of files
  // the run's wildcard matches: files that run finished have their
  // originals only in their backups, which this run must not replace.
  bool CutShort() const { return cutShort_; }

  // Whether the file, one with other names, was rewritten in this run.
  bool Rewrote(const FileId& file);
  // Whether the backup that `backup` names, found to be `found`, is one
  // this run made.
  bool MadeBackup(const std::string& backup, const FileInfo& found);

  // Makes room for `more` backups to be remembered, `withoutIds` of them
  // on a file system that gives no ids, and `linked` files with other
  // names.  Throws std::bad_alloc, the record then as it was.
  void Reserve(size_t more, size_t withoutIds, size_t linked);
  // Remembers the backup made of `file`, now `made`, in the room Reserve
  // made: takes no memory.  Where `made` has no id, `nameKey` is the
  // backup's NameKey, made beforehand.
  void Made(const FileInfo& file, const FileInfo& made, std::string nameKey);

  // A fresh tag for a temporary name.
  uint32_t NextTag() { return static_cast<uint32_t>(tags_()); }

 private:
  // Values in runs of a batch each, every run but the last sorted: a value
  // is never moved once in, so that the set never holds its values twice
  // while it grows, and looking one up costs a search of each run.
  template <typename Value>
  class SortedSet {
   public:
    // Room for `more` values, in a run of their own.  Throws
    // std::bad_alloc, the set then as it was.
    void Reserve(size_t more) {
      if (more == 0)
        return;
      runs_.reserve(runs_.size() + 1);
      std::vector<Value> run;
      run.reserve(more);
      if (!runs_.empty())
        std::sort(runs_.back().begin(), runs_.back().end());
      runs_.push_back(std::move(run));
    }
    // Within the room Reserve made: takes no memory.
    void Add(Value value) { runs_.back().push_back(std::move(value)); }
    bool empty() const { return runs_.empty(); }
    bool Contains(const Value& value) const {
      for (size_t i = 0; i + 1 < runs_.size(); ++i) {
        if (std::binary_search(runs_[i].begin(), runs_[i].end(), value))
          return true;
      }
      return !runs_.empty() &&
             std::find(runs_.back().begin(), runs_.back().end(), value) !=
                 runs_.back().end();
    }

   private:
    std::vector<std::vector<Value>> runs_;
  };

  // The run's one directory, as the first name met there gives it.
  const std::string& Directory(const std::string& path);
  // Lists the directory: its leftovers and its backups.
  int List(const std::string& anyName);

  // Whether `copy`, left beside `file` (both paths), may be one a run of
  // plim made of the file there.
  bool MayBeCopyOf(const std::string& copy, const std::string& file);

  FileSystem* fs_;
  DirectorySystem* directories_;
  std::string pattern_;
  std::optional<std::string> directory_;
  bool listed_ = false;
  bool cutShort_ = false;
  KeyFilter listedBackups_;
  // The backups made, all in the directory and so on one volume, by the
  // rest of their ids; made where the file system gave them no id, by
  // NameKey.
  std::optional<uint64_t> volume_;
  SortedSet<std::pair<uint64_t, uint64_t>> madeBackupIds_;
  SortedSet<std::string> madeBackupNames_;
  SortedSet<FileId> rewrittenLinked_;
  // The copies earlier runs left, by the name of their file (NameKey).
  std::map<std::string, std::vector<std::string>> leftovers_;
  std::minstd_rand tags_;
};

#endif  // PLIM_COMPACT_RUN_RECORD_H_
