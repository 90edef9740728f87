// The names plim gives a file's backup and the temporary copy that holds
// its original while the file is rewritten.
#ifndef PLIM_COMPACT_NAMES_H_
#define PLIM_COMPACT_NAMES_H_

#include <cstdint>
#include <string>

// The backup path of `name`: its drive, directory and base name with the
// extension "BAK".  False when either path would not fit in MAX_PATH, or
// the backup's own name in the file system's limit.
bool BackupPath(const char* name, std::string* backup);

// The names of the copy that holds the original of a file while the file
// is rewritten, beside it: the whole name, a mark and a tag or a sum, and
// an ending that says what the copy is.  No backup has such a name (each
// ends in ".BAK"), so neither is ever taken for the other.
enum class CopyName {
  kNone,       // no such copy's name
  kBeingMade,  // "NAME.plim-XXXXXX.part": may be cut short; the file is
               // never written over while its copy has this name
  kWhole,      // "NAME.plim-XXXXXX.orig": all of the original, on the disk
  kSummed,     // "NAME.plim-SSSSSSSSSSSSS.orig": written under this name,
               // so whole only if its bytes give the sum SSSSSSSSSSSSS;
               // the file is never written over before they do on the disk
  kOld,        // "NAME.plim-XXXXXX": left by plim 1.0.0, whole only if
               // its times carry the mark that version gave
};

// The name of the copy of `name` of the given kind and tag, or for
// kSummed the sum.  False when it would not fit in MAX_PATH or the file
// system's limit for a name, which is the same for every tag and sum, and
// for every kind but kSummed, whose names are longer.  `copy` needs no
// memory when it has room for MAX_PATH.
bool CopyPath(const char* name, uint64_t tag, CopyName kind, std::string* copy);

// What kind of copy `copy` is, of which file (`*name`), and with which tag,
// or for kSummed which sum (`*tag`, where it is given).
CopyName CopyOf(const std::string& copy, std::string* name,
                uint64_t* tag = nullptr);

// The drive and directory of `path`, as they are to be put before a bare
// name.
std::string DirectoryOf(const std::string& path);

// What a name is known by where files are named: on Windows its ASCII
// letters in upper case (not the second bytes of a double-byte code
// page's characters), on POSIX file systems, which tell case apart, the
// name as it is.  MakeNameKey makes it in place, taking no memory.
std::string NameKey(const std::string& name);
void MakeNameKey(std::string* name);

// Whether two names are the same name where files are named.
bool SameName(const std::string& a, const std::string& b);

#endif  // PLIM_COMPACT_NAMES_H_
