// Windows' file search matches a wildcard against each file's short 8.3
// name as well as its own, so "*.txt" finds "notes.txt~" (NOTES~1.TXT) and
// "*.htm" finds "page.html" (PAGE~1.HTM).  plim takes only the files whose
// own names match.
#ifndef PLIM_PLATFORM_LONG_NAME_H_
#define PLIM_PLATFORM_LONG_NAME_H_

#include "code_page.h"

// Tells whether a byte is the first of a character of two bytes.
using LeadByteTest = bool (*)(char c);

// True when `name` matches `pattern` as Windows matches a name: letter case
// (ASCII) does not matter; '*' stands for any run of characters and '?' for
// any one; and, as in MS-DOS, a '?' before a dot or at the end may stand for
// nothing, "*." and "name." match names without an extension, ".*" at the
// end also matches no extension at all, and a '*' before a dot stops at the
// name's last dot ("*.*" matches every name).  A character of two bytes
// (`isLeadByte`; those of the code page names are in unless told) is one
// character, and its second byte, even one that looks like an ASCII
// letter, is never folded.
bool WindowsWildcardMatch(const char* pattern, const char* name,
                          LeadByteTest isLeadByte = IsDoubleByteLead);

// The last part of a Windows path: what follows its last '\', '/' or ':',
// the second byte of a character of two bytes never taken for one.
const char* LastPart(const char* path,
                     LeadByteTest isLeadByte = IsDoubleByteLead);

// True when the search for `searchText` (a path whose last part is the
// wildcard) found `name`, a match of the platform's search, through the
// name itself.  Every match of our POSIX search is one.
bool FoundByLongName(const char* searchText, const char* name);

#endif  // PLIM_PLATFORM_LONG_NAME_H_
