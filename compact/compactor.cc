#include "compact/compactor.h"

#include "compact/kernels/dispatch.h"
#include "compact/kernels/kernels.h"

StreamCompactor::StreamCompactor(bool expandTabs, bool removeEmpty)
    : StreamCompactor(expandTabs, removeEmpty, BestKernel()) {}

StreamCompactor::StreamCompactor(bool expandTabs, bool removeEmpty,
                                 CompactKernel kernel)
    : kernel_(kernel) {
  state_.expandTabs = expandTabs;
  state_.removeEmpty = removeEmpty;
}

size_t StreamCompactor::Feed(const char* in, size_t size, char* out) {
  return kernel_(&state_, in, size, out);
}

size_t StreamCompactor::Finish(char* out) {
  if (!state_.lineOpen)
    return 0;
  // An open line follows no CR, so a line end ends just that line.
  return CompactScalar(&state_, "\n", 1, out);
}
