#include "compact/names.h"

#include <cstdio>
#include <cstring>

#include "platform.h"

namespace {

// The longest name of one directory entry on the file systems plim meets
// (ext4, XFS, Btrfs, tmpfs, NTFS): longer ones cannot be created.
constexpr size_t kMaxNameBytes = 255;

constexpr char kCopyMark[] = ".plim-";
constexpr size_t kTagLength = 6;
// Base 36 takes 13 digits for 64 bits.
constexpr size_t kSumLength = 13;
constexpr char kBeingMadeEnd[] = ".part";
constexpr char kWholeEnd[] = ".orig";
static_assert(sizeof kBeingMadeEnd == sizeof kWholeEnd,
              "every kind of copy's name is as long");
constexpr size_t kCopyAdded =
    sizeof kCopyMark - 1 + kTagLength + sizeof kWholeEnd - 1;
constexpr char kBak[] = ".BAK";
// Upper case only, so a tag means the same to file systems that ignore case.
constexpr char kTagDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The length of the last part of `name`, the entry in its directory.
size_t EntryLength(const char* name) {
  char fname[MAX_PATH], ext[MAX_PATH];
  _splitpath(name, nullptr, nullptr, fname, ext);
  return strlen(fname) + strlen(ext);
}

}  // namespace

bool BackupPath(const char* name, std::string* backup) {
  if (strlen(name) >= MAX_PATH)
    return false;
  char drive[MAX_PATH], dir[MAX_PATH], fname[MAX_PATH], ext[MAX_PATH];
  _splitpath(name, drive, dir, fname, ext);
  // The run-time may cut a part that is longer than it expects; a cut
  // part would put the backup somewhere else.
  const size_t kept = strlen(drive) + strlen(dir) + strlen(fname);
  if (kept + strlen(ext) != strlen(name) || kept + strlen(kBak) >= MAX_PATH ||
      strlen(fname) + strlen(kBak) > kMaxNameBytes)
    return false;
  char path[MAX_PATH];
  _makepath(path, drive, dir, fname, "BAK");
  *backup = path;
  return true;
}

bool CopyPath(const char* name, uint64_t tag, CopyName kind,
              std::string* copy) {
  const size_t digits = kind == CopyName::kSummed ? kSumLength : kTagLength;
  const size_t added = kCopyAdded - kTagLength + digits;
  if (strlen(name) + added >= MAX_PATH ||
      EntryLength(name) + added > kMaxNameBytes)
    return false;
  char text[MAX_PATH];
  int length = snprintf(text, sizeof text, "%s%s", name, kCopyMark);
  if (length < 0)
    return false;
  for (size_t i = 0; i < digits; ++i, tag /= 36)
    text[length++] = kTagDigits[tag % 36];
  text[length] = '\0';
  if (kind == CopyName::kBeingMade)
    strcat(text, kBeingMadeEnd);
  else if (kind == CopyName::kWhole || kind == CopyName::kSummed)
    strcat(text, kWholeEnd);
  *copy = text;
  return true;
}

namespace {

// Whether `copy` has the mark and `digits` digits of a tag or a sum just
// before `end`, and then the name of its file before them; their value
// goes to `*value`.
bool MarkedAt(const std::string& copy, size_t end, size_t digits,
              std::string* name, uint64_t* value) {
  const size_t markAndDigits = strlen(kCopyMark) + digits;
  if (end <= markAndDigits)
    return false;
  const size_t mark = end - markAndDigits;
  if (copy.compare(mark, strlen(kCopyMark), kCopyMark) != 0)
    return false;
  uint64_t read = 0;
  for (size_t i = end; i-- > mark + strlen(kCopyMark);) {
    const char* digit = copy[i] == '\0' ? nullptr : strchr(kTagDigits, copy[i]);
    if (digit == nullptr)
      return false;
    read = read * 36 + static_cast<uint64_t>(digit - kTagDigits);
  }
  *name = copy.substr(0, mark);
  *value = read;
  return true;
}

}  // namespace

CopyName CopyOf(const std::string& copy, std::string* name, uint64_t* tag) {
  CopyName kind = CopyName::kOld;
  size_t end = copy.size();
  const size_t endLength = strlen(kWholeEnd);
  if (end > endLength) {
    if (copy.compare(end - endLength, endLength, kBeingMadeEnd) == 0) {
      kind = CopyName::kBeingMade;
      end -= endLength;
    } else if (copy.compare(end - endLength, endLength, kWholeEnd) == 0) {
      kind = CopyName::kWhole;
      end -= endLength;
    }
  }
  uint64_t value = 0;
  if (MarkedAt(copy, end, kTagLength, name, &value)) {
    if (tag != nullptr)
      *tag = value;
    return kind;
  }
  // A sum's digits hold no mark, so no name is read both ways.
  if (kind == CopyName::kWhole &&
      MarkedAt(copy, end, kSumLength, name, &value)) {
    if (tag != nullptr)
      *tag = value;
    return CopyName::kSummed;
  }
  return CopyName::kNone;
}

std::string DirectoryOf(const std::string& path) {
  char drive[MAX_PATH], dir[MAX_PATH];
  _splitpath(path.c_str(), drive, dir, nullptr, nullptr);
  return std::string(drive) + dir;
}

void MakeNameKey(std::string* name) {
  if (!kNamesIgnoreCase)
    return;
  std::string& key = *name;
  // The second byte of a double-byte character may look like a letter,
  // and is none.
  for (size_t i = 0; i < key.size(); ++i) {
    if (IsDoubleByteLead(key[i]))
      ++i;
    else
      key[i] = UpperAscii(key[i]);
  }
}

std::string NameKey(const std::string& name) {
  std::string key = name;
  MakeNameKey(&key);
  return key;
}

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && NameKey(a) == NameKey(b);
}
