/*
 * Reports strerror(errno) through SayErr, prefixed by the text when it is non-empty.
 */
#include <cerrno>
#include <cstring>

#include "platform.h"

void PrintError(const char* text) {
  const char* reason = strerror(errno);
  if (text == nullptr || text[0] == '\0')
    SayErr("%s\n", reason);
  else
    SayErr("%s: %s\n", text, reason);
}
