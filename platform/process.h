// Start-up and interrupts.  An interrupt (Ctrl-C, a closed terminal, a
// termination request) does not end the process where it happens: it is
// noted, plim finishes or undoes the file in hand at its next safe point,
// and then ends as an interrupted program does.  From the interrupt on,
// standard output and error no longer wait for a reader that has stopped
// reading: what it has room for is written, the rest dropped.
#ifndef PLIM_PLATFORM_PROCESS_H_
#define PLIM_PLATFORM_PROCESS_H_

// Readies the process for a run; called first thing by the entry point.
void InitPlatform();

// True once an interrupt has arrived.
bool Interrupted();

// True once the interrupt is the console being closed: Windows then ends
// the process some five seconds later, whatever it is doing.  Never on
// POSIX, where every interrupt waits for plim.
bool Closing();

// Flushes standard output and ends the process as the interrupt that
// arrived would have ended it.
[[noreturn]] void ExitInterrupted();

#endif  // PLIM_PLATFORM_PROCESS_H_
