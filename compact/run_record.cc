#include "compact/run_record.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <new>

#include "compact/names.h"

namespace {

// Ends a search whichever way its loop is left.
struct SearchHandle {
  HANDLE handle;
  ~SearchHandle() {
    if (handle != INVALID_HANDLE_VALUE)
      FindClose(handle);
  }
};

}  // namespace

RunRecord::RunRecord() {
  uint32_t seed = static_cast<uint32_t>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  try {
    seed ^= std::random_device()();
  } catch (...) {
    // The clock alone will do: a taken name only costs another try.
  }
  tags_.seed(seed);
}

bool RunRecord::MadeBackup(const std::string& backup, const FileId& id) {
  try {
    // Where keys tell which names lead to one entry, the name answers.
    std::string key;
    if (!anyBackupMayExist_ && BackupKey(backup, &key))
      return madeBackups_.count(key) != 0;
    if (!id.Known())
      return false;
    for (const std::string& name : unresolved_) {
      FileInfo info;
      if (GetPathInfo(name.c_str(), &info) && info.id.Known())
        backups_.insert(info.id);
    }
    unresolved_.clear();
  } catch (const std::bad_alloc&) {
    return true;  // cannot tell: better leave the file alone
  }
  return backups_.count(id) != 0;
}

bool RunRecord::Add(const FileId& file, const std::string& backup) {
  try {
    unresolved_.push_back(backup);
    try {
      if (file.Known())
        files_.insert(file);
      if (BackupKey(backup, &lastBackup_)) {
        madeBackups_.insert(lastBackup_);
      } else {
        lastBackup_.clear();
        anyBackupMayExist_ = true;
      }
    } catch (const std::bad_alloc&) {
      unresolved_.pop_back();
      files_.erase(file);
      throw;
    }
    return true;
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return false;
  }
}

void RunRecord::RemoveLast(const FileId& file) {
  files_.erase(file);
  if (!unresolved_.empty())
    unresolved_.pop_back();
  madeBackups_.erase(lastBackup_);
}

const std::string& RunRecord::Directory(const std::string& path) {
  if (!directory_)
    directory_ = DirectoryOf(path);
  return *directory_;
}

bool RunRecord::BackupKey(const std::string& backup, std::string* key) {
  const size_t directory = Directory(backup).size();
  return LooseKey(backup.substr(std::min(directory, backup.size())), key);
}

bool RunRecord::Look(const std::string& name, const std::string& backup,
                     std::vector<std::string>* leftovers,
                     bool* backupMayExist) {
  try {
    if (!listed_) {
      // Every file of a run lies in the wildcard's one directory.  A
      // listing that fails finds nothing: the search of this directory has
      // just worked.
      const std::string& dir = Directory(name);
      WIN32_FIND_DATAA data;
      SearchHandle search{FindFirstFileA((dir + kBackupPattern).c_str(), &data)};
      for (bool more = search.handle != INVALID_HANDLE_VALUE; more;
           more = FindNextFileA(search.handle, &data) != 0) {
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
          continue;
        // Windows also matches short names: only the long name counts.
        std::string of, key;
        if (TempCopyOf(data.cFileName, &of))
          leftovers_[NameKey(dir + of)].push_back(dir + data.cFileName);
        else if (LooseKey(data.cFileName, &key))
          listedBackups_.insert(key);
        else
          anyBackupMayExist_ = true;
      }
      listed_ = true;
    }
    leftovers->clear();
    auto it = leftovers_.find(NameKey(name));
    if (it != leftovers_.end())
      *leftovers = it->second;
    // A file whose name differs from its backup's in case only may be its
    // own backup, where case is ignored, though the listing on POSIX
    // tells case apart.
    std::string key, own;
    *backupMayExist = anyBackupMayExist_ || !BackupKey(backup, &key) ||
                      listedBackups_.count(key) != 0 ||
                      madeBackups_.count(key) != 0 ||
                      (BackupKey(name, &own) && own == key);
    return true;
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return false;
  }
}
