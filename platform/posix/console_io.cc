#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform.h"
#include "platform/console.h"

bool WriteStandard(StandardStream stream, const char* data, size_t size) {
  using Clock = std::chrono::steady_clock;
  const int fd = static_cast<int>(stream);
  // Until an interrupt the descriptor waits for its reader; from then on
  // it does not (process.cc), and the reader is given so long to take
  // something.
  const auto patience = std::chrono::seconds(kConsoleStallSeconds);
  Clock::time_point lastTaken = Clock::now();
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written > 0) {
      data += written;
      size -= static_cast<size_t>(written);
      lastTaken = Clock::now();
      continue;
    }
    if (written < 0 && errno == EINTR)
      continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const auto left = patience - (Clock::now() - lastTaken);
      if (left <= Clock::duration::zero())
        return false;
      pollfd ready = {fd, POLLOUT, 0};
      const auto milliseconds =
          std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
      static_cast<void>(poll(&ready, 1, static_cast<int>(milliseconds) + 1));
      continue;
    }
    return false;  // the reader went away, or the stream failed
  }
  return true;
}

bool IsTerminal(StandardStream stream) {
  return isatty(static_cast<int>(stream)) == 1;
}
