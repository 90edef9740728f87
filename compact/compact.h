#ifndef PLIM_COMPACT_COMPACT_H_
#define PLIM_COMPACT_COMPACT_H_

#include <string>
#include <string_view>

#include "compact/names.h"
#include "compact/report.h"
#include "compact/run_record.h"

class Batch;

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
// ended by CR LF, as one transaction, which `batch` takes on with the
// others of its files: afterwards either the file holds its compacted text
// and the backup its original, or the file and any older backup are as
// they were.  What became of the file is said on the console, naming it,
// in its turn; the batch counts the files rewritten.  Every file operation
// goes through the run's file system.
void ProcessFile(const char* name, Batch* batch);

#endif  // PLIM_COMPACT_COMPACT_H_
