#ifndef PLIM_PLATFORM_POSIX_WILDCARD_H_
#define PLIM_PLATFORM_POSIX_WILDCARD_H_

// True when `name` matches `pattern`, where '*' stands for any run of bytes
// and '?' for any one byte; every other byte stands for itself.  A name that
// starts with '.' is matched only by a pattern that starts with '.'.
bool WildcardMatch(const char* pattern, const char* name);

#endif  // PLIM_PLATFORM_POSIX_WILDCARD_H_
