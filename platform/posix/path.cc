#include <cstring>

#include "platform.h"

namespace {

// Copies [begin, end) to `to` when the caller wants that part.
void CopyPart(char* to, const char* begin, const char* end) {
  if (to == nullptr)
    return;
  memcpy(to, begin, static_cast<size_t>(end - begin));
  to[end - begin] = '\0';
}

}  // namespace

void _splitpath(const char* path, char* drive, char* dir, char* fname,
                char* ext) {
  const char* end = path + strlen(path);
  const char* slash = strrchr(path, '/');
  const char* base = slash != nullptr ? slash + 1 : path;
  const char* dot = strrchr(base, '.');
  if (dot == nullptr)
    dot = end;
  CopyPart(drive, path, path);
  CopyPart(dir, path, base);
  CopyPart(fname, base, dot);
  CopyPart(ext, dot, end);
}

void _makepath(char* path, const char* drive, const char* dir,
               const char* fname, const char* ext) {
  path[0] = '\0';
  if (drive != nullptr)
    strcat(path, drive);
  if (dir != nullptr && dir[0] != '\0') {
    strcat(path, dir);
    if (dir[strlen(dir) - 1] != '/')
      strcat(path, "/");
  }
  if (fname != nullptr)
    strcat(path, fname);
  if (ext != nullptr && ext[0] != '\0') {
    if (ext[0] != '.')
      strcat(path, ".");
    strcat(path, ext);
  }
}

int _stricmp(const char* a, const char* b) {
  auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
  for (;; ++a, ++b) {
    int d = fold(static_cast<unsigned char>(*a)) - fold(static_cast<unsigned char>(*b));
    if (d != 0 || *a == '\0')
      return d;
  }
}
