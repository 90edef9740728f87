#include "memory_file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <utility>

namespace {

constexpr uint64_t kRoot = 1;
constexpr uint64_t kVolume = 1;
// Larger files are a test gone wrong, not one to run out of memory in.
constexpr int64_t kMostFileSize = int64_t{1} << 30;

constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kUnixEpochSeconds = 11644473600;  // counted from 1601
// The clock starts in 2023, as each platform counts.
#ifdef _WIN32
constexpr int64_t kClockStart = 1700000000 + kUnixEpochSeconds;
#else
constexpr int64_t kClockStart = 1700000000;
#endif

bool IsSeparator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

// 100-nanosecond ticks since 1601, as a search reports times.
uint64_t Ticks(const FileTime& time) {
#ifdef _WIN32
  const int64_t seconds = time.seconds;
#else
  const int64_t seconds = time.seconds + kUnixEpochSeconds;
#endif
  return static_cast<uint64_t>(seconds * kTicksPerSecond +
                               time.nanoseconds / 100);
}

FILETIME ToFiletime(uint64_t ticks) {
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

NativeFileInfo NewNative(FileKind kind, const FileTime& now) {
  NativeFileInfo native;
#ifdef _WIN32
  native.attributes = kind == FileKind::kDirectory ? FILE_ATTRIBUTE_DIRECTORY
                                                   : FILE_ATTRIBUTE_ARCHIVE;
  native.creation = Ticks(now);
  native.lastWrite = native.creation;
#else
  native.mode = kind == FileKind::kDirectory ? 0755 : 0644;
  native.owner = 0;
  native.group = 0;
  native.accessSeconds = now.seconds;
  native.accessNanoseconds = now.nanoseconds;
#endif
  return native;
}

// Only ASCII letters: what a byte means past them depends on a code page.
char Fold(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool ByBytes(const std::string& a, const std::string& b) {
  return a.compare(b) < 0;  // char_traits<char> compares as unsigned
}

std::string Printable(const std::string& bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F && c != '\\') {
      out += c;
    } else {
      char escape[8];
      snprintf(escape, sizeof escape, "\\x%02X", u);
      out += escape;
    }
  }
  return out;
}

}  // namespace

MemoryFileSystem::MemoryFileSystem(bool namesIgnoreCase)
    : ignoreCase_(namesIgnoreCase) {
  Inode& root = inodes_[nextInode_++];
  root.kind = FileKind::kDirectory;
  root.lastWrite = root.durableLastWrite = Tick();
  root.native = NewNative(FileKind::kDirectory, root.lastWrite);
}

std::string MemoryFileSystem::Key(const std::string& name) const {
  if (!ignoreCase_)
    return name;
  std::string key = name;
  for (char& c : key)
    c = Fold(c);
  return key;
}

FileTime MemoryFileSystem::Tick() {
  FileTime now;
  now.seconds = kClockStart + ++clock_;
  return now;
}

int MemoryFileSystem::Resolve(const std::string& name,
                              uint64_t* inode) const {
  // Names are relative: there is no root of a disk here.
  if (!name.empty() && IsSeparator(name[0]))
    return ENOENT;
  uint64_t at = kRoot;
  size_t begin = 0;
  while (begin < name.size()) {
    size_t end = begin;
    while (end < name.size() && !IsSeparator(name[end]))
      ++end;
    const std::string part = name.substr(begin, end - begin);
    begin = end + 1;
    if (part.empty() || part == ".")
      continue;
    const Inode& directory = inodes_.at(at);
    if (directory.kind != FileKind::kDirectory)
      return ENOTDIR;
    auto it = directory.entries.find(Key(part));
    if (it == directory.entries.end())
      return ENOENT;
    at = it->second.inode;
  }
  if (!name.empty() && IsSeparator(name.back()) &&
      inodes_.at(at).kind != FileKind::kDirectory)
    return ENOTDIR;
  *inode = at;
  return 0;
}

int MemoryFileSystem::ResolveDirectory(const std::string& name,
                                       uint64_t* directory) const {
  uint64_t inode = 0;
  if (int error = Resolve(name, &inode))
    return error;
  if (inodes_.at(inode).kind != FileKind::kDirectory)
    return ENOTDIR;
  *directory = inode;
  return 0;
}

int MemoryFileSystem::Split(const std::string& name, uint64_t* directory,
                            std::string* last) const {
  size_t cut = name.size();
  while (cut > 0 && !IsSeparator(name[cut - 1]))
    --cut;
  if (int error = ResolveDirectory(name.substr(0, cut), directory))
    return error;
  *last = name.substr(cut);
  return 0;
}

void MemoryFileSystem::Record(uint64_t directory, NameOp op) {
  inodes_.at(directory).log.push_back(std::move(op));
}

int MemoryFileSystem::Create(const std::string& name, FileKind kind,
                             bool durably, uint64_t* inode) {
  uint64_t directory = 0;
  std::string last;
  if (int error = Split(name, &directory, &last))
    return error;
  Entries& entries = inodes_.at(directory).entries;
  if (last.empty() || last == "." || last == ".." ||
      entries.count(Key(last)) != 0)
    return EEXIST;
  const uint64_t made = nextInode_++;
  Inode& created = inodes_[made];
  created.kind = kind;
  created.lastWrite = created.durableLastWrite = Tick();
  created.native = NewNative(kind, created.lastWrite);
  entries[Key(last)] = Entry{last, made};
  if (durably)
    inodes_.at(directory).durableEntries[Key(last)] = Entry{last, made};
  else
    Record(directory, NameOp{NameOp::kCreate, last, "", made});
  *inode = made;
  return 0;
}

MemoryFileSystem::Handle* MemoryFileSystem::Held(FileHandle file) {
  auto it = handles_.find(file);
  return it != handles_.end() ? &it->second : nullptr;
}

MemoryFileSystem::Inode* MemoryFileSystem::Written(FileHandle file,
                                                   int* error) {
  Handle* handle = Held(file);
  if (handle == nullptr || !handle->writable) {
    *error = EBADF;
    return nullptr;
  }
  *error = 0;
  return &inodes_.at(handle->inode);
}

void MemoryFileSystem::Fill(uint64_t inode, FileInfo* info) const {
  const Inode& node = inodes_.at(inode);
  *info = FileInfo();
  info->id.volume = kVolume;
  info->id.index = inode;
  info->kind = node.kind;
  info->links = 1;
  info->size = static_cast<int64_t>(node.data.size());
  info->lastWrite = node.lastWrite;
  info->native = node.native;
#ifdef _WIN32
  info->readOnly = (node.native.attributes & FILE_ATTRIBUTE_READONLY) != 0;
  info->native.lastWrite = Ticks(node.lastWrite);
#endif
}

// --- For tests

int MemoryFileSystem::Write(const std::string& name,
                            const std::string& content) {
  uint64_t inode = 0;
  int error = Resolve(name, &inode);
  const bool made = error == ENOENT;
  if (made)
    error = Create(name, FileKind::kRegular, true, &inode);
  if (error != 0)
    return error;
  Inode& file = inodes_.at(inode);
  if (file.kind == FileKind::kDirectory)
    return EISDIR;
  file.data = file.durableData = content;
  if (!made)
    file.lastWrite = file.durableLastWrite = Tick();
  file.unsynced.clear();
  file.between.clear();
  return 0;
}

int MemoryFileSystem::MakeDirectory(const std::string& name) {
  uint64_t inode = 0;
  return Create(name, FileKind::kDirectory, true, &inode);
}

std::string MemoryFileSystem::Read(const std::string& name) const {
  uint64_t inode = 0;
  if (Resolve(name, &inode) != 0)
    return "";
  return inodes_.at(inode).data;
}

bool MemoryFileSystem::Exists(const std::string& name) const {
  uint64_t inode = 0;
  return Resolve(name, &inode) == 0;
}

std::vector<std::string> MemoryFileSystem::Names(
    const std::string& directory) const {
  std::vector<std::string> names;
  uint64_t inode = 0;
  if (ResolveDirectory(directory, &inode) != 0)
    return names;
  for (const auto& entry : inodes_.at(inode).entries)
    names.push_back(entry.second.name);
  std::sort(names.begin(), names.end(), ByBytes);
  return names;
}

void MemoryFileSystem::SnapshotDirectory(
    uint64_t directory, const std::string& path,
    std::map<std::string, std::string>* out) const {
  for (const auto& entry : inodes_.at(directory).entries) {
    const std::string name = path + entry.second.name;
    const Inode& inode = inodes_.at(entry.second.inode);
    if (inode.kind == FileKind::kDirectory) {
      (*out)[name + "/"] = "";
      SnapshotDirectory(entry.second.inode, name + "/", out);
    } else {
      (*out)[name] = inode.data;
    }
  }
}

// The state's names, ids, times and a hash of each file's bytes: what
// tells two states apart, at a fraction of the cost of their bytes.
void MemoryFileSystem::AppendKey(uint64_t directory, const std::string& path,
                                 std::string* key) const {
  for (const auto& entry : inodes_.at(directory).entries) {
    const std::string name = path + entry.second.name;
    const Inode& inode = inodes_.at(entry.second.inode);
    *key += name + '\0' + std::to_string(entry.second.inode) + '\0' +
            std::to_string(inode.lastWrite.seconds) + '.' +
            std::to_string(inode.lastWrite.nanoseconds) + '\0' +
            std::to_string(std::hash<std::string>()(inode.data)) + '\0';
    if (inode.kind == FileKind::kDirectory)
      AppendKey(entry.second.inode, name + "/", key);
  }
}

std::map<std::string, std::string> MemoryFileSystem::Snapshot() const {
  std::map<std::string, std::string> files;
  SnapshotDirectory(kRoot, "", &files);
  return files;
}

void MemoryFileSystem::DumpDirectory(uint64_t directory,
                                     const std::string& path,
                                     std::string* out) const {
  std::vector<const Entry*> sorted;
  for (const auto& entry : inodes_.at(directory).entries)
    sorted.push_back(&entry.second);
  std::sort(sorted.begin(), sorted.end(),
            [](const Entry* a, const Entry* b) {
              return ByBytes(a->name, b->name);
            });
  for (const Entry* entry : sorted) {
    const Inode& inode = inodes_.at(entry->inode);
    const std::string name = path + entry->name;
    *out += name + (inode.kind == FileKind::kDirectory ? "/" : "") + " #" +
            std::to_string(entry->inode);
    if (inode.kind == FileKind::kDirectory) {
      *out += "\n";
      DumpDirectory(entry->inode, name + "/", out);
    } else {
      *out += " time " + std::to_string(inode.lastWrite.seconds) + "." +
              std::to_string(inode.lastWrite.nanoseconds) + " size " +
              std::to_string(inode.data.size()) + ": " +
              Printable(inode.data) + "\n";
    }
  }
}

std::string MemoryFileSystem::Dump() const {
  std::string out;
  DumpDirectory(kRoot, "", &out);
  return out;
}

std::vector<std::string> MemoryFileSystem::OpenNames() const {
  std::vector<std::string> names;
  for (const auto& handle : handles_)
    names.push_back(handle.second.name);
  return names;
}

// --- Crashes

// A small generator whose sequence is the same on every platform and
// library, unlike std's distributions.
class MemoryFileSystem::Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Below(uint64_t bound) { return Next() % bound; }
  bool Coin() { return (Next() & 1) != 0; }
  bool Keeps(Keep keep) {
    return keep == Keep::kAll || (keep == Keep::kSome && Coin());
  }

 private:
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }

  uint64_t state_;
};

void MemoryFileSystem::CrashFile(const CrashChoice& choice, Random* random,
                                 Inode* file) {
  const bool keepSize = random->Keeps(choice.sizes);
  const bool keepTime = random->Keeps(choice.sizes);
  enum { kAllPages, kNoPage, kSomePages } data = kAllPages;
  if (choice.data == Keep::kNone)
    data = kNoPage;
  else if (choice.data == Keep::kSome)
    data = static_cast<decltype(data)>(random->Below(3));
  std::set<int64_t> touched;
  for (const Extent& extent : file->unsynced) {
    for (int64_t page = extent.offset / kPageSize;
         page * kPageSize < extent.offset + extent.length; ++page)
      touched.insert(page);
  }
  // Each page holds, whole, what it held at the last sync, what it holds
  // now, or what it held between two writes since; bytes past what it held
  // read as zeros.
  const size_t size = keepSize ? file->data.size() : file->durableData.size();
  std::string left(size, '\0');
  const auto pageSize = static_cast<size_t>(kPageSize);
  for (size_t begin = 0; begin < size; begin += pageSize) {
    const auto page = static_cast<int64_t>(begin / pageSize);
    const auto between = file->between.find(page);
    const std::string* older = nullptr;
    bool now = touched.count(page) == 0 || data == kAllPages;
    if (!now && data == kSomePages && between == file->between.end()) {
      now = random->Coin();
    } else if (!now && data == kSomePages) {
      // The last sync's, one of those between, or now's.
      const std::vector<std::string>& held = between->second;
      const uint64_t pick = random->Below(held.size() + 2);
      now = pick == held.size() + 1;
      if (pick > 0 && !now)
        older = &held[pick - 1];
    }
    const std::string& from = now ? file->data : file->durableData;
    const size_t end = std::min({begin + pageSize, size, from.size()});
    if (older != nullptr) {
      const size_t n = std::min(older->size(), size - begin);
      left.replace(begin, n, *older, 0, n);
    } else if (begin < end) {
      left.replace(begin, end - begin, from, begin, end - begin);
    }
  }
  file->data = file->durableData = left;
  file->between.clear();
  if (!keepTime)
    file->lastWrite = file->durableLastWrite;
  file->durableLastWrite = file->lastWrite;
  file->unsynced.clear();
}

// A directory's name operations reach the disk in their order: what a
// crash keeps of them is a prefix.
void MemoryFileSystem::CrashNames(const CrashChoice& choice, Random* random,
                                  Inode* directory) const {
  size_t kept = directory->log.size();
  if (choice.names == Keep::kNone)
    kept = 0;
  else if (choice.names == Keep::kSome)
    kept = static_cast<size_t>(random->Below(directory->log.size() + 1));
  Entries entries = directory->durableEntries;
  for (size_t i = 0; i < kept; ++i) {
    const NameOp& op = directory->log[i];
    switch (op.kind) {
      case NameOp::kCreate:
        entries[Key(op.name)] = Entry{op.name, op.inode};
        break;
      case NameOp::kRename: {
        Entry moved = entries.at(Key(op.name));
        entries.erase(Key(op.name));
        moved.name = op.to;
        entries[Key(op.to)] = moved;
        break;
      }
      case NameOp::kDelete:
        entries.erase(Key(op.name));
        break;
    }
  }
  directory->entries = directory->durableEntries = entries;
  directory->log.clear();
}

void MemoryFileSystem::DropUnnamed() {
  std::set<uint64_t> named = {kRoot};
  std::vector<uint64_t> toVisit = {kRoot};
  while (!toVisit.empty()) {
    const uint64_t directory = toVisit.back();
    toVisit.pop_back();
    for (const auto& entry : inodes_.at(directory).entries) {
      if (named.insert(entry.second.inode).second &&
          inodes_.at(entry.second.inode).kind == FileKind::kDirectory)
        toVisit.push_back(entry.second.inode);
    }
  }
  for (auto it = inodes_.begin(); it != inodes_.end();) {
    if (named.count(it->first) == 0)
      it = inodes_.erase(it);
    else
      ++it;
  }
}

MemoryFileSystem MemoryFileSystem::Crash(const CrashChoice& choice) const {
  MemoryFileSystem after(ignoreCase_);
  after.inodes_ = inodes_;
  after.nextInode_ = nextInode_;
  after.nextHandle_ = nextHandle_;
  after.nextSearch_ = nextSearch_;
  after.clock_ = clock_;
  Random random(choice.seed);
  for (auto& numbered : after.inodes_) {
    if (numbered.second.kind != FileKind::kDirectory)
      CrashFile(choice, &random, &numbered.second);
  }
  for (auto& numbered : after.inodes_) {
    if (numbered.second.kind == FileKind::kDirectory)
      after.CrashNames(choice, &random, &numbered.second);
  }
  after.DropUnnamed();
  return after;
}

std::vector<MemoryFileSystem> MemoryFileSystem::CrashStates() const {
  std::vector<CrashChoice> choices = {
      {Keep::kAll, Keep::kAll, Keep::kAll, 0},
      {Keep::kNone, Keep::kNone, Keep::kNone, 0},
      {Keep::kNone, Keep::kAll, Keep::kAll, 0},
      {Keep::kNone, Keep::kNone, Keep::kAll, 0},
      {Keep::kAll, Keep::kAll, Keep::kNone, 0},
  };
  for (uint64_t seed = 1; seed <= 12; ++seed)
    choices.push_back({Keep::kSome, Keep::kSome, Keep::kSome, seed});
  std::vector<MemoryFileSystem> states;
  std::set<std::string> seen;
  for (const CrashChoice& choice : choices) {
    MemoryFileSystem state = Crash(choice);
    std::string key;
    state.AppendKey(kRoot, "", &key);
    if (seen.insert(key).second)
      states.push_back(std::move(state));
  }
  return states;
}

// --- Files

int MemoryFileSystem::OpenExisting(const char* name, bool writable,
                                   FileHandle* file) {
  uint64_t inode = 0;
  if (int error = Resolve(name, &inode))
    return error;
  if (inodes_.at(inode).kind == FileKind::kDirectory)
    return EISDIR;
  *file = nextHandle_++;
  handles_[*file] = Handle{inode, writable, name};
  return 0;
}

int MemoryFileSystem::OpenForUpdate(const char* name, FileHandle* file) {
  return OpenExisting(name, true, file);
}

int MemoryFileSystem::OpenToRead(const char* name, FileHandle* file) {
  return OpenExisting(name, false, file);
}

int MemoryFileSystem::Close(FileHandle file) {
  return handles_.erase(file) != 0 ? 0 : EBADF;
}

int MemoryFileSystem::GetInfo(FileHandle file, FileInfo* info) {
  const Handle* handle = Held(file);
  if (handle == nullptr)
    return EBADF;
  Fill(handle->inode, info);
  return 0;
}

int MemoryFileSystem::GetPathInfo(const char* name, FileInfo* info) {
  uint64_t inode = 0;
  if (int error = Resolve(name, &inode))
    return error;
  Fill(inode, info);
  return 0;
}

int MemoryFileSystem::ReadAt(FileHandle file, char* buffer, size_t size,
                             int64_t offset, size_t* got) {
  *got = 0;
  const Handle* handle = Held(file);
  if (handle == nullptr)
    return EBADF;
  const Inode& inode = inodes_.at(handle->inode);
  if (inode.kind == FileKind::kDirectory)
    return EISDIR;
  if (offset < 0)
    return EINVAL;
  if (static_cast<uint64_t>(offset) < inode.data.size())
    *got = inode.data.copy(buffer, size, static_cast<size_t>(offset));
  return 0;
}

void MemoryFileSystem::KeepBetween(Inode* inode, int64_t begin,
                                   int64_t end) {
  // A few of them are enough to show a page going back past its latest.
  constexpr size_t kMostKept = 8;
  const auto size = static_cast<int64_t>(inode->data.size());
  for (int64_t page = begin / kPageSize; page * kPageSize < std::min(end, size);
       ++page) {
    const bool written = std::any_of(
        inode->unsynced.begin(), inode->unsynced.end(), [&](const Extent& e) {
          return e.offset < (page + 1) * kPageSize &&
                 page * kPageSize < e.offset + e.length;
        });
    std::vector<std::string>& held = inode->between[page];
    if (!written || held.size() == kMostKept) {
      if (held.empty())
        inode->between.erase(page);
      continue;
    }
    held.push_back(inode->data.substr(static_cast<size_t>(page * kPageSize),
                                      static_cast<size_t>(kPageSize)));
  }
}

void MemoryFileSystem::Store(Inode* inode, const char* data, size_t size,
                             int64_t offset) {
  const int64_t before = static_cast<int64_t>(inode->data.size());
  const int64_t end = offset + static_cast<int64_t>(size);
  KeepBetween(inode, std::min(offset, before), end);
  if (end > before)
    inode->data.resize(static_cast<size_t>(end), '\0');
  inode->data.replace(static_cast<size_t>(offset), size, data, size);
  // Zeros filled in before the data are written as much as the data.
  const int64_t from = std::min(offset, before);
  inode->unsynced.push_back(Extent{from, end - from});
  inode->lastWrite = Tick();
}

int MemoryFileSystem::WriteAt(FileHandle file, const char* data, size_t size,
                              int64_t offset) {
  int error = 0;
  Inode* inode = Written(file, &error);
  if (inode == nullptr)
    return error;
  if (offset < 0)
    return EINVAL;
  if (offset > kMostFileSize ||
      size > static_cast<uint64_t>(kMostFileSize - offset))
    return EFBIG;
  if (size != 0)
    Store(inode, data, size, offset);
  return 0;
}

int MemoryFileSystem::Truncate(FileHandle file, int64_t size) {
  int error = 0;
  Inode* inode = Written(file, &error);
  if (inode == nullptr)
    return error;
  if (size < 0)
    return EINVAL;
  if (size > kMostFileSize)
    return EFBIG;
  const int64_t before = static_cast<int64_t>(inode->data.size());
  if (size != before) {
    KeepBetween(inode, std::min(size, before), std::max(size, before));
    inode->data.resize(static_cast<size_t>(size), '\0');
    inode->unsynced.push_back(
        Extent{std::min(size, before), std::max(size, before) -
                                           std::min(size, before)});
    inode->lastWrite = Tick();
  }
  return 0;
}

int MemoryFileSystem::SetLastWriteTime(FileHandle file, const FileTime& time) {
  const Handle* handle = Held(file);
  if (handle == nullptr)
    return EBADF;
  if (time.nanoseconds >= 1000000000)
    return EINVAL;
  inodes_.at(handle->inode).lastWrite = time;
  return 0;
}

int MemoryFileSystem::CopyRange(FileHandle from, FileHandle to,
                                int64_t offset, int64_t size) {
  const Handle* source = Held(from);
  int error = 0;
  Inode* target = Written(to, &error);
  if (source == nullptr || target == nullptr)
    return EBADF;
  const Inode& original = inodes_.at(source->inode);
  if (original.kind == FileKind::kDirectory)
    return EISDIR;
  if (size < 0 || offset < 0)
    return EINVAL;
  if (static_cast<uint64_t>(offset + size) > original.data.size())
    return EIO;
  if (size != 0) {
    // `from` and `to` may be one file.
    const std::string bytes = original.data.substr(
        static_cast<size_t>(offset), static_cast<size_t>(size));
    Store(target, bytes.data(), bytes.size(), offset);
  }
  return 0;
}

int MemoryFileSystem::CreateCopy(const char* name, const FileInfo& info,
                                 FileHandle* copy) {
  uint64_t made = 0;
  if (int error = Create(name, FileKind::kRegular, false, &made))
    return error;
  NativeFileInfo& native = inodes_.at(made).native;
#ifdef _WIN32
  constexpr DWORD kNotCopied = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                               FILE_ATTRIBUTE_DIRECTORY;
  native.attributes = info.native.attributes & ~kNotCopied;
  if (native.attributes == 0)
    native.attributes = FILE_ATTRIBUTE_NORMAL;
#else
  native.mode = info.native.mode & 07777;
  native.owner = info.native.owner;
  native.group = info.native.group;
#endif
  *copy = nextHandle_++;
  handles_[*copy] = Handle{made, true, name};
  return 0;
}

int MemoryFileSystem::Rename(FileHandle held, const char* from,
                             const char* to) {
  if (Held(held) == nullptr)
    return EBADF;
  uint64_t fromDirectory = 0, toDirectory = 0;
  std::string fromLast, toLast;
  if (int error = Split(from, &fromDirectory, &fromLast))
    return error;
  if (int error = Split(to, &toDirectory, &toLast))
    return error;
  if (fromLast.empty() || fromLast == "." || fromLast == "..")
    return EINVAL;
  if (toLast.empty() || toLast == "." || toLast == "..")
    return EISDIR;
  Entries& entries = inodes_.at(fromDirectory).entries;
  auto source = entries.find(Key(fromLast));
  if (source == entries.end())
    return ENOENT;
  // One log per directory keeps its operations in order; a rename between
  // two would belong to both.  plim renames within one directory.
  if (toDirectory != fromDirectory)
    return EXDEV;
  const uint64_t moved = source->second.inode;
  auto target = entries.find(Key(toLast));
  if (target != entries.end() && target != source) {
    const bool targetIsDirectory =
        inodes_.at(target->second.inode).kind == FileKind::kDirectory;
    if (targetIsDirectory)
      return EISDIR;
    if (inodes_.at(moved).kind == FileKind::kDirectory)
      return ENOTDIR;
  }
  entries.erase(source);
  entries[Key(toLast)] = Entry{toLast, moved};
  Record(fromDirectory, NameOp{NameOp::kRename, fromLast, toLast, 0});
  return 0;
}

int MemoryFileSystem::DeleteOpenFile(FileHandle file, const char* name) {
  const Handle* handle = Held(file);
  if (handle == nullptr)
    return EBADF;
  uint64_t directory = 0;
  std::string last;
  if (int error = Split(name, &directory, &last))
    return error;
  Entries& entries = inodes_.at(directory).entries;
  auto it = entries.find(Key(last));
  if (it == entries.end() || it->second.inode != handle->inode)
    return ENOENT;
  if (inodes_.at(it->second.inode).kind == FileKind::kDirectory)
    return EISDIR;
  entries.erase(it);
  Record(directory, NameOp{NameOp::kDelete, last, "", 0});
  return 0;
}

// --- Directories

int MemoryFileSystem::OpenDirectory(const char* name, FileHandle* directory) {
  uint64_t inode = 0;
  if (int error = ResolveDirectory(name, &inode))
    return error;
  *directory = nextHandle_++;
  handles_[*directory] = Handle{inode, false, name};
  return 0;
}

int MemoryFileSystem::List(
    const char* directory,
    const std::function<void(const char* name, bool isDirectory)>& visit) {
  uint64_t inode = 0;
  if (int error = ResolveDirectory(directory, &inode))
    return error;
  // As a real listing, with "." and ".."; taken whole first, so that
  // `visit` may change the directory.
  std::vector<std::pair<std::string, bool>> listed = {{".", true},
                                                      {"..", true}};
  for (const auto& entry : inodes_.at(inode).entries) {
    const bool isDirectory =
        inodes_.at(entry.second.inode).kind == FileKind::kDirectory;
    listed.emplace_back(entry.second.name, isDirectory);
  }
  for (const auto& entry : listed)
    visit(entry.first.c_str(), entry.second);
  return 0;
}

// Nothing here can wait for another holder to let go, for no other thread
// runs: a lock held elsewhere is EWOULDBLOCK, waiting or not.
int MemoryFileSystem::LockDirectory(FileHandle directory, bool /*wait*/,
                                    FileHandle* lock) {
  const Handle* handle = Held(directory);
  if (handle == nullptr)
    return EBADF;
  if (inodes_.at(handle->inode).kind != FileKind::kDirectory)
    return ENOTDIR;
  for (const auto& held : directoryLocks_) {
    if (held.second == handle->inode)
      return EWOULDBLOCK;
  }
  *lock = nextHandle_++;
  directoryLocks_[*lock] = handle->inode;
  return 0;
}

void MemoryFileSystem::UnlockDirectory(FileHandle lock) {
  directoryLocks_.erase(lock);
}

int MemoryFileSystem::LockFile(FileHandle file) {
  Handle* handle = Held(file);
  if (handle == nullptr)
    return EBADF;
  for (const auto& other : handles_) {
    if (other.first != file && other.second.inode == handle->inode &&
        other.second.locksFile)
      return EWOULDBLOCK;
  }
  handle->locksFile = true;
  return 0;
}

int MemoryFileSystem::Sync(FileHandle directory,
                           const std::vector<WrittenFile>& files) {
  const Handle* held = Held(directory);
  if (held == nullptr)
    return EBADF;
  if (inodes_.at(held->inode).kind != FileKind::kDirectory)
    return ENOTDIR;
  for (const WrittenFile& file : files) {
    if (Held(file.file) == nullptr)
      return EBADF;
  }
  Inode& names = inodes_.at(held->inode);
  names.durableEntries = names.entries;
  names.log.clear();
  for (const WrittenFile& file : files) {
    Inode& inode = inodes_.at(Held(file.file)->inode);
    inode.durableData = inode.data;
    inode.durableLastWrite = inode.lastWrite;
    inode.unsynced.clear();
    inode.between.clear();
  }
  return 0;
}

// --- The search

bool MemoryFileSystem::Matches(const std::string& pattern,
                               const std::string& name) const {
  if (!name.empty() && name[0] == '.' && (pattern.empty() || pattern[0] != '.'))
    return false;
  const auto same = [this](char a, char b) {
    return ignoreCase_ ? Fold(a) == Fold(b) : a == b;
  };
  // On a mismatch, the last '*' takes one byte more and the rest is tried
  // again.
  size_t p = 0, n = 0;
  size_t star = std::string::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || same(pattern[p], name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*')
    ++p;
  return p == pattern.size();
}

namespace {

void FillMatch(const std::pair<std::string, bool>& match,
               WIN32_FIND_DATAA* found) {
  memset(found, 0, sizeof *found);
  found->dwFileAttributes =
      match.second ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  memcpy(found->cFileName, match.first.c_str(), match.first.size() + 1);
}

}  // namespace

int MemoryFileSystem::FindFirst(const char* pattern, WIN32_FIND_DATAA* found,
                                HANDLE* search) {
  const std::string path = pattern;
  size_t cut = path.size();
  while (cut > 0 && !IsSeparator(path[cut - 1]))
    --cut;
  uint64_t directory = 0;
  if (ResolveDirectory(path.substr(0, cut), &directory) != 0)
    return ENOENT;
  const std::string last = path.substr(cut);
  Search started{directory, {}, 0};
  for (const auto& entry : inodes_.at(directory).entries) {
    const std::string& name = entry.second.name;
    if (name.size() < static_cast<size_t>(MAX_PATH) && Matches(last, name))
      started.matches.emplace_back(
          name, inodes_.at(entry.second.inode).kind == FileKind::kDirectory);
  }
  if (started.matches.empty())
    return ENOENT;
  std::sort(started.matches.begin(), started.matches.end(),
            [](const std::pair<std::string, bool>& a,
               const std::pair<std::string, bool>& b) {
              return ByBytes(a.first, b.first);
            });
  FillMatch(started.matches[0], found);
  started.next = 1;
  const intptr_t id = nextSearch_++;
  searches_[id] = std::move(started);
  *search = reinterpret_cast<HANDLE>(id);
  return 0;
}

int MemoryFileSystem::FindNext(HANDLE search, WIN32_FIND_DATAA* found) {
  auto it = searches_.find(reinterpret_cast<intptr_t>(search));
  if (it == searches_.end())
    return EBADF;
  Search& going = it->second;
  if (going.next >= going.matches.size())
    return ENOENT;
  FillMatch(going.matches[going.next++], found);
  return 0;
}

void MemoryFileSystem::CompleteFound(HANDLE search, WIN32_FIND_DATAA* found) {
  auto it = searches_.find(reinterpret_cast<intptr_t>(search));
  if (it == searches_.end())
    return;
  const Entries& entries = inodes_.at(it->second.directory).entries;
  auto entry = entries.find(Key(found->cFileName));
  if (entry == entries.end())
    return;  // gone since: what the search gave stands
  FileInfo info;
  Fill(entry->second.inode, &info);
  if (info.readOnly)
    found->dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
  const FILETIME lastWrite = ToFiletime(Ticks(info.lastWrite));
#ifdef _WIN32
  found->ftCreationTime = ToFiletime(info.native.creation);
  found->ftLastAccessTime = lastWrite;
#else
  FileTime access;
  access.seconds = info.native.accessSeconds;
  access.nanoseconds = info.native.accessNanoseconds;
  found->ftCreationTime = lastWrite;
  found->ftLastAccessTime = ToFiletime(Ticks(access));
#endif
  found->ftLastWriteTime = lastWrite;
  const auto size = static_cast<uint64_t>(info.size);
  found->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  found->nFileSizeLow = static_cast<DWORD>(size);
}

void MemoryFileSystem::FindClose(HANDLE search) {
  searches_.erase(reinterpret_cast<intptr_t>(search));
}
