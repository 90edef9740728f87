#ifndef PLIM_COMPACT_COMPACT_H_
#define PLIM_COMPACT_COMPACT_H_

#include <string>
#include <string_view>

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

// Copies the file to its backup and rewrites it with compacted lines ended
// by CR LF.  True when the file was rewritten; any failure leaves the file
// with its original content and is reported on the console.
bool ProcessFile(const char* name);

#endif  // PLIM_COMPACT_COMPACT_H_
