#include "compact/run_record.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>

#include "compact/names.h"

namespace {

constexpr char kBak[] = ".BAK";

// Whether `name` ends in ".BAK" with its ASCII letters in upper case.
bool EndsInBak(const std::string& name) {
  const size_t length = sizeof kBak - 1;
  if (name.size() < length)
    return false;
  std::string end = name.substr(name.size() - length);
  for (char& c : end) {
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  }
  return end == kBak;
}

}  // namespace

RunRecord::RunRecord(FileSystem* fs) : fs_(fs) {
  uint32_t seed = static_cast<uint32_t>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  try {
    seed ^= std::random_device()();
  } catch (...) {
    // The clock alone will do: a taken name only costs another try.
  }
  tags_.seed(seed);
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

int RunRecord::List(const std::string& anyName) {
  // Every file of a run lies in the wildcard's one directory.
  const std::string& dir = Directory(anyName);
  std::vector<uint64_t> backups;
  bool unkeyed = false;
  std::map<std::string, std::vector<std::string>> leftovers;
  const int error =
      fs_->List(dir.c_str(), [&](const char* entry, bool isDirectory) {
        if (isDirectory)
          return;
        std::string of, key;
        if (CopyOf(entry, &of) != CopyName::kNone)
          leftovers[NameKey(dir + of)].push_back(dir + entry);
        else if (!LooseKey(entry, &key))
          unkeyed = unkeyed || EndsInBak(entry);
        else if (EndsInBak(key))
          backups.push_back(KeyOf(key));
      });
  if (error != 0)
    return error;
  KeyFilter listed(backups.size());
  for (uint64_t backup : backups)
    listed.Insert(backup);
  listedBackups_ = std::move(listed);
  leftovers_.swap(leftovers);
  anyBackupMayExist_ = anyBackupMayExist_ || unkeyed;
  listed_ = true;
  return 0;
}

int RunRecord::Look(const std::string& name, const std::string& backup,
                    std::vector<std::string>* leftovers,
                    bool* backupMayExist) {
  try {
    if (!listed_) {
      if (int error = List(name))
        return error;
    }
    leftovers->clear();
    auto it = leftovers_.find(NameKey(name));
    if (it != leftovers_.end())
      *leftovers = it->second;
    // A file whose name differs from its backup's in case only may be its
    // own backup, where case is ignored, though the listing on POSIX
    // tells case apart.
    std::string key, own;
    if (anyBackupMayExist_ || !BackupKey(backup, &key)) {
      *backupMayExist = true;
      return 0;
    }
    const uint64_t hash = KeyOf(key);
    *backupMayExist = listedBackups_.MayHold(hash) ||
                      madeBackups_.Contains(hash) ||
                      (BackupKey(name, &own) && own == key);
    return 0;
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
}

void RunRecord::ResolveBackupIds() {
  if (!madeUnnamed_)
    return;
  // Backups made while no ids were kept: the listing finds them by their
  // hashes, and some others perhaps, which only makes a file whose backup
  // is one of those be left alone.
  const std::string& dir = *directory_;
  std::vector<std::string> found;
  const int error =
      fs_->List(dir.c_str(), [&](const char* entry, bool isDirectory) {
        std::string key;
        if (!isDirectory && LooseKey(entry, &key) &&
            madeBackups_.Contains(KeyOf(key)))
          found.push_back(dir + entry);
      });
  if (error != 0)
    throw std::bad_alloc();  // cannot tell: the caller leaves the file
  for (const std::string& name : found) {
    FileInfo info;
    if (fs_->GetPathInfo(name.c_str(), &info) == 0 && info.id.Known())
      backupIds_.insert(info.id);
  }
  madeUnnamed_ = false;
}

bool RunRecord::MadeBackup(const std::string& backup, const FileId& id) {
  try {
    // Where keys tell which names lead to one entry, the name answers,
    // also for a backup not made yet.
    std::string key;
    const bool keyed = BackupKey(backup, &key);
    if (keyed && madeBackups_.Contains(KeyOf(key)))
      return true;
    if (keyed && !anyBackupMayExist_)
      return false;
    if (lostTrack_)
      return true;
    if (!id.Known())
      return false;
    ResolveBackupIds();
  } catch (const std::bad_alloc&) {
    return true;  // cannot tell: better leave the file alone
  }
  return backupIds_.count(id) != 0;
}

bool RunRecord::NeedsIds(const std::string& backup) {
  try {
    std::string key;
    return anyBackupMayExist_ || !BackupKey(backup, &key);
  } catch (const std::bad_alloc&) {
    return true;
  }
}

bool RunRecord::Made(const FileId& id) {
  if (!id.Known())
    return true;
  try {
    backupIds_.insert(id);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool RunRecord::Add(const FileInfo& file, const std::string& backup) {
  try {
    std::string key;
    const bool keyed = BackupKey(backup, &key);
    if (keyed)
      madeBackups_.Insert(KeyOf(key));
    try {
      // Only a file with other names can be met again.
      if (file.links > 1 && file.id.Known())
        files_.insert(file.id);
    } catch (const std::bad_alloc&) {
      if (keyed)
        madeBackups_.Remove(KeyOf(key));
      throw;
    }
    if (keyed && !anyBackupMayExist_)
      madeUnnamed_ = true;
    anyBackupMayExist_ = anyBackupMayExist_ || !keyed;
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void RunRecord::Remove(const FileInfo& file, const std::string& backup) {
  if (file.links > 1)
    files_.erase(file.id);
  std::string key;
  try {
    if (BackupKey(backup, &key))
      madeBackups_.Remove(KeyOf(key));
  } catch (const std::bad_alloc&) {
    // Kept as made: at worst a later file sharing the backup is left alone.
  }
}
