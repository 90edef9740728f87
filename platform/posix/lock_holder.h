// Who holds the lock that runs take turns by, where the system tells.
#ifndef PLIM_PLATFORM_POSIX_LOCK_HOLDER_H_
#define PLIM_PLATFORM_POSIX_LOCK_HOLDER_H_

#include <string>

// FileSystem::LockHolder for the directory open as `fd`: the process
// that holds a flock on it and is not a run of plim, as "process 1234
// (vim) of alice"; "" when every holder is plim, or where the system does
// not say.
std::string DirectoryLockHolder(int fd);

#endif  // PLIM_PLATFORM_POSIX_LOCK_HOLDER_H_
