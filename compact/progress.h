// What a long run shows of what it is doing, on a terminal only (see
// ShowProgress): the files done of those the search found, and the bytes
// of a large file in hand.  Shown once the run is a second old, or half a
// second after an interrupt, and a few times a second at most.
#ifndef PLIM_COMPACT_PROGRESS_H_
#define PLIM_COMPACT_PROGRESS_H_

#include <chrono>
#include <cstdint>

// A run begins.  Its progress is shown from `firstShown` on (1 s unless
// told, a test's own choice).
void ProgressStart(std::chrono::milliseconds firstShown =
                       std::chrono::milliseconds(1000));
// Its search matches `matches` files (-1 where it cannot tell).
void ProgressMatches(int64_t matches);
// A file is said of: done, or passed over.
void ProgressFileSaid();
// A step over one file begins that may take long: `doing` ("copying") the
// `total` bytes of `name`.
void ProgressWorkingOn(const char* doing, const char* name, int64_t total);
// So many bytes of it are done.
void ProgressWorked(int64_t done);
// The step is over.
void ProgressStepDone();
// The run ends: the progress is erased.
void ProgressEnd();

#endif  // PLIM_COMPACT_PROGRESS_H_
