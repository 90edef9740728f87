#include "platform/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Standard output's text not yet written: written when it fills, on a
// terminal at the end of each line, and before anything goes to standard
// error.
char held[16 * 1024];
size_t heldSize = 0;

// A stream given up: its reader stalled after an interrupt, or went away.
bool givenUp[3] = {};

// Whether each stream is a terminal, asked once: -1 until then.
int terminal[3] = {-1, -1, -1};

// The length of the progress line shown, 0 when none is.
size_t progressShown = 0;

// The longest line said at once; a longer one is cut short.
constexpr size_t kLongestLine = 4096;

bool Terminal(StandardStream stream) {
  int& known = terminal[static_cast<int>(stream)];
  if (known < 0)
    known = IsTerminal(stream) ? 1 : 0;
  return known == 1;
}

void Write(StandardStream stream, const char* data, size_t size) {
  bool& gone = givenUp[static_cast<int>(stream)];
  if (gone || size == 0)
    return;
  if (progressShown > 0 && Terminal(stream))
    ShowProgress("");
  if (!WriteStandard(stream, data, size))
    gone = true;
}

// The text `format` makes, in `line`, cut short to fit; its length.
size_t Format(char* line, size_t room, const char* format, va_list args) {
  const int length = vsnprintf(line, room, format, args);
  if (length < 0)
    return 0;
  return static_cast<size_t>(length) < room ? static_cast<size_t>(length)
                                            : room - 1;
}

}  // namespace

void SayOut(const char* format, ...) {
  char line[kLongestLine];
  va_list args;
  va_start(args, format);
  const size_t length = Format(line, sizeof line, format, args);
  va_end(args);
  if (heldSize + length > sizeof held)
    FlushSaid();
  memcpy(held + heldSize, line, length);
  heldSize += length;
  if (length > 0 && Terminal(StandardStream::kOut) &&
      memchr(line, '\n', length) != nullptr)
    FlushSaid();
}

void SayErr(const char* format, ...) {
  FlushSaid();
  char line[kLongestLine];
  va_list args;
  va_start(args, format);
  const size_t length = Format(line, sizeof line, format, args);
  va_end(args);
  Write(StandardStream::kErr, line, length);
}

void FlushSaid() {
  const size_t size = heldSize;
  heldSize = 0;
  Write(StandardStream::kOut, held, size);
}

bool ProgressShown() { return Terminal(StandardStream::kErr); }

void ShowProgress(const char* text) {
  if (givenUp[2] || !Terminal(StandardStream::kErr))
    return;
  // A carriage return, the line, and blanks over what is left of the
  // longer one before: no terminal's own codes are needed.
  char line[kLongestLine];
  const size_t shown = strlen(text) < sizeof line / 2 - 2
                           ? strlen(text)
                           : sizeof line / 2 - 2;
  const size_t blanks = progressShown > shown ? progressShown - shown : 0;
  size_t length = 0;
  line[length++] = '\r';
  memcpy(line + length, text, shown);
  length += shown;
  for (size_t i = 0; i < blanks && length < sizeof line - 1; ++i)
    line[length++] = ' ';
  if (shown == 0)
    line[length++] = '\r';
  progressShown = shown;
  if (!WriteStandard(StandardStream::kErr, line, length))
    givenUp[2] = true;
}
