#include "compact/report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform.h"
#include "platform/error_text.h"

void MakePrintable(char* text) {
  for (; *text != '\0'; ++text) {
    const unsigned char c = static_cast<unsigned char>(*text);
    if (c < 32 || c == 127)
      *text = '?';
  }
}

std::string Printable(const char* name) {
  std::string shown(name);
  MakePrintable(shown.data());
  return shown;
}

void ReportError(const char* text, const char* name, int error) {
  fflush(stdout);
  char message[64 + 2 * MAX_PATH];
  const int length = snprintf(message, sizeof message, "%s%s", text, name);
  if (length > 0 && static_cast<size_t>(length) >= strlen(text))
    MakePrintable(message + strlen(text));
  errno = error;
  PrintError(message);
}

void ReportNoMemory(const char* name) {
  ReportError("\a\nNot Enough Memory !\n", name, ENOMEM);
}
