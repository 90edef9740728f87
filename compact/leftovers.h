// The copies that earlier runs of plim, killed or cut off by a crash while
// they worked on a file, left beside it.
#ifndef PLIM_COMPACT_LEFTOVERS_H_
#define PLIM_COMPACT_LEFTOVERS_H_

#include <string>
#include <vector>

#include "platform.h"

struct LeftoverVerdict {
  // A copy that may hold the only original: the file is to be left alone.
  const std::string* kept = nullptr;
  // A copy to be taken away that could not be, and why: the file is to be
  // left alone, so that the copy is still met by the next run.
  const std::string* undeletable = nullptr;
  int error = 0;
};

// Judges the `leftovers` of the file held as `file`, whose state is `info`.
// A copy being made was never more than that: its file was not written
// over while it had that name, and it goes; so does a summed copy whose
// bytes do not give its sum.  A whole copy is the file's original, and
// stays, unless the file holds all of it and nothing else.
// A copy left by plim 1.0.0 is judged as that version did: one cut short
// (without the mark it gave whole copies) beside a file that still starts
// with all of it goes.  A copy that someone else put there under such a
// name is passed over.  `a` and `b` are buffers of kChunkSize bytes.
LeftoverVerdict JudgeLeftovers(FileSystem* fs,
                               const std::vector<std::string>& leftovers,
                               FileHandle file, const FileInfo& info, char* a,
                               char* b);

#endif  // PLIM_COMPACT_LEFTOVERS_H_
