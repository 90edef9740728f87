// How plim reports what went wrong with a file.
#ifndef PLIM_COMPACT_REPORT_H_
#define PLIM_COMPACT_REPORT_H_

#include <string>

// The name as it may be shown on a console: control bytes, which could
// move the cursor, recolour the screen or fake a line of output, become
// '?'.
std::string Printable(const char* name);
// The same, in place; takes no memory.
void MakePrintable(char* text);

// perror() for the error number `error` (or, for an error the run-time has
// no text for, the system's own text) with the file's name (shown as
// Printable) after `text`, so that the second line reads "NAME: reason".
// Standard output is flushed first, so a log that takes both streams keeps
// the order of events.  Takes no memory.
void ReportError(const char* text, const char* name, int error);
// The report of memory that could not be had for `name`.
void ReportNoMemory(const char* name);

#endif  // PLIM_COMPACT_REPORT_H_
