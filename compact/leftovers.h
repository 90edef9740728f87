// The temporary copies that earlier runs of plim, killed while they worked
// on a file, left beside it.
#ifndef PLIM_COMPACT_LEFTOVERS_H_
#define PLIM_COMPACT_LEFTOVERS_H_

#include <string>
#include <vector>

#include "platform.h"

struct LeftoverVerdict {
  // A copy that may hold the only original: the file is to be left alone.
  const std::string* kept = nullptr;
  // A copy cut short that could not be deleted, and why: the file is to be
  // left alone, or the copy would no longer be the start of it.
  const std::string* undeletable = nullptr;
  int error = 0;
};

// Judges the `leftovers` of the file held as `file`, whose state is `info`.
// A copy cut short (it lacks the mark of a whole one) beside a file that
// still starts with all of it was made before anything was written: it is
// deleted.  Any other copy may hold the only original.  `a` and `b` are
// buffers of kChunkSize bytes.
LeftoverVerdict JudgeLeftovers(FileSystem* fs,
                               const std::vector<std::string>& leftovers,
                               FileHandle file, const FileInfo& info, char* a,
                               char* b);

#endif  // PLIM_COMPACT_LEFTOVERS_H_
