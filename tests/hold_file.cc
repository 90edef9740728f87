// Holds a file open as another program (a virus scanner, a sync client)
// would, without FILE_SHARE_DELETE, so that it can be neither replaced nor
// deleted meanwhile.  Prints "held" once it holds the file.
//   hold_file NAME MS  lets go MS milliseconds after plim's temporary copy
//                      (NAME.plim-XXXXXX) shows up in the current directory
//   hold_file NAME     lets go when its standard input ends
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 2)
    return 2;
  HANDLE file = CreateFileA(argv[1], GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    fprintf(stderr, "cannot open %s: error %lu\n", argv[1],
            static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  puts("held");
  fflush(stdout);
  if (argc > 2) {
    WIN32_FIND_DATAA found;
    HANDLE search;
    while ((search = FindFirstFileA("*.plim-*", &found)) ==
           INVALID_HANDLE_VALUE)
      Sleep(5);
    FindClose(search);
    Sleep(static_cast<DWORD>(atoi(argv[2])));
  } else {
    while (getchar() != EOF) {
    }
  }
  return CloseHandle(file) ? 0 : 1;
}
