/*
 * Reads a whole file into a string in 4096-byte pieces until a read returns 0, retrying reads that
 * a signal interrupts (EINTR).
 */
#include "proc_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

bool ReadProcFile(const std::string& path, std::string* text) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0)
    return false;
  // Cleared only once the open succeeds, so a file that cannot be opened leaves `*text` as it was.
  text->clear();
  char piece[4096];
  ssize_t got = 0;
  while ((got = read(fd, piece, sizeof piece)) != 0) {
    if (got < 0 && errno != EINTR)
      break;
    if (got > 0)
      text->append(piece, static_cast<size_t>(got));
  }
  static_cast<void>(close(fd));  // only read from
  // True only when the loop ended on a zero read; a failed read leaves `got` negative and whatever
  // was read so far in `*text`.
  return got == 0;
}
