// Shows a file's attributes as Windows has them, after setting them first
// when asked, for the end-to-end tests under Wine:
//   file_attributes NAME [HEX]  prints GetFileAttributesA(NAME) in hex
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 2)
    return 2;
  if (argc > 2 &&
      !SetFileAttributesA(argv[1],
                          static_cast<DWORD>(strtoul(argv[2], nullptr, 16)))) {
    fprintf(stderr, "cannot set the attributes of %s: error %lu\n", argv[1],
            static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  const DWORD attributes = GetFileAttributesA(argv[1]);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    fprintf(stderr, "cannot read the attributes of %s: error %lu\n", argv[1],
            static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  printf("%lx\n", static_cast<unsigned long>(attributes));
  return 0;
}
