// Another program may hold a file open for a moment (a virus scanner, the
// search indexer, a sync client, an editor saving), and Windows then refuses
// to rename or open it.  This waits such a refusal out for about two
// seconds, with growing pauses; a read-only file or a directory in the way
// is refused at once.
#ifndef PLIM_PLATFORM_WIN32_HELD_FILE_H_
#define PLIM_PLATFORM_WIN32_HELD_FILE_H_

#include "platform/function_ref.h"

#include "platform.h"

// Runs `call` (true on success; on failure, the reason in GetLastError)
// again while it fails because a program holds `path`.
bool RetryWhileHeld(FunctionRef<bool()> call, const char* path);

#endif  // PLIM_PLATFORM_WIN32_HELD_FILE_H_
