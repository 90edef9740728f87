// Reports on standard error as perror does, also for failures the C
// run-time has no errno value for.
#ifndef PLIM_PLATFORM_ERROR_TEXT_H_
#define PLIM_PLATFORM_ERROR_TEXT_H_

// Writes `text`, a colon, a blank, the reason for the error in errno and a
// newline (only the reason and the newline when `text` is empty).  On
// Windows errno may carry a Win32 error the run-time has no value for (see
// LastErrorToErrno); its reason is the system's own text.
void PrintError(const char* text);

#endif  // PLIM_PLATFORM_ERROR_TEXT_H_
