// Another program may hold a file open for a moment (a virus scanner, the
// search indexer, a sync client, an editor saving), and Windows then refuses
// to rename or open it.  These calls wait such a refusal out for about
// two seconds, with growing pauses; a read-only file or a directory in
// the way is refused at once.  Elsewhere they are the plain calls.
#ifndef PLIM_PLATFORM_HELD_FILE_H_
#define PLIM_PLATFORM_HELD_FILE_H_

#include "platform.h"

BOOL MoveFileExRetrying(const char* existingFileName, const char* newFileName,
                        DWORD flags);
// OpenForUpdate (file_info.h), waiting out a file held so.
int OpenForUpdateRetrying(const char* path);

#endif  // PLIM_PLATFORM_HELD_FILE_H_
