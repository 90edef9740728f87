#ifndef PLIM_COMPACT_COMPACT_H_
#define PLIM_COMPACT_COMPACT_H_

#include <string>
#include <string_view>

#include "compact/names.h"
#include "compact/report.h"
#include "compact/run_record.h"

// Set from the command line before the first file, read while compacting.
extern bool g_expandTabs;   // TABs count as blanks (cleared by "+t")
extern bool g_removeEmpty;  // lines empty after compaction are dropped ("-e")

// The line rules, stated plainly: `line` is one line as read, its line end
// included.  The text ends at the first CR or LF; TABs become blanks while
// g_expandTabs is set; leading and trailing blanks go, and each inner run of
// blanks becomes one blank.  The rewrite itself runs the stream compactor
// (compactor.h), whose kernels are tested against this.
std::string CompactLine(std::string_view line);

// Backs the file up to its BAK file and rewrites it with compacted lines
// ended by CR LF, as one transaction: afterwards either the file holds its
// compacted text and the backup its original, or the file and any older
// backup are as they were.  True when the file was rewritten; every other
// outcome is reported on the console, naming the file.  Every file
// operation goes through the run's file system.
bool ProcessFile(const char* name, RunRecord* run);

#endif  // PLIM_COMPACT_COMPACT_H_
