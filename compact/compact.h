#ifndef PLIM_COMPACT_COMPACT_H_
#define PLIM_COMPACT_COMPACT_H_

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform.h"

// Set from the command line before the first file, read while compacting.
extern bool g_expandTabs;   // TABs count as blanks (cleared by "+t")
extern bool g_removeEmpty;  // lines empty after compaction are dropped ("-e")

// The line rules, stated plainly: `line` is one line as read, its line end
// included.  The text ends at the first CR or LF; TABs become blanks while
// g_expandTabs is set; leading and trailing blanks go, and each inner run of
// blanks becomes one blank.
std::string CompactLine(std::string_view line);

// The backup path of `name`: its drive, directory and base name with the
// extension "BAK".  False when either path would not fit in MAX_PATH.
bool BackupPath(const char* name, std::string* backup);

// Where the original of `name` is kept while the file is rewritten: beside
// it, under its whole name and a tag.  The name ends in ".BAK", so a later
// run takes the file for its own backup and leaves it alone.  False when it
// would not fit in MAX_PATH.
bool TempPath(const char* name, uint32_t tag, std::string* temp);

// What one run remembers from file to file: the files it has rewritten and
// the backups it has made.  A file met again under another name, or one
// whose backup would replace a backup made in this run (a.txt and a.doc
// share a.BAK), is left alone: its original would be lost.
class RunRecord {
 public:
  RunRecord();

  bool Rewrote(const FileId& file) const { return files_.count(file) != 0; }
  bool MadeBackup(const FileId& backup);
  // Remembers a file about to be rewritten and the name its backup will
  // have; false when there is no memory to remember them.
  bool Add(const FileId& file, const std::string& backup);
  // Forgets what the last Add remembered: that file was not rewritten.
  void RemoveLast(const FileId& file);

  // A fresh tag for a temporary name.
  uint32_t NextTag() { return static_cast<uint32_t>(tags_()); }

 private:
  std::set<FileId> files_;
  std::set<FileId> backups_;
  // Backups not looked up yet: most runs never meet an older backup, and
  // looking each up as it is made would cost every file a system call.
  std::vector<std::string> unresolved_;
  std::minstd_rand tags_;
};

// perror() with the file's name after `text`, so that the second line reads
// "NAME: reason".  Standard output is flushed first, so a log that takes
// both streams keeps the order of events.
void ReportError(const char* text, const char* name);
// The report of memory that could not be had for `name`.
void ReportNoMemory(const char* name);

// Backs the file up to its BAK file and rewrites it with compacted lines
// ended by CR LF, as one transaction: afterwards either the file holds its
// compacted text and the backup its original, or the file and any older
// backup are as they were.  True when the file was rewritten; every other
// outcome is reported on the console, naming the file.
bool ProcessFile(const char* name, RunRecord* run);

#endif  // PLIM_COMPACT_COMPACT_H_
