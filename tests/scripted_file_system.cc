#include "scripted_file_system.h"

#include <cerrno>

ScriptedFileSystem::ScriptedFileSystem(FileSystem* real, int at, Act act)
    : real_(real), at_(at), act_(act) {}

bool ScriptedFileSystem::Fails(const char* operation,
                               const std::string& what) {
  ++count_;
  const std::string step = std::string(operation) + " " + what;
  if (beforeEach)
    beforeEach(count_, step);
  if (act_ == Act::kInterrupt && count_ >= at_)
    interrupted_ = true;
  const bool fails = (act_ == Act::kFail && count_ == at_) ||
                     (act_ == Act::kFailFromThenOn && count_ >= at_);
  if (fails && failed_.empty())
    failed_ = step;
  return fails;
}

std::string ScriptedFileSystem::NameOf(FileHandle file) const {
  auto it = names_.find(file);
  return it != names_.end() ? it->second : "?";
}

int ScriptedFileSystem::OpenForUpdate(const char* name, FileHandle* file) {
  if (Fails("OpenForUpdate", name))
    return EACCES;
  const int error = real_->OpenForUpdate(name, file);
  if (error == 0)
    names_[*file] = name;
  return error;
}

int ScriptedFileSystem::OpenToRead(const char* name, FileHandle* file) {
  if (Fails("OpenToRead", name))
    return EACCES;
  const int error = real_->OpenToRead(name, file);
  if (error == 0)
    names_[*file] = name;
  return error;
}

// A close that fails still lets go of the file, as on every platform: it
// stands for a write the system could not finish.
int ScriptedFileSystem::Close(FileHandle file) {
  const bool fails = Fails("Close", NameOf(file));
  names_.erase(file);
  const int error = real_->Close(file);
  return fails ? EIO : error;
}

int ScriptedFileSystem::GetInfo(FileHandle file, FileInfo* info) {
  return Fails("GetInfo", NameOf(file)) ? EIO : real_->GetInfo(file, info);
}

int ScriptedFileSystem::GetPathInfo(const char* name, FileInfo* info) {
  return Fails("GetPathInfo", name) ? EIO : real_->GetPathInfo(name, info);
}

int ScriptedFileSystem::ReadAt(FileHandle file, char* buffer, size_t size,
                               int64_t offset, size_t* got) {
  if (Fails("ReadAt", NameOf(file))) {
    *got = 0;
    return EIO;
  }
  return real_->ReadAt(file, buffer, size, offset, got);
}

int ScriptedFileSystem::WriteAt(FileHandle file, const char* data,
                                size_t size, int64_t offset) {
  return Fails("WriteAt", NameOf(file))
             ? ENOSPC
             : real_->WriteAt(file, data, size, offset);
}

int ScriptedFileSystem::Truncate(FileHandle file, int64_t size) {
  return Fails("Truncate", NameOf(file)) ? EIO : real_->Truncate(file, size);
}

int ScriptedFileSystem::SetLastWriteTime(FileHandle file,
                                         const FileTime& time) {
  return Fails("SetLastWriteTime", NameOf(file))
             ? EPERM
             : real_->SetLastWriteTime(file, time);
}

int ScriptedFileSystem::CopyRange(FileHandle from, FileHandle to,
                                  int64_t size) {
  return Fails("CopyRange", NameOf(to)) ? ENOSPC
                                        : real_->CopyRange(from, to, size);
}

CopyOutcome ScriptedFileSystem::MakeCopy(const char* name, FileHandle* file,
                                         const FileInfo& info,
                                         const char* head, size_t headSize,
                                         const char* temp, FileHandle* copy,
                                         int* error) {
  if (Fails("MakeCopy", name)) {
    *error = ENOSPC;
    return CopyOutcome::kFailed;
  }
  const FileHandle before = *file;
  const CopyOutcome outcome =
      real_->MakeCopy(name, file, info, head, headSize, temp, copy, error);
  if (*file != before) {
    names_.erase(before);
    if (*file != kNoFile)
      names_[*file] = name;
  }
  if (outcome == CopyOutcome::kMade)
    names_[*copy] = temp;
  return outcome;
}

int ScriptedFileSystem::Rename(const char* from, const char* to) {
  return Fails("Rename", to) ? EACCES : real_->Rename(from, to);
}

int ScriptedFileSystem::DeleteOpenFile(FileHandle file, const char* name) {
  return Fails("DeleteOpenFile", name) ? EACCES
                                       : real_->DeleteOpenFile(file, name);
}

int ScriptedFileSystem::List(
    const char* directory,
    const std::function<void(const char*, bool)>& visit) {
  return Fails("List", directory) ? EIO : real_->List(directory, visit);
}

int ScriptedFileSystem::LockDirectory(const char* directory, bool wait,
                                      FileHandle* lock) {
  return Fails("LockDirectory", directory)
             ? ENOLCK
             : real_->LockDirectory(directory, wait, lock);
}

void ScriptedFileSystem::UnlockDirectory(FileHandle lock) {
  real_->UnlockDirectory(lock);
}

int ScriptedFileSystem::LockFile(FileHandle file) {
  return Fails("LockFile", NameOf(file)) ? ENOLCK : real_->LockFile(file);
}

bool ScriptedFileSystem::Interrupted() {
  return interrupted_ || real_->Interrupted();
}

bool ScriptedFileSystem::Closing() { return real_->Closing(); }
