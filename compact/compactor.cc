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

namespace {

const char kMark[] = "\xef\xbb\xbf";
constexpr size_t kMarkSize = sizeof kMark - 1;
constexpr size_t kMarkDone = kMarkSize + 1;

}  // namespace

size_t StreamCompactor::Feed(const char* in, size_t size, char* out) {
  if (markRead_ == kMarkDone)
    return kernel_(&state_, in, size, out);
  // The mark's bytes go through the kernel as the ordinary characters they
  // are until the whole mark has been read, however the pieces cut it;
  // then the first line starts afresh after it.  None of them is a blank
  // or a line end, so they are copied as they are.
  size_t k = 0;
  while (k < size && markRead_ + k < kMarkSize && in[k] == kMark[markRead_ + k])
    ++k;
  if (markRead_ + k < kMarkSize) {
    markRead_ = k < size ? kMarkDone : markRead_ + k;
    return kernel_(&state_, in, size, out);
  }
  markRead_ = kMarkDone;
  const size_t n = kernel_(&state_, in, k, out);
  state_.inText = false;
  state_.lineOpen = false;
  return n + kernel_(&state_, in + k, size - k, out + n);
}

size_t StreamCompactor::Finish(char* out) {
  if (!state_.lineOpen)
    return 0;
  // An open line follows no CR, so a line end ends just that line.
  return CompactScalar(&state_, "\n", 1, out);
}
