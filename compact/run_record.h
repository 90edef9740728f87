// What one run remembers from file to file.
#ifndef PLIM_COMPACT_RUN_RECORD_H_
#define PLIM_COMPACT_RUN_RECORD_H_

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "compact/key_set.h"
#include "platform.h"

// The files a run has rewritten, the backups it has made, and the copies
// that earlier runs, killed while they worked, left in the directory.  A
// file met again under another name, or one whose backup would replace a
// backup made in this run (a.txt and a.doc share a.BAK), is left alone:
// its original would be lost.  A file whose id is unknown is never taken
// for one met before.
//
// A run may meet hundreds of thousands of files, so it keeps of each only
// a hash of its backup's name; a name the hash cannot tell apart from one
// the run made is taken for it, which at worst leaves a file alone.
class RunRecord {
 public:
  explicit RunRecord(FileSystem* fs = &SystemFileSystem());

  FileSystem& fs() { return *fs_; }

  // Whether the file was rewritten in this run under another name.
  bool Rewrote(const FileId& file) const {
    return file.Known() && files_.count(file) != 0;
  }
  // Whether the backup that `backup` names, whose id is `id` where it is
  // there, is one this run made or is about to make.
  bool MadeBackup(const std::string& backup, const FileId& id);
  // Remembers a file about to be rewritten and the name its backup will
  // have; false when there is no memory to remember them.
  bool Add(const FileInfo& file, const std::string& backup);
  // Forgets what Add remembered of a file that was not rewritten after
  // all, and whose backup `backup` was not made.
  void Remove(const FileInfo& file, const std::string& backup);
  // Whether a backup's name cannot tell it from the others, so that a
  // backup about to be made must be looked up, and told apart by its id,
  // when it is made.
  bool NeedsIds(const std::string& backup);
  // Remembers a backup made, whose id is `id`, where NeedsIds says so.
  // False when there is no memory to remember it.
  bool Made(const FileId& id);
  // Says that a backup was made that the run could not remember: from now
  // on every backup NeedsIds is taken for one this run made.
  void LoseTrack() { lostTrack_ = true; }

  // What the run's one listing of the directory, made when it met the
  // directory first, says of the file `name` and its backup `backup`: the
  // temporary copies of it that earlier runs left, and whether the backup
  // may be there (it was then, or this run made it).  0, or why the
  // directory could not be listed (ENOMEM: no memory for it).
  int Look(const std::string& name, const std::string& backup,
            std::vector<std::string>* leftovers, bool* backupMayExist);

  // A fresh tag for a temporary name.
  uint32_t NextTag() { return static_cast<uint32_t>(tags_()); }

 private:
  // The run's one directory, as the first name met there gives it.
  const std::string& Directory(const std::string& path);
  // What the run knows `backup` by; false when a name that differs from it
  // may still lead to the same entry.
  bool BackupKey(const std::string& backup, std::string* key);
  // Lists the directory: its leftovers and its backups.
  int List(const std::string& anyName);
  // Finds the ids of the backups made while none were kept.
  void ResolveBackupIds();

  FileSystem* fs_;
  // Files with more than one name: they alone can be met again.
  std::set<FileId> files_;
  // The backups listed (as keys ending ".BAK"), which only tell a backup
  // that may be there from one that is not, so that a yes now and then
  // for one that is not only costs a look; and those made (their keys'
  // hashes).
  KeyFilter listedBackups_;
  KeySet madeBackups_;
  // A backup was listed or made under a name no key can say: for all the
  // keys tell, any other name may lead to it (a KELVIN SIGN is a 'k' where
  // case is ignored), and backups are told apart by their ids.
  bool anyBackupMayExist_ = false;
  // Backups made before ids were kept, known only by their hashes.
  bool madeUnnamed_ = false;
  std::set<FileId> backupIds_;
  bool lostTrack_ = false;
  // The copies earlier runs left, by the name of the file (as NameKey
  // gives it).
  bool listed_ = false;
  std::optional<std::string> directory_;
  std::map<std::string, std::vector<std::string>> leftovers_;
  std::minstd_rand tags_;
};

#endif  // PLIM_COMPACT_RUN_RECORD_H_
