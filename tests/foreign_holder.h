// A program other than plim that holds a directory's lock, as any user
// who may read the directory can: util-linux's flock(1).
#ifndef PLIM_TESTS_FOREIGN_HOLDER_H_
#define PLIM_TESTS_FOREIGN_HOLDER_H_

#include <sys/types.h>

#include <filesystem>

class ForeignHolder {
 public:
  // Takes the lock on `dir` as the user `uid` and group `gid` where they
  // are given and this process may become them, and returns once it
  // holds it.
  explicit ForeignHolder(const std::filesystem::path& dir, uid_t uid = 0,
                      gid_t gid = 0);
  ~ForeignHolder() { Release(); }
  ForeignHolder(const ForeignHolder&) = delete;
  ForeignHolder& operator=(const ForeignHolder&) = delete;

  bool held() const { return held_; }
  // The process that took the lock.
  pid_t pid() const { return pid_; }
  // Lets go of the lock, if it still holds it, and waits for the holder
  // to end.
  void Release();

 private:
  pid_t pid_ = -1;
  int input_ = -1;  // the holder runs until it ends
  bool held_ = false;
};

#endif  // PLIM_TESTS_FOREIGN_HOLDER_H_
