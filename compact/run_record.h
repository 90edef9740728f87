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

#include "platform.h"

// The files a run has rewritten, the backups it has made, and the copies
// that earlier runs, killed while they worked, left in the directory.  A
// file met again under another name, or one whose backup would replace a
// backup made in this run (a.txt and a.doc share a.BAK), is left alone:
// its original would be lost.  A file whose id is unknown is never taken
// for one met before.
class RunRecord {
 public:
  RunRecord();

  bool Rewrote(const FileId& file) const {
    return file.Known() && files_.count(file) != 0;
  }
  // Whether the backup that `backup` names, whose id is `id`, is one this
  // run made.
  bool MadeBackup(const std::string& backup, const FileId& id);
  // Remembers a file about to be rewritten and the name its backup will
  // have; false when there is no memory to remember them.
  bool Add(const FileId& file, const std::string& backup);
  // Forgets what the last Add remembered: that file was not rewritten.
  void RemoveLast(const FileId& file);

  // What the run's one listing of the directory, made when it met the
  // directory first, says of the file `name` and its backup `backup`: the
  // temporary copies of it that earlier runs left, and whether the backup
  // may be there (it was then, or this run made it).  False when there is
  // no memory to list them.
  bool Look(const std::string& name, const std::string& backup,
            std::vector<std::string>* leftovers, bool* backupMayExist);

  // A fresh tag for a temporary name.
  uint32_t NextTag() { return static_cast<uint32_t>(tags_()); }

 private:
  // The run's one directory, as the first name met there gives it.
  const std::string& Directory(const std::string& path);
  // What the sets of backups know `backup` by; false when a name that
  // differs from it may still lead to the same entry.
  bool BackupKey(const std::string& backup, std::string* key);

  std::set<FileId> files_;
  std::set<FileId> backups_;
  // Backups not looked up yet: most runs never meet an older backup, and
  // looking each up as it is made would cost every file a system call.
  std::vector<std::string> unresolved_;
  // One listing per run, of the run's one directory: by the name of the
  // file (as NameKey gives it), its copies; and by BackupKey, the backups
  // there were and those this run made.
  bool listed_ = false;
  std::optional<std::string> directory_;
  std::map<std::string, std::vector<std::string>> leftovers_;
  std::set<std::string> listedBackups_;
  std::set<std::string> madeBackups_;
  // A backup was listed or made under a name no key can say: for all the
  // keys tell, any other name may lead to it (a KELVIN SIGN is a 'k' where
  // case is ignored).
  bool anyBackupMayExist_ = false;
  std::string lastBackup_;
  std::minstd_rand tags_;
};

#endif  // PLIM_COMPACT_RUN_RECORD_H_
