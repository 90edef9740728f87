#include "compact/compactor.h"

#include "compact/dispatch.h"
#include "compact/kernels.h"

namespace {

char* EndLine(CompactState* s, char* out) {
  if (s->inText || !s->removeEmpty) {
    *out++ = '\r';
    *out++ = '\n';
  }
  ++s->lines;
  s->inText = false;
  s->pendingBlank = false;
  s->lineOpen = false;
  return out;
}

}  // namespace

size_t CompactScalar(CompactState* s, const char* in, size_t size, char* out) {
  char* o = out;
  for (size_t i = 0; i < size; ++i) {
    char c = in[i];
    if (s->afterCr) {
      s->afterCr = false;
      if (c == '\n')
        continue;
    }
    if (c == '\n' || c == '\r') {
      o = EndLine(s, o);
      s->afterCr = c == '\r';
    } else if (c == ' ' || (c == '\t' && s->expandTabs)) {
      s->lineOpen = true;
      s->pendingBlank = s->inText;
    } else {
      s->lineOpen = true;
      if (s->pendingBlank) {
        *o++ = ' ';
        s->pendingBlank = false;
      }
      *o++ = c;
      s->inText = true;
    }
  }
  return static_cast<size_t>(o - out);
}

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
  return static_cast<size_t>(EndLine(&state_, out) - out);
}
