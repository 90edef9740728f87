#include "foreign_holder.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

ForeignHolder::ForeignHolder(const std::filesystem::path& dir, uid_t uid,
                       gid_t gid) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0)
    return;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return;
  }
  const std::string path = dir.string();
  pid_ = fork();
  if (pid_ == 0) {
    if (uid != 0 && geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
      _exit(125);
    if (dup2(in[0], 0) < 0 || dup2(out[1], 1) < 0)
      _exit(126);
    // flock(1) takes the lock, then runs the command, which says so and
    // waits for its input to end.
    execlp("flock", "flock", path.c_str(), "sh", "-c", "echo held; exec cat",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  input_ = in[1];
  // Its line, or the end of its output when it could not take the lock.
  std::string said;
  char c = 0;
  for (;;) {
    const ssize_t n = read(out[0], &c, 1);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0 || c == '\n')
      break;
    said += c;
  }
  close(out[0]);
  held_ = said == "held";
}

void ForeignHolder::Release() {
  if (input_ >= 0)
    close(input_);
  input_ = -1;
  if (pid_ > 0)
    waitpid(pid_, nullptr, 0);
  pid_ = -1;
  held_ = false;
}
