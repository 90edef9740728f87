#include "lock_holder.h"

#if defined(__linux__) && !defined(PLIM_PORTABLE_POSIX)

#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <vector>

#include "proc_file.h"

namespace {

std::string ProcPath(pid_t pid, const char* what) {
  return "/proc/" + std::to_string(pid) + what;
}

// The processes that hold a flock on the file `st` describes, as
// /proc/locks lists them:
//   1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF
// the device's numbers in hexadecimal, the inode in decimal.  A line with
// "->" before its kind is a process waiting for the lock.
std::vector<pid_t> FlockHolders(const struct stat& st) {
  std::vector<pid_t> holders;
  std::string locks;
  if (!ReadProcFile("/proc/locks", &locks))
    return holders;
  std::istringstream lines(locks);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string number, kind, advisory, access, file;
    long long pid = 0;
    if (!(words >> number >> kind >> advisory >> access >> pid >> file) ||
        kind != "FLOCK")
      continue;
    unsigned int deviceMajor = 0, deviceMinor = 0;
    unsigned long long inode = 0;
    // A holder in another PID namespace shows as 0 or less.
    if (sscanf(file.c_str(), "%x:%x:%llu", &deviceMajor, &deviceMinor,
               &inode) == 3 &&
        pid > 0 && deviceMajor == major(st.st_dev) &&
        deviceMinor == minor(st.st_dev) &&
        inode == static_cast<unsigned long long>(st.st_ino))
      holders.push_back(static_cast<pid_t>(pid));
  }
  return holders;
}

// Whether `pid` runs this program: the same program file, or where that
// is not ours to see (another user's process), the same command name.
bool RunsThisProgram(pid_t pid, const std::string& command) {
  struct stat own, its;
  if (stat("/proc/self/exe", &own) == 0 &&
      stat(ProcPath(pid, "/exe").c_str(), &its) == 0)
    return own.st_dev == its.st_dev && own.st_ino == its.st_ino;
  std::string ownCommand;
  return ReadProcFile("/proc/self/comm", &ownCommand) &&
         ownCommand == command;
}

std::string UserName(uid_t uid) {
  const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested)
                                         : 1024);
  passwd entry;
  passwd* found = nullptr;
  int error = 0;
  while ((error = getpwuid_r(uid, &entry, buffer.data(), buffer.size(),
                             &found)) == ERANGE &&
         buffer.size() < (1u << 20))
    buffer.resize(buffer.size() * 2);
  if (error == 0 && found != nullptr)
    return found->pw_name;
  return "user " + std::to_string(uid);
}

}  // namespace

std::string DirectoryLockHolder(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0)
    return "";
  // /proc/locks comes a page a read, each read going on from the place in
  // the list where the last one ended, in the list as it is by then: where
  // a lock listed before the holder's goes away in between, the holder's
  // line slips back into the page already read and is missed.  Beside
  // programs that take and drop many locks (runs of plim over many files)
  // that happens about once in a thousand reads; a line is never made up,
  // so a lock that no one seems to hold is looked up again.
  constexpr int kReads = 3;
  std::vector<pid_t> holders;
  for (int reads = 0; reads < kReads && holders.empty(); ++reads)
    holders = FlockHolders(st);
  for (pid_t pid : holders) {
    std::string command;
    struct stat process;
    // Gone meanwhile, or its lock held on by a process it started: no
    // one to name.
    if (!ReadProcFile(ProcPath(pid, "/comm"), &command) ||
        stat(ProcPath(pid, "").c_str(), &process) != 0)
      continue;
    if (RunsThisProgram(pid, command))
      continue;
    if (!command.empty() && command.back() == '\n')
      command.pop_back();
    return "process " + std::to_string(pid) + " (" + command + ") of " +
           UserName(process.st_uid);
  }
  return "";
}

#else

// The system lists no lock holders.
std::string DirectoryLockHolder(int /*fd*/) { return ""; }

#endif
