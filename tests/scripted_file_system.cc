/*
 * Passes most calls on to the wrapped `real_` disk, each first going through `Fails`, which
 * numbers the operation, tallies its kind in `made_`, calls `beforeEach`, and decides from `act_`
 * and `at_` whether to set the interrupt or closing flags or to return an errno picked from
 * `Errors()` by `variant`. `names_` maps each handle to the name it was opened, created or renamed
 * under, so steps, failures and `unreadable` reads can name their file. `unsynced_` logs the
 * ranges written or copied since the last successful `Sync`, so that with `partly` a failing
 * `Close` can zero them in the real file.
 */
#include "scripted_file_system.h"

#include <algorithm>
#include <cerrno>

namespace {

// A quota used up; Windows gives it as a full disk.
#ifdef EDQUOT
constexpr int kQuota = EDQUOT;
#else
// Without EDQUOT the quota error is ENOSPC itself, so the Close list holds ENOSPC twice and two
// variants give the same error.
constexpr int kQuota = ENOSPC;
#endif

// The errors each kind of operation can really give, the first the most
// common.
const std::map<std::string, std::vector<int>>& Errors() {
  // Built once, on the first call; the keys must match the operation names handed to `Fails`
  // exactly, since `at()` throws std::out_of_range for an unknown one.
  static const std::map<std::string, std::vector<int>> errors = {
      {"OpenForUpdate", {EACCES, EMFILE, ENOENT, EIO}},
      {"OpenToRead", {EACCES, EMFILE, EIO}},
      {"Close", {EIO, ENOSPC, kQuota}},
      {"GetInfo", {EIO, EOVERFLOW}},
      {"GetPathInfo", {EIO, EACCES, ENOENT}},
      {"ReadAt", {EIO}},
      {"WriteAt", {ENOSPC, EIO, EFBIG, kQuota}},
      {"Truncate", {EIO, EFBIG, EPERM}},
      {"SetLastWriteTime", {EPERM, EIO}},
      // EOPNOTSUPP: the system cannot copy inside itself here.
      {"CopyRange", {ENOSPC, EOPNOTSUPP, EIO}},
      // EEXIST: the name is taken, by another run's copy or anyone's.
      {"CreateCopy", {ENOSPC, EEXIST, EACCES, kQuota, EMFILE}},
      {"Rename", {EACCES, EIO, ENOSPC, EBUSY}},
      {"DeleteOpenFile", {EACCES, EIO, EBUSY}},
      {"OpenDirectory", {EACCES, EMFILE, EIO}},
      {"List", {EIO, ENOMEM, EACCES}},
      {"LockDirectory", {ENOLCK, EINTR, EOPNOTSUPP, ENOSYS}},
      {"LockFile", {ENOLCK, EWOULDBLOCK}},
      {"Sync", {EIO, ENOSPC, EROFS, EINVAL}},
      {"FindFirst", {EACCES, EIO, ENOMEM}},
      {"FindNext", {EIO, ENOMEM}},
  };
  return errors;
}

}  // namespace

// With kFail an `at` of 0 never matches, since the count is already 1 at the first operation; with
// kInterrupt or kClosing it takes effect from the first.
ScriptedFileSystem::ScriptedFileSystem(const Disk& real, int at, Act act,
                                       ProcessState* process)
    : real_(real), process_(process), at_(at), act_(act) {}

int ScriptedFileSystem::Fails(const char* operation, const std::string& what) {
  // Counted before `beforeEach`, so the callback sees numbers from 1.
  ++count_;
  ++made_[operation];
  const std::string step = std::string(operation) + " " + what;
  if (beforeEach)
    beforeEach(count_, step);
  // Both flags latch: once set they stay set for every later operation, and the operation itself
  // still goes on unless it also fails.
  if (act_ == Act::kInterrupt && count_ >= at_)
    interrupted_ = true;
  if (act_ == Act::kClosing && count_ >= at_)
    interrupted_ = closing_ = true;
  // Only the first Sync numbered after `at` fails; `nextSyncFailed_` then latches. With `at` 5 and
  // syncs at operations 9 and 12, 9 fails and 12 goes on.
  const bool alsoFails = act_ == Act::kFail && failNextSync &&
                         count_ > at_ && !nextSyncFailed_ &&
                         std::string(operation) == "Sync";
  nextSyncFailed_ = nextSyncFailed_ || alsoFails;
  const bool fails = (act_ == Act::kFail && count_ == at_) || alsoFails ||
                     (act_ == Act::kFailFromThenOn && count_ >= at_);
  if (!fails)
    return 0;
  const std::vector<int>& errors = Errors().at(operation);
  // Counts round the list: `variant` 5 on WriteAt's four errors gives the one at index 1, EIO.
  const int error = errors[static_cast<size_t>(variant) % errors.size()];
  // Only the first failure is kept, so with kFailFromThenOn later ones do not overwrite it.
  if (failed_.empty()) {
    failed_ = step;
    failedError_ = error;
  }
  return error;
}

std::string ScriptedFileSystem::NameOf(FileHandle file) const {
  auto it = names_.find(file);
  // "?" for a handle not opened through this wrapper, or already closed.
  return it != names_.end() ? it->second : "?";
}

int ScriptedFileSystem::OpenForUpdate(const char* name, FileHandle* file) {
  if (int error = Fails("OpenForUpdate", name))
    return error;
  const int error = real_.files->OpenForUpdate(name, file);
  // Recorded only on success, when `*file` holds a real handle.
  if (error == 0)
    names_[*file] = name;
  return error;
}

int ScriptedFileSystem::OpenToRead(const char* name, FileHandle* file) {
  if (int error = Fails("OpenToRead", name))
    return error;
  const int error = real_.files->OpenToRead(name, file);
  if (error == 0)
    names_[*file] = name;
  return error;
}

// A close that fails still lets go of the file, as on every platform: it
// stands for a write the system could not finish, and partly, for one
// whose bytes it lost.
int ScriptedFileSystem::Close(FileHandle file) {
  // The scripted failure does not stop the real close below; with `partly`, each range written
  // since the last sync is overwritten with zeros at its offset first.
  const int fails = Fails("Close", NameOf(file));
  if (fails != 0 && partly) {
    for (const auto& written : unsynced_[file]) {
      const std::string zeros(written.second, '\0');
      static_cast<void>(
          real_.files->WriteAt(file, zeros.data(), zeros.size(), written.first));
    }
  }
  // Forgotten before the real close so that a handle value reused later starts with no name and no
  // unsynced writes.
  names_.erase(file);
  unsynced_.erase(file);
  const int error = real_.files->Close(file);
  // A scripted error wins over whatever the real close returns.
  return fails != 0 ? fails : error;
}

int ScriptedFileSystem::GetInfo(FileHandle file, FileInfo* info) {
  if (int error = Fails("GetInfo", NameOf(file)))
    return error;
  return real_.files->GetInfo(file, info);
}

int ScriptedFileSystem::GetPathInfo(const char* name, FileInfo* info) {
  if (int error = Fails("GetPathInfo", name))
    return error;
  return real_.files->GetPathInfo(name, info);
}

int ScriptedFileSystem::ReadAt(FileHandle file, char* buffer, size_t size,
                               int64_t offset, size_t* got) {
  int error = Fails("ReadAt", NameOf(file));
  // A name prefix match; the count goes down only on reads the script did not already fail. With
  // `unreadable` "a" and 2 reads, the first two reads of "a.txt" fail with EIO and the third goes
  // through.
  if (error == 0 && !unreadable.empty() && unreadableReads > 0 &&
      NameOf(file).rfind(unreadable, 0) == 0) {
    --unreadableReads;
    error = EIO;
  }
  if (error != 0) {
    *got = 0;
    return error;
  }
  return real_.files->ReadAt(file, buffer, size, offset, got);
}

int ScriptedFileSystem::WriteAt(FileHandle file, const char* data, size_t size,
                                int64_t offset) {
  if (int error = Fails("WriteAt", NameOf(file))) {
    // The first half is really written and logged as unsynced, so a later failing partly close
    // zeroes it too; a one-byte write cannot be split and writes nothing.
    if (partly && size > 1) {
      static_cast<void>(real_.files->WriteAt(file, data, size / 2, offset));
      unsynced_[file].emplace_back(offset, size / 2);
    }
    return error;
  }
  // Logged before the real write, whether or not that write succeeds.
  unsynced_[file].emplace_back(offset, size);
  return real_.files->WriteAt(file, data, size, offset);
}

// Partly, a cut that fails having cut: the system reports what it could
// not finish after the size changed.
int ScriptedFileSystem::Truncate(FileHandle file, int64_t size) {
  if (int error = Fails("Truncate", NameOf(file))) {
    if (partly)
      static_cast<void>(real_.files->Truncate(file, size));
    return error;
  }
  return real_.files->Truncate(file, size);
}

int ScriptedFileSystem::SetLastWriteTime(FileHandle file,
                                         const FileTime& time) {
  if (int error = Fails("SetLastWriteTime", NameOf(file)))
    return error;
  return real_.files->SetLastWriteTime(file, time);
}

int ScriptedFileSystem::CopyRange(FileHandle from, FileHandle to,
                                  int64_t offset, int64_t size) {
  if (int error = Fails("CopyRange", NameOf(to))) {
    // EOPNOTSUPP stands for a copy that never started, so no half is made; the half copied here is
    // not logged in `unsynced_`.
    if (partly && error != EOPNOTSUPP && size > 1)
      static_cast<void>(real_.files->CopyRange(from, to, offset, size / 2));
    return error;
  }
  const int error = real_.files->CopyRange(from, to, offset, size);
  // A copy the system refused wrote nothing, so there is nothing to lose.
  if (error != EOPNOTSUPP)
    unsynced_[to].emplace_back(offset, static_cast<size_t>(size));
  return error;
}

int ScriptedFileSystem::CreateCopy(const char* name, const FileInfo& info,
                                   FileHandle* copy) {
  if (int error = Fails("CreateCopy", name))
    return error;
  const int error = real_.files->CreateCopy(name, info, copy);
  if (error == 0)
    names_[*copy] = name;
  return error;
}

int ScriptedFileSystem::Rename(FileHandle held, const char* from,
                               const char* to) {
  // A failing rename is named by its destination.
  if (int error = Fails("Rename", to))
    return error;
  const int error = real_.files->Rename(held, from, to);
  // Only a handle this wrapper already names is renamed in `names_`.
  if (error == 0 && names_.count(held) != 0)
    names_[held] = to;
  return error;
}

int ScriptedFileSystem::DeleteOpenFile(FileHandle file, const char* name) {
  if (int error = Fails("DeleteOpenFile", name))
    return error;
  return real_.files->DeleteOpenFile(file, name);
}

int ScriptedFileSystem::OpenDirectory(const char* name, FileHandle* directory) {
  if (int error = Fails("OpenDirectory", name))
    return error;
  const int error = real_.directories->OpenDirectory(name, directory);
  if (error == 0)
    names_[*directory] = name;
  return error;
}

int ScriptedFileSystem::List(
    const char* directory,
    const std::function<void(const char*, bool)>& visit) {
  if (int error = Fails("List", directory))
    return error;
  return real_.directories->List(directory, visit);
}

int ScriptedFileSystem::LockDirectory(FileHandle directory, bool wait,
                                      FileHandle* lock) {
  if (int error = Fails("LockDirectory", NameOf(directory)))
    return error;
  return real_.directories->LockDirectory(directory, wait, lock);
}

// Uncounted and never scripted, like CompleteFound and FindClose: releases must go through
// whatever the test asked.
void ScriptedFileSystem::UnlockDirectory(FileHandle lock) {
  real_.directories->UnlockDirectory(lock);
}

int ScriptedFileSystem::LockFile(FileHandle file) {
  if (int error = Fails("LockFile", NameOf(file)))
    return error;
  return real_.files->LockFile(file);
}

int ScriptedFileSystem::Sync(FileHandle directory,
                             const std::vector<WrittenFile>& files) {
  if (int error = Fails("Sync", NameOf(directory)))
    return error;
  const int error = real_.directories->Sync(directory, files);
  // Only a successful sync clears the logs, so after a failed one a partly failing close still
  // loses those writes.
  if (error == 0) {
    for (const WrittenFile& written : files)
      unsynced_.erase(written.file);
  }
  return error;
}

int ScriptedFileSystem::FindFirst(const char* pattern, WIN32_FIND_DATAA* found,
                                  HANDLE* search) {
  if (int error = Fails("FindFirst", pattern))
    return error;
  return real_.search->FindFirst(pattern, found, search);
}

int ScriptedFileSystem::FindNext(HANDLE search, WIN32_FIND_DATAA* found) {
  // A continued search has no name of its own, so its step reads "FindNext ".
  if (int error = Fails("FindNext", ""))
    return error;
  return real_.search->FindNext(search, found);
}

void ScriptedFileSystem::CompleteFound(HANDLE search, WIN32_FIND_DATAA* found) {
  real_.search->CompleteFound(search, found);
}

void ScriptedFileSystem::FindClose(HANDLE search) { real_.search->FindClose(search); }

bool ScriptedFileSystem::Interrupted() {
  // Either the scripted interrupt or a real one from the wrapped process state.
  return interrupted_ || process_->Interrupted();
}

int64_t ScriptedFileSystem::MostToPutBack() {
  // Once closing, the put-back may write no more than both `closingBudget` and the wrapped process
  // allow.
  return closing_ ? std::min(closingBudget, process_->MostToPutBack())
                  : process_->MostToPutBack();
}
