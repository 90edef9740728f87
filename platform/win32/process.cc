#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform.h"
#include "platform/console.h"

namespace {

volatile LONG interrupted = 0;
volatile LONG closing = 0;
// Set with `interrupted`, for the waits an interrupt must end.
HANDLE interruptEvent = nullptr;

// The console's output code page before the run, 0 when it was not changed.
UINT previousOutputCodePage = 0;

void RestoreConsole() {
  if (previousOutputCodePage != 0) {
    SetConsoleOutputCP(previousOutputCodePage);
    previousOutputCodePage = 0;
  }
}

// How often, once plim has been interrupted, the watch looks whether the
// readers of its output still take what it writes.
constexpr DWORD kWatchMs = 100;

// Standard output and error where they are pipes, whose reader may have
// stopped reading; null where not.  Told at start-up: a question about a
// handle would wait while a write on it waits.
HANDLE outputPipes[2] = {};

// Once interrupted, plim must end even when the reader of its output has
// stopped reading; but every line is written while it reads, however
// slowly.  Where a reader has taken nothing for kConsoleStallSeconds, the
// main thread's write that waits for room in its pipe is cancelled, and so
// is any later one at each round: CancelIoEx reaches another thread's
// synchronous write on that handle, and leaves the reads and writes of the
// file in hand alone; the writer then gives that stream up.  Never
// returns: the main thread ends the process.
[[noreturn]] void KeepOutputFromWaiting() {
  LONG lastTaken = OutputTaken();
  DWORD stalledMs = 0;
  for (;;) {
    Sleep(kWatchMs);
    const LONG now = OutputTaken();
    stalledMs = now == lastTaken ? stalledMs + kWatchMs : 0;
    lastTaken = now;
    if (stalledMs < kConsoleStallSeconds * 1000u)
      continue;
    for (HANDLE pipe : outputPipes) {
      if (pipe != nullptr)
        CancelIoEx(pipe, nullptr);
    }
  }
}

volatile LONG watchingOutput = 0;

// Runs on a thread of its own, one for each event.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  const bool breakIn = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
  // The console is closing: Windows ends the process as soon as this
  // returns, and some five seconds later if it does not, so hold it until
  // the main loop has undone the file in hand, in a way that fits in
  // that time, and ends the process itself.  (Logoff and shutdown end an
  // interactive program outright: only services get their events.)
  if (!breakIn)
    InterlockedExchange(&closing, 1);
  InterlockedExchange(&interrupted, 1);
  SetEvent(interruptEvent);
  if (InterlockedExchange(&watchingOutput, 1) == 0)
    KeepOutputFromWaiting();
  if (breakIn)
    return TRUE;  // the main loop ends the process at its next safe point
  Sleep(INFINITE);
  return TRUE;
}

// A standard stream the parent gave no handle has no descriptor behind it
// (_fileno and _get_osfhandle give -2 for it); the run-time keeps
// descriptors 0 to 2 for the standard streams all the same, so no file plim
// opens can take one.  The null device behind them makes writing there
// succeed quietly, as on POSIX.
void FillStandardDescriptors() {
  const DWORD kStreams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE,
                            STD_ERROR_HANDLE};
  for (int fd = 0; fd <= 2; ++fd) {
    HANDLE handle = GetStdHandle(kStreams[fd]);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
      SetLastError(NO_ERROR);
      if (GetFileType(handle) != FILE_TYPE_UNKNOWN ||
          GetLastError() == NO_ERROR)
        continue;
    }
    int null = _open("NUL", _O_RDWR);
    if (null < 0)
      continue;
    if (_dup2(null, fd) == 0)
      SetStdHandle(kStreams[fd], reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
    _close(null);
  }
}

}  // namespace

void InitPlatform() {
  FillStandardDescriptors();
  interruptEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  const DWORD kOutputs[] = {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int i = 0; i < 2; ++i) {
    HANDLE handle = GetStdHandle(kOutputs[i]);
    if (GetFileType(handle) == FILE_TYPE_PIPE)
      outputPipes[i] = handle;
  }
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  // With the manifest's UTF-8 code page in force, names are printed in
  // UTF-8, and a console shows them right only in that code page too.
  // (Older Windows ignores the manifest and keeps the ANSI code page.)
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode;
  if (GetACP() == CP_UTF8 && GetFileType(out) == FILE_TYPE_CHAR &&
      GetConsoleMode(out, &mode)) {
    UINT previous = GetConsoleOutputCP();
    if (previous != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
      previousOutputCodePage = previous;
      atexit(RestoreConsole);
    }
  }
}

bool Interrupted() { return interrupted != 0; }

HANDLE InterruptEvent() {
  // Without InitPlatform (the unit tests), an event that nothing sets.
  static const HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  return interruptEvent != nullptr ? interruptEvent : never;
}

bool Closing() { return closing != 0; }

// Handles are not counted as descriptors are.
size_t RaiseOpenFileLimit(size_t wanted) { return wanted; }

namespace {

// The most a put-back may copy once the console is being closed: a few
// seconds' work on a slow network share (some 2 MB/s), within the five or
// so that Windows gives.
constexpr int64_t kMostToPutBackClosing = 4 * 1024 * 1024;

class Win32Process final : public ProcessState {
 public:
  bool Interrupted() override { return ::Interrupted(); }
  int64_t MostToPutBack() override {
    return Closing() ? kMostToPutBackClosing
                     : std::numeric_limits<int64_t>::max();
  }
};

}  // namespace

ProcessState& SystemProcess() {
  static Win32Process process;
  return process;
}

void ExitInterrupted() {
  FlushSaid();
  ShowProgress("");
  RestoreConsole();
  ExitProcess(STATUS_CONTROL_C_EXIT);
}
