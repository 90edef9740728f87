// The byte-at-a-time kernel: the simplest of them, and the one that
// finishes the last partial block for the others.
#include "compact/kernels/kernels.h"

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
