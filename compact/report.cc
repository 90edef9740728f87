/*
 * Makes names printable by putting '?' for every byte below 32 and for DEL, and writes reports of
 * a file's error with its name shown that way. Messages holds lines and error reports in one
 * vector in the order told, and Print says them in that order and empties it. A piece that memory
 * cannot hold is said at once instead.
 */
#include "compact/report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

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
  FlushSaid();
  char message[64 + 2 * MAX_PATH];
  const int length = snprintf(message, sizeof message, "%s%s", text, name);
  // Only the name's part is made printable, so the text's own bell and line breaks stay.
  if (length > 0 && static_cast<size_t>(length) >= strlen(text))
    MakePrintable(message + strlen(text));
  // PrintError is handed the error number through errno.
  errno = error;
  PrintError(message);
}

void ReportNoMemory(const char* name) {
  ReportError("\a\nNot Enough Memory !\n", name, ENOMEM);
}

namespace {

// The line `format` makes with the names, shown printable, in `line`.
void FormatNamed(char* line, size_t size, const char* format,
                 const std::string& name, const std::string& other) {
  // Names longer than a path are shown cut short.
  char shownName[2 * MAX_PATH];
  char shownOther[2 * MAX_PATH];
  snprintf(shownName, sizeof shownName, "%s", name.c_str());
  snprintf(shownOther, sizeof shownOther, "%s", other.c_str());
  MakePrintable(shownName);
  MakePrintable(shownOther);
  snprintf(line, size, format, shownName, shownOther);
}

// Room for a line with two names.
constexpr size_t kNamedLine = 128 + 4 * MAX_PATH;

}  // namespace

void SayNamed(const char* format, const std::string& name,
              const std::string& other) {
  char line[kNamedLine];
  FormatNamed(line, sizeof line, format, name, other);
  SayOut("%s", line);
}

void Messages::Skip(const char* format, const std::string& name,
                    const std::string& other) {
  char line[kNamedLine];
  FormatNamed(line, sizeof line, format, name, other);
  Line(line);
}

void Messages::Line(const char* line) {
  try {
    // On bad_alloc the line is said now, ahead of those still held.
    pieces_.push_back(Piece{false, line, std::string(), 0});
  } catch (const std::bad_alloc&) {
    SayOut("%s", line);
  }
}

void Messages::Error(const char* text, const std::string& name, int error) {
  try {
    pieces_.push_back(Piece{true, text, name, error});
  } catch (const std::bad_alloc&) {
    ReportError(text, name.c_str(), error);
  }
}

void Messages::Print() {
  for (const Piece& piece : pieces_) {
    if (!piece.error) {
      SayOut("%s", piece.text.c_str());
      continue;
    }
    ReportError(piece.text.c_str(), piece.name.c_str(), piece.number);
  }
  // Swapping with an empty vector frees its memory too, and a second Print says nothing.
  std::vector<Piece>().swap(pieces_);
}
