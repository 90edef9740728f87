#include <io.h>

#include <algorithm>

#include "platform.h"
#include "platform/console.h"

namespace {

// Bytes the readers of standard output and error have taken: the watch
// on stalled readers after an interrupt (process.cc) looks for it to move.
volatile LONG taken = 0;

// After an interrupt, so much at a time, so that a reader that takes a
// line at a time is seen to take it.
constexpr size_t kPieceAfterInterrupt = 512;

}  // namespace

LONG OutputTaken() { return taken; }

bool WriteStandard(StandardStream stream, const char* data, size_t size) {
  const int fd = static_cast<int>(stream);
  while (size > 0) {
    const size_t most = Interrupted() ? kPieceAfterInterrupt : size;
    const unsigned piece =
        static_cast<unsigned>(std::min<size_t>({size, most, 1u << 30}));
    // In the run-time's text mode, as the streams of a console program
    // are: a line end becomes CR LF.  A write the watch cancelled fails.
    const int written = _write(fd, data, piece);
    if (written <= 0)
      return false;
    data += written;
    size -= static_cast<size_t>(written);
    InterlockedExchangeAdd(&taken, written);
  }
  return true;
}

bool IsTerminal(StandardStream stream) {
  return _isatty(static_cast<int>(stream)) != 0;
}
