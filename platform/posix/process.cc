#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform.h"

namespace {

// The signal that interrupted the run, 0 until one does.
volatile sig_atomic_t caught = 0;

void OnInterrupt(int signal) { caught = signal; }

// Every signal that would otherwise end plim wherever it is, perhaps
// halfway through rewriting a file: Ctrl-C and Ctrl-\, a closed terminal, a
// termination request, a reader of our output that went away, timers, CPU
// limits and signals sent by hand.  Not the faults a program raises on
// itself (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGABRT): after
// one of those there is no safe point to reach.  SIGXFSZ is ignored instead.
std::vector<int> Interrupts() {
  std::vector<int> signals = {SIGINT,  SIGTERM, SIGHUP,    SIGPIPE,
                              SIGQUIT, SIGUSR1, SIGUSR2,   SIGALRM,
                              SIGPROF, SIGXCPU, SIGVTALRM};
#ifdef __linux__
  // Elsewhere these may be ignored by default, or be SIGINFO (Ctrl-T).
  signals.insert(signals.end(), {SIGIO, SIGPWR, SIGSTKFLT});
#endif
#ifdef SIGLOST
  signals.push_back(SIGLOST);
#endif
#ifdef SIGRTMIN
  // The C library keeps the real-time signals below SIGRTMIN for itself.
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
    signals.push_back(sig);
#endif
  return signals;
}

// A closed descriptor 0, 1 or 2 would be taken by the first file plim
// opens, and plim's messages would then be written into that file.
void FillStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
      continue;
    // The lower ones are open by now, so this lands on `fd`.
    int null = open("/dev/null", O_RDWR | O_NOCTTY);
    if (null == fd)
      continue;
    if (null >= 0)
      close(null);
    // Going on would risk a user's file: better not to run at all.
    if (fd != 2 && fcntl(2, F_GETFD) != -1)
      perror("plim: /dev/null");
    _exit(126);
  }
}

}  // namespace

void InitPlatform() {
  FillStandardDescriptors();

  // Past a file-size limit, a write must fail and be reported like a full
  // disk, not kill us halfway through rewriting a file.
  signal(SIGXFSZ, SIG_IGN);

  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // File reads and writes carry on; the loops look at Interrupted().
  action.sa_flags = SA_RESTART;
  const std::vector<int> interrupts = Interrupts();
  // One that whoever started us ignores (nohup, a background job) stays
  // ignored: it is put back, and one that came meanwhile, held back until
  // then, is dropped.  (One call per signal rather than a look first.)
  sigset_t all, previous;
  sigemptyset(&all);
  for (int interrupt : interrupts)
    sigaddset(&all, interrupt);
  sigprocmask(SIG_BLOCK, &all, &previous);
  for (int interrupt : interrupts) {
    struct sigaction old;
    if (sigaction(interrupt, &action, &old) == 0 && old.sa_handler == SIG_IGN)
      sigaction(interrupt, &old, nullptr);
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

bool Interrupted() { return caught != 0; }

bool Closing() { return false; }

int CallInterruptibly(int (*call)(void*), void* context) {
  // The handlers are those InitPlatform installed, less SA_RESTART; one
  // left ignored stays so.
  const std::vector<int> interrupts = Interrupts();
  const auto setRestart = [&](bool restart) {
    for (int interrupt : interrupts) {
      struct sigaction action;
      if (sigaction(interrupt, nullptr, &action) != 0 ||
          action.sa_handler != OnInterrupt)
        continue;
      action.sa_flags = restart ? (action.sa_flags | SA_RESTART)
                                : (action.sa_flags & ~SA_RESTART);
      sigaction(interrupt, &action, nullptr);
    }
  };
  setRestart(false);
  const int result = Interrupted() ? (errno = EINTR, -1) : call(context);
  const int error = errno;
  setRestart(true);
  errno = error;
  return result;
}

void ExitInterrupted() {
  const int interrupt = caught;
  fflush(stdout);
  // Dying of the signal itself tells a shell what happened (128 + n).  The
  // file in hand is already put back, so a core dump (SIGQUIT, SIGXCPU)
  // would only leave a large file in the user's directory.
  const rlimit noCore = {0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  signal(interrupt, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, interrupt);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(interrupt);
  _exit(128 + interrupt);
}
