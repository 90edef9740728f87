// What plim says: standard output and standard error, each line whole and
// in order, standard output's waiting text written before anything goes to
// standard error, so that a log of both keeps the order of events.
//
// A reader that stops reading holds plim up, as any program's reader does;
// but once an interrupt has come, one that takes nothing for
// kConsoleStallSeconds is given up, and the rest of what plim would say to
// it is dropped, so that the run still ends.
//
// On a terminal, standard error may also show what a long run is doing: a
// line of progress, erased before anything else is written to the terminal
// and at the end, never written where standard error is not a terminal.
#ifndef PLIM_PLATFORM_CONSOLE_H_
#define PLIM_PLATFORM_CONSOLE_H_

#include <cstddef>

constexpr int kConsoleStallSeconds = 3;

#if defined(__GNUC__)
#define PLIM_PRINTF_LIKE(string, first) \
  __attribute__((format(printf, string, first)))
#else
#define PLIM_PRINTF_LIKE(string, first)
#endif

// printf to standard output, and to standard error.  A line longer than a
// few KiB is cut short, never written past its buffer.  Nothing here takes
// memory.
void SayOut(const char* format, ...) PLIM_PRINTF_LIKE(1, 2);
void SayErr(const char* format, ...) PLIM_PRINTF_LIKE(1, 2);

// Writes what standard output holds back.
void FlushSaid();

// Shows `text`, one line, as the progress of the run, where standard error
// is a terminal; an empty `text` erases it.
void ShowProgress(const char* text);
// Whether standard error is a terminal, where progress is shown.
bool ProgressShown();

// --- What each platform provides beneath.

enum class StandardStream { kOut = 1, kErr = 2 };

// Writes all `size` bytes to the stream, waiting for its reader as
// described above; false when the stream is given up (its reader stalled
// after an interrupt, or gone).
bool WriteStandard(StandardStream stream, const char* data, size_t size);

// Whether the stream is a terminal.
bool IsTerminal(StandardStream stream);

#endif  // PLIM_PLATFORM_CONSOLE_H_
