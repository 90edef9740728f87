/*
 * Learns once per run, on the first Look, what the run's single directory holds. Every copy entry
 * is grouped under the key of the file it copies. The keys of entries named as backups go into a
 * KeyFilter that answers only "may hold". It also notes whether any copy of a file the pattern
 * matches may have been left by a run cut short. As the run goes on, Made records each backup
 * made, by file id where one is known and by name key otherwise, and each rewritten file with more
 * than one link, so that MadeBackup and Rewrote can tell them when they are met again.
 */
#include "compact/run_record.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <new>

#include "compact/names.h"

namespace {

// Whether the entry `key`, a NameKey, is named as plim names backups.
bool IsBackupName(const std::string& key) {
  static const std::string kBak = NameKey(".BAK");
  return key.size() >= kBak.size() &&
         key.compare(key.size() - kBak.size(), kBak.size(), kBak) == 0;
}

}  // namespace

RunRecord::RunRecord(FileSystem* fs, DirectorySystem* directories,
                     const std::string& pattern)
    : fs_(fs), directories_(directories), pattern_(pattern) {
  // The clock's ticks, XORed below with random_device where it works, seed tags_.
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

int RunRecord::List(const std::string& anyName) {
  // Every file of a run lies in the wildcard's one directory.
  const std::string& dir = Directory(anyName);
  std::vector<uint64_t> backups;
  std::map<std::string, std::vector<std::string>> leftovers;
  bool cutShort = false;
  const int error = directories_->List(
      dir.c_str(), [&](const char* entry, bool isDirectory) {
        if (isDirectory)
          return;
        std::string of;
        const std::string key = NameKey(entry);
        if (CopyOf(entry, &of) != CopyName::kNone) {
          leftovers[NameKey(dir + of)].push_back(dir + entry);
          // Once cutShort is true, the || spares further GetPathInfo calls for later copies.
          cutShort = cutShort || (NameMatches(pattern_.c_str(), of.c_str()) &&
                                  MayBeCopyOf(dir + entry, dir + of));
        } else if (IsBackupName(key)) {
          backups.push_back(KeyOf(key));
        }
      });
  // Nothing is kept on a failed listing: listed_ stays false, and the next Look lists again.
  if (error != 0)
    return error;
  cutShort_ = cutShort;
  KeyFilter listed(backups.size());
  for (uint64_t backup : backups)
    listed.Insert(backup);
  // The lists are built in locals and only then taken over, so a listing that fails leaves the
  // members as they were.
  listedBackups_ = std::move(listed);
  leftovers_.swap(leftovers);
  listed_ = true;
  return 0;
}

bool RunRecord::MayBeCopyOf(const std::string& copy, const std::string& file) {
  FileInfo copyInfo, fileInfo;
  const int copyError = fs_->GetPathInfo(copy.c_str(), &copyInfo);
  const int fileError = fs_->GetPathInfo(file.c_str(), &fileInfo);
  if (copyError == ENOENT || fileError == ENOENT)
    return false;  // gone, or of a file no longer there
  // What cannot be looked at may be the copy of a run cut short.
  if (copyError != 0 || fileError != 0)
    return true;
  return copyInfo.kind == FileKind::kRegular &&
         fileInfo.kind == FileKind::kRegular &&
         MayBeOurCopy(copyInfo, fileInfo);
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
    // The backup's directory part is dropped by the length of the run's directory, and the min
    // keeps substr within a backup name shorter than that.
    const size_t directory = std::min(Directory(name).size(), backup.size());
    *backupMayExist =
        listedBackups_.MayHold(KeyOf(NameKey(backup.substr(directory))));
    return 0;
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
}

bool RunRecord::Rewrote(const FileId& file) {
  return file.Known() && rewrittenLinked_.Contains(file);
}

bool RunRecord::MadeBackup(const std::string& backup, const FileInfo& found) {
  // An id counts only on volume_, the volume of the latest backup made with a known id.
  if (found.id.Known() && found.id.volume == volume_ &&
      madeBackupIds_.Contains({found.id.index, found.id.indexHigh}))
    return true;
  // With no name recorded, NameKey need not be built.
  if (madeBackupNames_.empty())
    return false;
  try {
    return madeBackupNames_.Contains(NameKey(backup));
  } catch (const std::bad_alloc&) {
    return true;  // cannot tell: the file is left as it was
  }
}

void RunRecord::Reserve(size_t more, size_t withoutIds, size_t linked) {
  madeBackupIds_.Reserve(more);
  madeBackupNames_.Reserve(withoutIds);
  rewrittenLinked_.Reserve(linked);
}

void RunRecord::Made(const FileInfo& file, const FileInfo& made,
                     std::string nameKey) {
  if (made.id.Known()) {
    volume_ = made.id.volume;
    madeBackupIds_.Add({made.id.index, made.id.indexHigh});
  } else {
    madeBackupNames_.Add(std::move(nameKey));
  }
  // Only a file with other names can be met again.
  if (file.links > 1 && file.id.Known())
    rewrittenLinked_.Add(file.id);
}
