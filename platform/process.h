// Start-up and interrupts.  An interrupt (Ctrl-C, a closed terminal, a
// termination request) does not end the process where it happens: it is
// noted, plim finishes or undoes the files in hand at its next safe point,
// and then ends as an interrupted program does.  From the interrupt on,
// standard output and error no longer wait for a reader that has stopped
// reading: what it has room for is written, the rest dropped.
#ifndef PLIM_PLATFORM_PROCESS_H_
#define PLIM_PLATFORM_PROCESS_H_

#include <cstddef>
#include <cstdint>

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

// Raises the number of files the process may hold open to `wanted`, or as
// near as the system lets it, and says how many it may hold.
size_t RaiseOpenFileLimit(size_t wanted);

// What a run asks of its process while it works: the process's own state,
// not a file operation, behind a seam of its own that tests can script.
class ProcessState {
 public:
  virtual ~ProcessState() = default;
  // Whether an interrupt has arrived.
  virtual bool Interrupted() = 0;
  // How many bytes of originals a put-back may still write back before
  // the process is ended from outside: no bound but on Windows, once the
  // console is being closed and a few seconds are left.
  virtual int64_t MostToPutBack() = 0;
};

// The process's own state.
ProcessState& SystemProcess();

#endif  // PLIM_PLATFORM_PROCESS_H_
