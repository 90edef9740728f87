#include "code_page.h"

#include <cstring>

// POSIX hands programs their arguments as typed, and names as they are.
Typed TypedArgument(int, const char* const* argv, int index, char* text,
                    size_t size) {
  const size_t length = strlen(argv[index]);
  if (length >= size)
    return Typed::kTooLong;
  memcpy(text, argv[index], length + 1);
  return Typed::kExact;
}

bool NameLostInCodePage(const char*) { return false; }

bool IsDoubleByteLead(char) { return false; }
