// Windows before 10 version 1903 ignores plim's UTF-8 manifest: names are
// then in the ANSI code page, and the run-time hands plim its arguments
// converted with "best fit", a character the code page lacks becoming a
// look-alike or '?', so that "Ā.txt" would match A.txt and "日本.txt" ab.txt.
#ifndef PLIM_PLATFORM_CODE_PAGE_H_
#define PLIM_PLATFORM_CODE_PAGE_H_

#include <cstddef>

enum class Typed { kExact, kTooLong, kNotInCodePage };

// Puts argument `index` into `text`, which has room for `size` bytes, as the
// user typed it: taken from the command line itself and converted without
// best fit where the code page is not UTF-8.  kNotInCodePage when a
// character of it has no place in the code page.
Typed TypedArgument(int argc, const char* const* argv, int index, char* text,
                    size_t size);

// True when a name the search found holds a '?' that stands for a character
// the code page lacks: no file has that name.
bool NameLostInCodePage(const char* name);

// True when `c` is the first byte of a character of two bytes in the code
// page names are in, where that is one of Windows' double-byte ANSI code
// pages (932 Japanese, 936, 949, 950), whose second bytes include '\' and
// the ASCII letters.  Never in UTF-8, whose characters of several bytes
// hold no ASCII byte, nor on POSIX, whose names are bytes.
bool IsDoubleByteLead(char c);

#endif  // PLIM_PLATFORM_CODE_PAGE_H_
