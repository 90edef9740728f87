// The copies that earlier runs of plim, killed or cut off by a crash while
// they worked on a file, left beside it.
#ifndef PLIM_COMPACT_LEFTOVERS_H_
#define PLIM_COMPACT_LEFTOVERS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "compact/names.h"
#include "platform.h"

struct LeftoverVerdict {
  enum What {
    // No copy left that may hold the original: the file holds it.
    kNone,
    // `copy` holds the file's original, or may: the file is left alone.
    kKept,
    // `copy`, whose bytes no longer give the sum its name carries, may
    // hold the file's original, changed since: the file is left alone.
    kChanged,
    // `copy`, of no use now, could not be deleted (`error`): the file is
    // left alone, so that the next run meets the copy again.
    kUndeletable,
    // The file holds what the rewrite makes of `copy`, its original, which
    // `held` now holds: the earlier run's work is done but its commit.
    kFinished,
  } what = kNone;
  std::string copy;
  CopyName kind = CopyName::kNone;
  uint64_t tag = 0;   // of the copy's name, or the sum it carries
  int64_t lines = 0;  // of the original, for kFinished
  int error = 0;
};

// Judges the `leftovers` of the file held as `file`, whose state is `info`,
// deleting those of no use: a copy is deleted only where the file provably
// was never written over, or holds all the copy holds.
// - A copy being made was never more than that: its file was not written
//   over while it had that name.
// - A whole copy is the file's original; so is a summed copy whose bytes
//   give its sum.  Where the file holds exactly the same bytes, the copy
//   goes; where it holds what the rewrite (`expandTabs`, `removeEmpty`)
//   makes of them, the earlier run was done but for the commit; otherwise
//   the copy stays.
// - A summed copy whose bytes do not give its sum either never reached the
//   disk whole, its file never written over then, or was changed since:
//   it goes only where the file gives the sum, or holds the same bytes.
// - A copy left by plim 1.0.0 is whole where its times carry the mark that
//   version gave; one without it goes only where the file starts with all
//   of it and is not what a rewrite makes of it.
// - What cannot be read may hold the original, and stays.
// A copy that someone else put there under such a name is passed over.
// `held` receives the copy for kFinished.  `in` and `out` are a run's
// buffers (Buffers::in, Buffers::out).
LeftoverVerdict JudgeLeftovers(FileSystem* fs,
                               const std::vector<std::string>& leftovers,
                               FileHandle file, const FileInfo& info,
                               bool expandTabs, bool removeEmpty,
                               HeldFile* held, char* in, char* out);

#endif  // PLIM_COMPACT_LEFTOVERS_H_
