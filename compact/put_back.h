// Puts a file's original back into it from its copy, keeping what another
// program appended meanwhile.
#ifndef PLIM_COMPACT_PUT_BACK_H_
#define PLIM_COMPACT_PUT_BACK_H_

#include <cstdint>

#include "platform.h"

// Where the rewrite of a file left it.
struct Written {
  // What a put-back must write again from the start: what was written,
  // or all the file held once it was cut.
  int64_t dirty = 0;
  // The length the file has from plim's doing: no less than `low` and no
  // more than `high`, which differ only after a write or a cut that failed
  // and may have been done in part.  What lies past `high`, another
  // program wrote; a file shorter than `low`, another program cut.
  int64_t low = 0;
  int64_t high = 0;
};

// Puts the original back into the file held as `file` from `copy`, in
// place, so the file keeps its identity, links and permissions.  Only what
// the rewrite changed is written: on a copy-on-write file system that
// needs no new space, and a sparse file stays sparse.  What another
// program appended past the end plim left is kept right after the
// original, however long it goes on appending, but for what lands in the
// instant between the last look at the file and its cut.  The last-write
// time goes back too where plim may set it and nobody else wrote, so
// nothing takes the file for changed.  `buffer` has kChunkSize bytes.
//
// A file another program made shorter than plim left it was cut by that
// program (a log rotated): what that program wrote is its, and nothing is
// put back; `*cutByAnother` then says so, and the original stays in the
// copy.
int PutBack(FileSystem* fs, FileHandle file, FileHandle copy,
            const FileInfo& original, const Written& written, char* buffer,
            bool* cutByAnother);

#endif  // PLIM_COMPACT_PUT_BACK_H_
