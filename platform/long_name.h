// Windows' file search matches a wildcard against each file's short 8.3
// name as well as its own, so "*.txt" finds "notes.txt~" (NOTES~1.TXT) and
// "*.htm" finds "page.html" (PAGE~1.HTM).  plim takes only the files whose
// own names match.
#ifndef PLIM_PLATFORM_LONG_NAME_H_
#define PLIM_PLATFORM_LONG_NAME_H_

// True when `name` matches `pattern` as Windows matches a name: letter case
// (ASCII) does not matter; '*' stands for any run of characters and '?' for
// any one; and, as in MS-DOS, a '?' before a dot or at the end may stand for
// nothing, "*." and "name." match names without an extension, ".*" at the
// end also matches no extension at all, and a '*' before a dot stops at the
// name's last dot ("*.*" matches every name).
bool WindowsWildcardMatch(const char* pattern, const char* name);

// True when the search for `searchText` (a path whose last part is the
// wildcard) found `name`, a match of the platform's search, through the
// name itself.  Every match of our POSIX search is one.
bool FoundByLongName(const char* searchText, const char* name);

#endif  // PLIM_PLATFORM_LONG_NAME_H_
