// The least any safe backup-and-rewrite of many small files must do, for
// bench/e2e.sh to measure plim against: list the directory, and for each
// *.txt file read it, write its backup under a fresh name (O_EXCL), write
// the file over in place and rename the backup onto NAME.BAK.  It does not
// compact anything, keeps no permissions or times, and checks little.
//
//   small_floor DIRECTORY

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2 || chdir(argv[1]) != 0) {
    fprintf(stderr, "usage: small_floor DIRECTORY\n");
    return 2;
  }
  DIR* dir = opendir(".");
  if (dir == nullptr)
    return 1;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    size_t length = strlen(entry->d_name);
    if (length > 4 && strcmp(entry->d_name + length - 4, ".txt") == 0)
      names.emplace_back(entry->d_name);
  }
  closedir(dir);
  std::vector<char> buffer(1 << 20);
  for (const std::string& name : names) {
    int file = open(name.c_str(), O_RDWR);
    ssize_t n = file < 0 ? -1 : read(file, buffer.data(), buffer.size());
    std::string temp = name + ".tmp";
    int copy = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (n < 0 || copy < 0 || write(copy, buffer.data(), n) != n ||
        close(copy) != 0 || pwrite(file, buffer.data(), n, 0) != n ||
        close(file) != 0 ||
        rename(temp.c_str(), (name.substr(0, name.size() - 4) + ".BAK").c_str()) != 0) {
      perror(name.c_str());
      return 1;
    }
  }
  return 0;
}
