// Lists the names in the current directory in the order Windows' search
// returns them (FindFirstFileW over "*", without "." and ".."), one a line
// in UTF-8, for the end-to-end tests under Wine, which take the files in
// the order plim should:
//   list_names
// Wine's own "dir" sorts by the locale's collation, so it is no guide to
// that order where names are not ASCII.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string ToUtf8(const wchar_t* wide) {
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0)
    return std::string();
  std::string text(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, &text[0], size, nullptr, nullptr);
  text.resize(static_cast<size_t>(size) - 1);  // the terminating NUL
  return text;
}

}  // namespace

int main() {
  // Names as they are: no CR before each line feed.
  _setmode(_fileno(stdout), _O_BINARY);
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(L"*", &found);
  if (search == INVALID_HANDLE_VALUE) {
    fprintf(stderr, "cannot search the directory: error %lu\n",
            static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  do {
    const std::string name = ToUtf8(found.cFileName);
    if (name != "." && name != "..")
      printf("%s\n", name.c_str());
  } while (FindNextFileW(search, &found));
  const DWORD ended = GetLastError();
  if (!FindClose(search) || ended != ERROR_NO_MORE_FILES) {
    fprintf(stderr, "the search failed: error %lu\n",
            static_cast<unsigned long>(ended));
    return 1;
  }
  return fflush(stdout) == 0 ? 0 : 1;
}
