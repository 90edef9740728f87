#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <limits>
#include <vector>

#include "platform.h"
#include "platform/console.h"

namespace {

// The signal that interrupted the run, 0 until one does.
volatile sig_atomic_t caught = 0;

// Set while CallInterruptibly waits: an interrupt then leaves the wait
// through `waitEnd`, whether it comes before the call blocks or while it
// does.  A look at `caught` followed by the call would leave a gap in
// which the signal is handled and the call then blocks for good; no
// system call that waits for a lock unblocks signals as it starts, as
// pselect does.  plim has one thread, so one wait at a time.
volatile sig_atomic_t waiting = 0;
sigjmp_buf waitEnd;

// Once interrupted, plim must end even when a reader of its output has
// stopped reading (a pager, a full log pipe, a terminal held by Ctrl-S):
// standard output or error then no longer waits without end, but gives
// the reader kConsoleStallSeconds to take something (console_io.cc).
// O_NONBLOCK on the descriptor itself would be set for every process that
// shares its description (the shell, the reader); Linux reopens a pipe or
// a terminal through /proc as a description of plim's own, and dup2 puts
// that in place.  A write that was waiting when the signal came starts
// again after the handler (SA_RESTART) on the new description, which no
// longer waits.  Where there is no such reopening, the output goes to
// /dev/null.  Regular files and most devices never wait for a reader and
// stay as they are.  Async-signal-safe calls only.
void StopWaitingForReader(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0)
    return;
  termios terminal;
  const bool reader = S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) ||
                      (S_ISCHR(st.st_mode) && tcgetattr(fd, &terminal) == 0);
  if (!reader)
    return;
  int own = -1;
#ifdef __linux__
  if (!S_ISSOCK(st.st_mode)) {  // a socket cannot be opened by name
    char path[] = "/proc/self/fd/N";
    path[sizeof path - 2] = static_cast<char>('0' + fd);
    own = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  }
#endif
  if (own < 0)
    own = open("/dev/null", O_WRONLY | O_CLOEXEC);
  // Without a descriptor to put in its place, the stream stays as it is:
  // a closed one would be taken by the next file plim opens.
  if (own < 0)
    return;
  dup2(own, fd);
  close(own);
}

void OnInterrupt(int signal) {
  const int savedErrno = errno;
  if (caught == 0) {
    StopWaitingForReader(STDOUT_FILENO);
    StopWaitingForReader(STDERR_FILENO);
  }
  caught = signal;
  errno = savedErrno;
  if (waiting != 0) {
    waiting = 0;
    siglongjmp(waitEnd, 1);
  }
}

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

  const std::vector<int> interrupts = Interrupts();
  sigset_t all, previous;
  sigemptyset(&all);
  for (int interrupt : interrupts)
    sigaddset(&all, interrupt);
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  // One handler at a time: the first puts the standard streams right.
  action.sa_mask = all;
  // File reads and writes carry on; the loops look at Interrupted().
  action.sa_flags = SA_RESTART;
  // One that whoever started us ignores (nohup, a background job) stays
  // ignored: it is put back, and one that came meanwhile, held back until
  // then, is dropped.  (One call per signal rather than a look first.)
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

size_t RaiseOpenFileLimit(size_t wanted) {
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
    return 256;  // what every system allows
  const rlim_t want = static_cast<rlim_t>(wanted);
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < want) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY || limit.rlim_max > want
                          ? want
                          : limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
      limit = raised;
  }
  return limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > want
             ? wanted
             : static_cast<size_t>(limit.rlim_cur);
}

namespace {

class PosixProcess final : public ProcessState {
 public:
  bool Interrupted() override { return ::Interrupted(); }
  // Every interrupt waits for plim here.
  int64_t MostToPutBack() override {
    return std::numeric_limits<int64_t>::max();
  }
};

}  // namespace

ProcessState& SystemProcess() {
  static PosixProcess process;
  return process;
}

int CallInterruptibly(int (*call)(void*), void* context) {
  // The jump puts back the signal mask saved here, letting in again the
  // interrupts the handler held back.
  if (sigsetjmp(waitEnd, 1) != 0) {
    errno = EINTR;
    return -1;
  }
  waiting = 1;
  if (Interrupted()) {
    waiting = 0;
    errno = EINTR;
    return -1;
  }
  const int result = call(context);
  waiting = 0;
  return result;
}

void ExitInterrupted() {
  const int interrupt = caught;
  FlushSaid();  // waits for a stalled reader no longer
  ShowProgress("");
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
