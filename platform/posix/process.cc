#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "platform.h"

namespace {

// The signal that interrupted the run, 0 until one does.
volatile sig_atomic_t caught = 0;

void OnInterrupt(int signal) { caught = signal; }

// Ctrl-C, a closed terminal, a termination request, and a reader of our
// output that went away: each would otherwise end plim wherever it is,
// perhaps halfway through rewriting a file.
constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

}  // namespace

void InitPlatform() {
  // Past a file-size limit, a write must fail and be reported like a full
  // disk, not kill us halfway through rewriting a file.
  signal(SIGXFSZ, SIG_IGN);

  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // File reads and writes carry on; the loops look at Interrupted().
  action.sa_flags = SA_RESTART;
  for (int interrupt : kInterrupts) {
    struct sigaction old;
    // One that whoever started us ignores (nohup, a background job) stays
    // ignored.
    if (sigaction(interrupt, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
      continue;
    sigaction(interrupt, &action, nullptr);
  }
}

bool Interrupted() { return caught != 0; }

void ExitInterrupted() {
  const int interrupt = caught;
  fflush(stdout);
  // Dying of the signal itself tells a shell what happened (128 + n).
  signal(interrupt, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, interrupt);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(interrupt);
  _exit(128 + interrupt);
}
